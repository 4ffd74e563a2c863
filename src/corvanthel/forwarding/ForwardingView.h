#pragma once
// The port-forwarding pane's model: every rule of the vault grouped by host, where each
// host's forwarding stands (connecting, connected, waiting to reconnect, or down and why),
// the live traffic of running rules (fetched once
// a second while the pane is shown), and the add, edit, switch and delete of rules. Vault
// reads and writes run on a worker; after each write the lists are read again and the
// forwarding service reconciles. The lists are read again after every reconcile of the
// service too, which follows each change of the vault made elsewhere (the host editor, an
// import), and a write changes only what the user changed in the rule as stored now, so a
// copy older than the vault never undoes another edit. A failed read or write is said in
// the pane, never dropped. A widget draws it; tests drive it directly.

#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvanthel/forwarding/ForwardingRuleEditor.h"
#include "ssh-engine/TunnelCounters.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::forwarding {

class ForwardingService;

// The empty pane's sentence and the "Add rule" button's help, by whether an SSH host exists.
std::string emptyStateText(bool hasSSHHosts);
std::string addRuleHelp(bool hasSSHHosts);

// The stored rule with each field that differs between `opened` (the rule as the sheet was
// opened on it) and `edited` (as the sheet saves it) taken from `edited`.
vault_store::ForwardingRuleRecord withUserChanges(vault_store::ForwardingRuleRecord stored,
                                                 const vault_store::ForwardingRuleRecord& opened,
                                                 const vault_store::ForwardingRuleRecord& edited);

// What the pane says of a host's forwarding: how its status dot looks, and its line.
struct HostStatus {
  enum class Look { idle, connected, busy, down };
  Look look = Look::idle;
  std::string text;  // empty: nothing to say
  bool operator==(const HostStatus&) const = default;
};

class ForwardingView : public QObject {
  Q_OBJECT

 public:
  ForwardingView(std::shared_ptr<vault_store::VaultDatabase> database, ForwardingService& service,
                 QObject* parent = nullptr);
  ~ForwardingView() override;

  const std::vector<vault_store::HostRecord>& hosts() const { return hosts_; }
  const std::vector<vault_store::ForwardingRuleRecord>& rules() const { return rules_; }
  const std::map<std::string, ssh_engine::TunnelCounters>& counters() const { return counters_; }
  // Why an enabled rule does not run though its host is connected ("Port 4602 is in
  // use"); fetched with the counters.
  std::optional<std::string> ruleFailure(const std::string& ruleID) const;
  // The rule open in the rule sheet; none while no sheet is open.
  const std::optional<vault_store::ForwardingRuleRecord>& editorRule() const { return editorRule_; }
  // What the last failed read or write said; cleared by the next one that succeeds.
  const std::optional<std::string>& error() const { return error_; }

  std::vector<vault_store::HostRecord> sshHosts() const;
  std::vector<vault_store::HostRecord> hostsWithRules() const;
  std::vector<vault_store::ForwardingRuleRecord> rulesForHost(const std::string& hostID) const;
  bool isConnected(const std::string& hostID) const;
  // From the service's figures as last published; a wait's seconds count down as it runs.
  HostStatus hostStatus(const vault_store::HostRecord& host) const;
  // A switch whose write is still running: it shows the stored state and takes no input.
  bool isSwitching(const std::string& ruleID) const { return switching_.contains(ruleID); }

  // The pane came on screen: the lists are read once and the counters fetched every
  // second until it leaves.
  void appear();
  void disappear();
  bool polling() const { return polling_; }

  void reload(std::function<void()> done = {});
  // Opens the sheet on a new rule with the defaults, for the first SSH host.
  void addRule();
  void editRule(const vault_store::ForwardingRuleRecord& rule);
  void closeEditor();
  // The sheet's save action for the rule it was opened on: inserts a rule not listed, or
  // writes the user's changes into the stored one; then reloads and reconciles.
  void saveRule(const vault_store::ForwardingRuleRecord& opened,
                const vault_store::ForwardingRuleRecord& edited, RuleSaveDone done = {});
  void deleteRule(const vault_store::ForwardingRuleRecord& rule);
  // Writes only the flag of the stored rule.
  void setRuleEnabled(const vault_store::ForwardingRuleRecord& rule, bool enabled);

  // The interval between the end of one counter fetch and the next.
  static constexpr int kPollMilliseconds = 1000;

 signals:
  void changed();
  // editorRule was set: the widget opens the sheet.
  void editorRequested();
  void countersChanged();

 private:
  struct Lists;
  // Runs a vault write on the worker, then reloads and reconciles; `done` gets the error.
  void write(std::function<std::optional<std::string>(vault_store::VaultDatabase&)> work,
             std::function<void(std::optional<std::string>)> done);
  void fetchCounters();

  std::shared_ptr<vault_store::VaultDatabase> database_;
  ForwardingService& service_;
  std::vector<vault_store::HostRecord> hosts_;
  std::vector<vault_store::ForwardingRuleRecord> rules_;
  std::map<std::string, ssh_engine::TunnelCounters> counters_;
  std::map<std::string, std::string> failures_;
  std::optional<vault_store::ForwardingRuleRecord> editorRule_;
  std::optional<std::string> error_;
  bool errorFromRead_ = false;  // a read error goes with the next read that works
  std::set<std::string> switching_;
  bool polling_ = false;
  bool fetching_ = false;
  QTimer pollTimer_;
  QThreadPool worker_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
};

}  // namespace corvanthel::forwarding
