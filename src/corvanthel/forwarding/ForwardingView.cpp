/*
 * Holds copies of the vault's hosts and rules for the pane and turns user actions into vault
 * writes. Reads and writes go to the worker, and their replies replace the held lists, set the
 * error and emit changed. A write leads to a reload, and that reload asks the service to
 * reconcile. Counter polling is a separate loop with its own two flags and timer, started by
 * appear and stopped by disappear. Host status is not held here: it is worked out from the
 * service's maps when asked for.
 */
#include "corvanthel/forwarding/ForwardingView.h"

#include <QPointer>
#include <algorithm>

#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "vault-store/RecordStore.h"

namespace corvanthel::forwarding {

using vault_store::ForwardingRuleRecord;
using vault_store::HostRecord;
using vault_store::VaultDatabase;

namespace {

// Changes the rule as stored now, in one write: nothing read earlier is written back.
std::optional<std::string> changeStored(VaultDatabase& db, const std::string& id,
                                        const std::function<void(ForwardingRuleRecord&)>& change) {
  // The lookup and the update share one write closure, so the rule that change receives is the one
  // being replaced. A copy read before this call would miss an edit stored in between.
  auto done = db.dbQueue().write([&](vault_store::Connection& c) -> vault_store::Status {
    auto found = vault_store::findRecord<ForwardingRuleRecord>(c, id);
    if (!found) return base::fail(found.error());
    // The result has two layers: the outer one says whether the lookup worked, the inner one
    // whether a record exists. A rule deleted in the meantime ends as recordNotFound and is not
    // created again.
    if (!*found)
      return base::fail(vault_store::StoreError{vault_store::StoreErrorKind::recordNotFound, id});
    auto rule = std::move(**found);
    change(rule);
    rule.updatedAt = vault_store::nowText(db.clock());
    return vault_store::updateRecord(c, rule);
  });
  if (!done) return "Couldn't save the rule: " + done.error().message();
  return std::nullopt;
}

}  // namespace

// With bindPort opened as 5000 and edited to 5001, while enabled was switched off in the vault
// after opening, the result has port 5001 and stays off: enabled is equal in opened and edited, so
// stored wins. Fields not taken below, such as id, also stay as stored.
ForwardingRuleRecord withUserChanges(ForwardingRuleRecord stored,
                                     const ForwardingRuleRecord& opened,
                                     const ForwardingRuleRecord& edited) {
  // Generic because the fields differ in type. It compares the two sheet copies with each other,
  // not with the stored value, so an untouched field never counts as a change.
  auto take = [](auto& into, const auto& before, const auto& after) {
    if (before != after) into = after;
  };
  take(stored.hostId, opened.hostId, edited.hostId);
  take(stored.type, opened.type, edited.type);
  take(stored.bindAddr, opened.bindAddr, edited.bindAddr);
  take(stored.bindPort, opened.bindPort, edited.bindPort);
  take(stored.destAddr, opened.destAddr, edited.destAddr);
  take(stored.destPort, opened.destPort, edited.destPort);
  take(stored.enabled, opened.enabled, edited.enabled);
  return stored;
}

std::string emptyStateText(bool hasSSHHosts) {
  return hasSSHHosts ? "No forwarding rules yet. Use \u201CAdd rule\u201D above \u2014 or set them "
                       "in a host's editor."
                     : "No forwarding rules. Add an SSH host first, then add rules here.";
}

std::string addRuleHelp(bool hasSSHHosts) {
  return hasSSHHosts ? "Add a forwarding rule" : "Add an SSH host first";
}

// What one background read hands back: both lists and, if either read failed, the message. It
// travels by value, so the worker never touches the view's own members.
struct ForwardingView::Lists {
  std::vector<HostRecord> hosts;
  std::vector<ForwardingRuleRecord> rules;
  std::optional<std::string> error;
};

ForwardingView::ForwardingView(std::shared_ptr<VaultDatabase> database, ForwardingService& service,
                               QObject* parent)
    : QObject(parent),
      database_(std::move(database)),
      service_(service),
      channel_(std::make_shared<corvanthel::shell::ReplyChannel>(this)) {
  // One thread makes the vault jobs of this view run one at a time, so a reload never runs beside
  // a write queued here.
  worker_.setMaxThreadCount(1);
  // Armed at the end of a completed fetch, so there is no repeating tick to overlap a slow answer.
  pollTimer_.setSingleShot(true);
  connect(&pollTimer_, &QTimer::timeout, this, &ForwardingView::fetchCounters);
  connect(&service_, &ForwardingService::changed, this, &ForwardingView::changed);
  // Every change of the vault is followed by a reconcile, whoever made it.
  connect(&service_, &ForwardingService::reconciled, this, [this] { reload(); });
}

ForwardingView::~ForwardingView() {
  // Close the channel before waiting, so that replies are shut off first. The wait then lets the
  // running job end before the members are destroyed.
  channel_->close();
  worker_.waitForDone();
}

std::vector<HostRecord> ForwardingView::sshHosts() const {
  std::vector<HostRecord> out;
  std::copy_if(hosts_.begin(), hosts_.end(), std::back_inserter(out),
               [](const HostRecord& h) { return h.connType == vault_core::ConnType::ssh; });
  return out;
}

std::vector<HostRecord> ForwardingView::hostsWithRules() const {
  std::vector<HostRecord> out;
  std::copy_if(hosts_.begin(), hosts_.end(), std::back_inserter(out), [&](const HostRecord& h) {
    return std::any_of(rules_.begin(), rules_.end(),
                       [&](const ForwardingRuleRecord& r) { return r.hostId == h.id; });
  });
  return out;
}

std::vector<ForwardingRuleRecord> ForwardingView::rulesForHost(const std::string& hostID) const {
  std::vector<ForwardingRuleRecord> out;
  std::copy_if(rules_.begin(), rules_.end(), std::back_inserter(out),
               [&](const ForwardingRuleRecord& r) { return r.hostId == hostID; });
  return out;
}

// Asks the service directly, so the answer can change without a reload of the lists.
bool ForwardingView::isConnected(const std::string& hostID) const {
  return service_.connectedHostIDs().contains(hostID);
}

HostStatus ForwardingView::hostStatus(const HostRecord& host) const {
  using Look = HostStatus::Look;
  // A block is looked up first and wins over any connection state, with the service's reason as
  // the text.
  const auto& blocked = service_.blockedHosts();
  if (const auto why = blocked.find(host.id); why != blocked.end())
    return {Look::down, why->second};
  const auto& states = service_.hostStates();
  const auto found = states.find(host.id);
  // A host the service has no state for gets the default status: idle look and empty text.
  if (found == states.end()) return {};
  const auto& state = found->second;
  // The current time is passed on every call, so asking again later gives a fresh waiting text
  // without a new state from the service.
  const auto text = stateText(state, host.address + ":" + std::to_string(host.port),
                              std::chrono::steady_clock::now());
  switch (state.phase) {
    case HostForwardState::Phase::connected:
      return {Look::connected, text};
    case HostForwardState::Phase::connecting:
    case HostForwardState::Phase::waiting:
      return {Look::busy, text};
    case HostForwardState::Phase::stopped:
      break;
  }
  return {Look::down, text};
}

// Each call reloads the lists, but a repeated call while polling starts no second loop.
void ForwardingView::appear() {
  reload();
  if (polling_) return;
  polling_ = true;
  fetchCounters();
}

// fetching_ is left as it is: an answer still out clears it when it arrives, and the next appear
// relies on it to know that a fetch is under way.
void ForwardingView::disappear() {
  polling_ = false;
  pollTimer_.stop();
}

// The next fetch waits a second from the end of this one, so a slow answer never piles
// fetches up; a fetch still out when the pane comes back is the one that goes on.
void ForwardingView::fetchCounters() {
  // If the pane hides and returns while an answer is out, appear sets polling_ again but stops
  // here on fetching_. The outstanding answer then finds polling_ true, continues and arms the
  // timer, so one loop remains.
  if (!polling_ || fetching_) return;
  fetching_ = true;
  QPointer<ForwardingView> self(this);
  // The two service calls are chained, and fetching_ stays true across both. The callbacks hold a
  // QPointer because an answer may come after the view is destroyed.
  service_.allCounters([self](std::map<std::string, ssh_engine::TunnelCounters> counters) {
    if (!self) return;
    if (!self->polling_) {
      self->fetching_ = false;
      return;
    }
    self->counters_ = std::move(counters);
    self->service_.ruleFailures([self](std::map<std::string, std::string> failures) {
      if (!self) return;
      // Cleared before the polling_ test: if the pane has left, the loop ends here, and a set flag
      // would keep the next appear from starting it again.
      self->fetching_ = false;
      if (!self->polling_) return;
      self->failures_ = std::move(failures);
      emit self->countersChanged();
      self->pollTimer_.start(kPollMilliseconds);
    });
  });
}

std::optional<std::string> ForwardingView::ruleFailure(const std::string& ruleID) const {
  const auto found = failures_.find(ruleID);
  if (found == failures_.end()) return std::nullopt;
  return found->second;
}

// The job captures the shared database pointer, not this. Members change in the reply, and done
// runs after changed has been emitted, so it sees the new lists.
void ForwardingView::reload(std::function<void()> done) {
  corvanthel::shell::runInBackground(
      worker_, channel_,
      [db = database_] {
        Lists lists;
        auto hosts = vault_store::readAll<HostRecord>(*db);
        auto rules = vault_store::readAll<ForwardingRuleRecord>(*db);
        if (hosts) lists.hosts = std::move(*hosts);
        if (rules) lists.rules = std::move(*rules);
        // One failed read is enough to report an error. If both fail, the hosts' message is the
        // one shown.
        if (!hosts || !rules) {
          lists.error = "Couldn't read the forwarding rules: " +
                        (!hosts ? hosts.error() : rules.error()).message();
        }
        return lists;
      },
      [this, done = std::move(done)](Lists lists) {
        hosts_ = std::move(lists.hosts);
        rules_ = std::move(lists.rules);
        // A read error stays until a read succeeds; a write error until the next write.
        if (lists.error) {
          error_ = std::move(lists.error);
          errorFromRead_ = true;
        } else if (errorFromRead_) {
          error_.reset();
          errorFromRead_ = false;
        }
        emit changed();
        if (done) done();
      });
}

// Without an SSH host the new rule gets an empty host id. The rule is set before the signal,
// because the slot reads it through editorRule().
void ForwardingView::addRule() {
  const auto ssh = sshHosts();
  editorRule_ = newRuleFor(ssh.empty() ? std::string() : ssh.front().id);
  emit editorRequested();
}

// Keeps a copy, so a reload while the sheet is open does not alter the rule it was opened on.
void ForwardingView::editRule(const ForwardingRuleRecord& rule) {
  editorRule_ = rule;
  emit editorRequested();
}

void ForwardingView::closeEditor() { editorRule_.reset(); }

// The steps run in order: work on the worker, error recorded, lists reloaded, reconcile requested,
// done called. done does not wait for reconcile's callback; that one emits changed by itself when
// it comes.
void ForwardingView::write(std::function<std::optional<std::string>(VaultDatabase&)> work,
                           std::function<void(std::optional<std::string>)> done) {
  corvanthel::shell::runInBackground(
      worker_, channel_, [db = database_, work = std::move(work)] { return work(*db); },
      [this, done = std::move(done)](std::optional<std::string> failure) {
        // No signal is needed here, since the reload that follows emits changed. Marking the error
        // as not from a read keeps that reload from clearing it when it succeeds.
        error_ = failure;
        errorFromRead_ = false;
        // The reload shows what the vault holds, whatever the write did.
        reload([this, failure, done] {
          QPointer<ForwardingView> self(this);
          service_.reconcile([self] {
            if (self) emit self->changed();
          });
          if (done) done(failure);
        });
      });
}

void ForwardingView::saveRule(const ForwardingRuleRecord& opened,
                              const ForwardingRuleRecord& edited, RuleSaveDone done) {
  // Decided here, before the job starts, because rules_ must not be read on the worker. A listed
  // rule that has since been deleted goes down the update path and fails as not found, rather than
  // being inserted again.
  const bool listed = std::any_of(rules_.begin(), rules_.end(),
                                  [&](const ForwardingRuleRecord& r) { return r.id == edited.id; });
  write(
      [opened, edited, listed](VaultDatabase& db) -> std::optional<std::string> {
        if (listed) {
          return changeStored(db, edited.id, [&](ForwardingRuleRecord& stored) {
            stored = withUserChanges(std::move(stored), opened, edited);
          });
        }
        auto result = db.repository<ForwardingRuleRecord>().insert(edited);
        if (!result) return "Couldn't save the rule: " + result.error().message();
        return std::nullopt;
      },
      std::move(done));
}

void ForwardingView::deleteRule(const ForwardingRuleRecord& rule) {
  write(
      [id = rule.id](VaultDatabase& db) -> std::optional<std::string> {
        // Needs just the id, so an outdated copy of the rule deletes as well as a fresh one.
        auto result = db.repository<ForwardingRuleRecord>().remove(id);
        if (!result) return "Couldn't delete the rule: " + result.error().message();
        return std::nullopt;
      },
      {});
}

// Written here rather than left to the service, so that a failed write is said and the
// switch, read back from the vault, never shows a state the vault does not hold.
void ForwardingView::setRuleEnabled(const ForwardingRuleRecord& rule, bool enabled) {
  // A second click during the write is ignored. The id goes into the set before changed is
  // emitted, so a rebuild it causes already draws the switch disabled.
  if (isSwitching(rule.id)) return;
  switching_.insert(rule.id);
  emit changed();
  write(
      [id = rule.id, enabled](VaultDatabase& db) {
        return changeStored(db, id,
                            [enabled](ForwardingRuleRecord& stored) { stored.enabled = enabled; });
      },
      [this, id = rule.id](std::optional<std::string>) {
        // Runs after a failed write too, or the switch would stay locked. The reload emitted
        // changed while the id was still in the set, so a second signal is needed to enable the
        // switch again.
        switching_.erase(id);
        emit changed();
      });
}

}  // namespace corvanthel::forwarding
