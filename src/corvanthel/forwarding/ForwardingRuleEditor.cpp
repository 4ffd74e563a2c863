/*
 * Turns a stored rule into editable text and back into a record, and runs the save of one rule.
 * The free functions hold all the checks, and the editor class keeps the form and asks them again
 * whenever it needs an answer. A save goes out through the caller's action and comes back through
 * saveFinished, with changed emitted at both ends so that a view can follow.
 */
#include "corvanthel/forwarding/ForwardingRuleEditor.h"

#include <QPointer>

#include "base/DecimalText.h"
#include "base/Uuid.h"
#include "corvanthel/forwarding/ListenAddress.h"

namespace corvanthel::forwarding {

using base::parseOptionalInt;
using vault_store::ForwardingRuleRecord;

namespace {

constexpr std::int64_t kHighestPort = 65535;

// Text that does not parse gives no message here; ruleFromForm refuses it instead. With lowest 1,
// "0" and "65536" give the message while "1" and "65535" pass.
std::optional<std::string> rangeProblem(const std::string& text, std::int64_t lowest) {
  const auto port = parseOptionalInt(text);
  if (!port || (*port >= lowest && *port <= kHighestPort)) return std::nullopt;
  return "Port must be between " + std::to_string(lowest) + " and 65535.";
}

bool needsDestination(vault_core::ForwardingType type) { return type != vault_core::ForwardingType::dynamic; }

}  // namespace

ForwardingRuleRecord newRuleFor(const std::string& hostID) {
  return ForwardingRuleRecord{base::newUuidText(),
                              hostID,
                              vault_core::ForwardingType::local,
                              "127.0.0.1",
                              0,
                              std::nullopt,
                              std::nullopt,
                              false,
                              "",
                              ""};
}

RuleForm formFromRule(const ForwardingRuleRecord& rule, const std::string& hostID) {
  RuleForm f;
  f.hostID = hostID;
  f.type = rule.type;
  f.bindAddr = rule.bindAddr;
  // A listen port of 0 or less becomes an empty field, so a rule from newRuleFor opens with no
  // port typed.
  f.bindPort = rule.bindPort <= 0 ? std::string() : std::to_string(rule.bindPort);
  f.destAddr = rule.destAddr.value_or("");
  f.destPort = rule.destPort ? std::to_string(*rule.destPort) : std::string();
  f.enabled = rule.enabled;
  return f;
}

// 0 asks the system for any free port; a destination has to name a real one.
std::optional<std::string> listenWarning(const RuleForm& form) {
  return networkExposureText(form.type, form.bindAddr);
}

std::optional<std::string> bindPortProblem(const RuleForm& form) {
  return rangeProblem(form.bindPort, 0);
}

std::optional<std::string> destPortProblem(const RuleForm& form) {
  if (!needsDestination(form.type)) return std::nullopt;
  return rangeProblem(form.destPort, 1);
}

// Every condition for saving is checked here, and canSave and save both go through it, so the
// button and the action cannot disagree. An empty listen address becomes 127.0.0.1.
std::optional<ForwardingRuleRecord> ruleFromForm(const RuleForm& form, const std::string& ruleID,
                                                 const std::string& createdAt) {
  if (form.hostID.empty()) return std::nullopt;
  const auto bindPort = parseOptionalInt(form.bindPort);
  if (!bindPort || bindPortProblem(form)) return std::nullopt;
  ForwardingRuleRecord rule{
      ruleID,       form.hostID,
      form.type,    form.bindAddr.empty() ? std::string("127.0.0.1") : form.bindAddr,
      *bindPort,    std::nullopt,
      std::nullopt, form.enabled,
      createdAt,    ""};
  // A dynamic rule is stored without a destination even when the form still holds text from
  // another kind.
  if (needsDestination(form.type)) {
    const auto destPort = parseOptionalInt(form.destPort);
    if (form.destAddr.empty() || !destPort || destPortProblem(form)) return std::nullopt;
    rule.destAddr = form.destAddr;
    rule.destPort = *destPort;
  }
  return rule;
}

std::string listenCaption(vault_core::ForwardingType type) {
  return type == vault_core::ForwardingType::remote ? "Bind on server" : "Listen address";
}

std::string explanation(vault_core::ForwardingType type) {
  switch (type) {
    case vault_core::ForwardingType::local:
      return "This computer listens; connections are forwarded to destination via the server.";
    case vault_core::ForwardingType::remote:
      return "Server listens; connections there are forwarded to destination from this "
             "computer.";
    case vault_core::ForwardingType::dynamic:
      return "A local SOCKS5 proxy; apps pick the destination per-connection.";
  }
  return {};
}

ForwardingRuleEditor::ForwardingRuleEditor(const ForwardingRuleRecord& rule, std::string hostID,
                                           std::vector<vault_store::HostRecord> hosts,
                                           RuleSaveAction onSave, QObject* parent)
    : QObject(parent),
      hosts_(std::move(hosts)),
      onSave_(std::move(onSave)),
      ruleID_(rule.id),
      createdAt_(rule.createdAt),
      form_(formFromRule(rule, hostID)) {}

void ForwardingRuleEditor::edit(const std::function<void(RuleForm&)>& change) {
  change(form_);
  emit changed();
}

bool ForwardingRuleEditor::canSave() const {
  return ruleFromForm(form_, ruleID_, createdAt_).has_value();
}

void ForwardingRuleEditor::save() {
  // A second call while a save is running does nothing, so the action gets one record at a time.
  if (saving_) return;
  auto rule = ruleFromForm(form_, ruleID_, createdAt_);
  if (!rule) return;
  // The flag is set and the old error cleared before the action is called, because the action may
  // report back before it returns.
  saving_ = true;
  saveError_.reset();
  emit changed();
  // The action may finish after the editor has been deleted; the guarded pointer is then null and
  // the result is dropped.
  QPointer<ForwardingRuleEditor> self(this);
  onSave_(*rule, [self](std::optional<std::string> error) {
    if (self) self->saveFinished(std::move(error));
  });
}

void ForwardingRuleEditor::saveFinished(std::optional<std::string> error) {
  // saving_ is cleared before changed, so that listeners see Save enabled again after a failure.
  // saved comes last and only without an error, since a listener may close the sheet on it.
  saving_ = false;
  saveError_ = std::move(error);
  emit changed();
  if (!saveError_) emit saved();
}

}  // namespace corvanthel::forwarding
