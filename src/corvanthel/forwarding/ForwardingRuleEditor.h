#pragma once
// The forwarding rule sheet's model: one rule's form (host, kind, listen address and port,
// destination, switched on or not), whether it can be saved, and the record it makes for
// the caller's save action. It never touches the vault; the caller decides what a save
// writes and tells the sheet when that has finished, so a failed write keeps it open.

#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vault-store/VaultRecords.h"

namespace corvanthel::forwarding {

// The form as typed: ports stay text until the form is checked.
struct RuleForm {
  std::string hostID;
  vault_core::ForwardingType type = vault_core::ForwardingType::local;
  std::string bindAddr;
  std::string bindPort;
  std::string destAddr;
  std::string destPort;
  bool enabled = false;
};

// Called by the save action once its work is over: nothing on success (the sheet
// closes), or the text of what failed (the sheet stays open and shows it).
using RuleSaveDone = std::function<void(std::optional<std::string> error)>;
using RuleSaveAction =
    std::function<void(const vault_store::ForwardingRuleRecord& rule, RuleSaveDone done)>;

// A new rule with every default (local, listening on 127.0.0.1, switched off), bound to
// `hostID`; the forwarding pane and the host editor start their new rules from it.
vault_store::ForwardingRuleRecord newRuleFor(const std::string& hostID);

// The form's fields filled from a stored or new rule, bound to `hostID`.
RuleForm formFromRule(const vault_store::ForwardingRuleRecord& rule, const std::string& hostID);

// Why a port text cannot be used: a whole number outside the ports a socket takes (the
// listen port may be 0, any free port), or nothing. Text that does not parse is no
// problem of range; it only keeps the form from being saved.
std::optional<std::string> bindPortProblem(const RuleForm& form);
std::optional<std::string> destPortProblem(const RuleForm& form);
// What the sheet says under the listen address when the rule listens beyond loopback
// (where, and that other machines can connect), or nothing.
std::optional<std::string> listenWarning(const RuleForm& form);

// The record the form makes, or nothing while it cannot be saved.
std::optional<vault_store::ForwardingRuleRecord> ruleFromForm(const RuleForm& form,
                                                             const std::string& ruleID,
                                                             const std::string& createdAt);

// The texts that follow the kind.
std::string listenCaption(vault_core::ForwardingType type);
std::string explanation(vault_core::ForwardingType type);

class ForwardingRuleEditor : public QObject {
  Q_OBJECT

 public:
  // `hosts` empty: no host picker, and the rule stays bound to `hostID`.
  ForwardingRuleEditor(const vault_store::ForwardingRuleRecord& rule, std::string hostID,
                       std::vector<vault_store::HostRecord> hosts, RuleSaveAction onSave,
                       QObject* parent = nullptr);

  const RuleForm& form() const { return form_; }
  const std::vector<vault_store::HostRecord>& hosts() const { return hosts_; }
  bool showsHostPicker() const { return !hosts_.empty(); }
  const std::string& ruleID() const { return ruleID_; }

  // Any field edit; emits changed.
  void edit(const std::function<void(RuleForm&)>& change);

  bool canSave() const;
  // Off while the form cannot be saved and while a save runs.
  bool saveEnabled() const { return canSave() && !saving_; }
  bool saving() const { return saving_; }
  const std::optional<std::string>& saveError() const { return saveError_; }
  // Hands the record to the save action; the sheet closes when the action reports success.
  void save();

 signals:
  void changed();
  // The rule was saved; the sheet closes.
  void saved();

 private:
  void saveFinished(std::optional<std::string> error);

  std::vector<vault_store::HostRecord> hosts_;
  RuleSaveAction onSave_;
  std::string ruleID_;
  std::string createdAt_;
  RuleForm form_;
  bool saving_ = false;
  std::optional<std::string> saveError_;
};

}  // namespace corvanthel::forwarding
