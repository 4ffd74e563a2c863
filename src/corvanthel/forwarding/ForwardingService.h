#pragma once
// The vault's port-forwarding rules, running in the background: one SSH connection per
// saved host with enabled rules, started, stopped and restarted whenever the service is
// asked to reconcile with the vault, with the figures the window shows (active tunnels,
// connected hosts, where each host stands, hosts that could not start and why).
//
// Lives on the user-interface thread; the vault reads and the connection work run on a
// worker of its own, one pass at a time, and every result comes back to this thread.
// Locking the vault leaves the running tunnels alone; while the application's lock gate
// is closed nothing is read from the vault and reconnects wait for the unlock.

#include <QObject>
#include <QThreadPool>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvanthel/forwarding/ForwardingSessions.h"
#include "corvanthel/forwarding/ReconnectWaits.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "ssh-engine/TunnelCounters.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::forwarding {

class ForwardingService : public QObject {
  Q_OBJECT
 public:
  // `prompt`: where the connections ask about host keys - the application's one bridge.
  // `lockGate`: the application's; while it is locked the vault is not read. `timer`: the
  // wait before a reconnect; none: the system clock's.
  ForwardingService(std::shared_ptr<host_routing::QueuedPrompt> prompt,
                    std::shared_ptr<const host_routing::VaultLockGate> lockGate,
                    std::shared_ptr<ReconnectTimer> timer = nullptr, QObject* parent = nullptr);
  // Waits for the hosts to stop: close the application's host-key bridge and lock gate
  // first, so that no connection still waits on a person or on the unlock.
  ~ForwardingService() override;

  // The open vault, given after every unlock; kept (shared) until the next one.
  void setDatabase(std::shared_ptr<vault_store::VaultDatabase> database);

  // Brings the running hosts in line with the vault's enabled rules. Passes run one at a
  // time: one asked for during a pass runs once after it; `done` runs once a pass that
  // began after this call has finished.
  void reconcile(std::function<void()> done = {});
  // The application's reconnect request (network back, screen unlocked, resume): a pass
  // that also starts again every host the network stopped. A host stopped on a refused
  // host key or login is left down: nobody is asked again, no login is tried again.
  void reconnectIdleHosts(std::function<void()> done = {});
  // Stops every host and forgets them, so the next reconcile starts all afresh.
  void stopAll(std::function<void()> done = {});
  // Stores the rule with the flag (a failed write is not retried), then reconciles.
  void setEnabled(vault_store::ForwardingRuleRecord rule, bool enabled,
                  std::function<void()> done = {});
  // The live counters of every running rule, by rule id.
  void allCounters(std::function<void(std::map<std::string, ssh_engine::TunnelCounters>)> done);
  // The rules whose listener could not open, by rule id, each with why.
  void ruleFailures(std::function<void(std::map<std::string, std::string>)> done);

  int activeTunnelCount() const { return activeTunnelCount_; }
  const std::set<std::string>& connectedHostIDs() const { return connectedHostIDs_; }
  // Where each started host stands.
  const std::map<std::string, HostForwardState>& hostStates() const { return hostStates_; }
  // The hosts the last reconcile could not start, each with the sentence that says why.
  const ForwardingSessions::Blocked& blockedHosts() const { return blockedHosts_; }
  std::set<std::string> blockedHostIDs() const;
  // The hosts that have a session (connected or not).
  std::set<std::string> startedHostIDs() const;
  // The port a running local or dynamic rule of a host listens on.
  std::optional<int> boundPort(const std::string& hostID, const std::string& ruleID) const;

  // Recomputes and publishes the active tunnels and the connected hosts.
  void refreshStatus();

 signals:
  // Any published figure was assigned.
  void changed();
  void activeTunnelCountChanged(int count);
  void connectedHostIDsChanged();
  void blockedHostIDsChanged();
  // A reconcile pass has finished: the vault's rules may have changed since the one before.
  void reconciled();

 private:
  struct Waiter {
    std::uint64_t pass;
    std::function<void()> done;
  };
  struct ChangeRelay;

  void beginPass(bool reconnect);
  void passFinished(std::optional<ForwardingSessions::Blocked> blocked, bool reconnect);
  // Runs `work` on the service's worker, then `deliver` with its result on this thread.
  template <class Work, class Deliver>
  void onWorker(Work work, Deliver deliver);

  std::shared_ptr<ChangeRelay> relay_;
  std::shared_ptr<ForwardingSessions> sessions_;
  std::shared_ptr<vault_store::VaultDatabase> database_;
  QThreadPool worker_;

  int activeTunnelCount_ = 0;
  std::set<std::string> connectedHostIDs_;
  std::map<std::string, HostForwardState> hostStates_;
  ForwardingSessions::Blocked blockedHosts_;

  bool passRunning_ = false;
  bool passPending_ = false;
  bool restartPending_ = false;
  std::uint64_t passesBegun_ = 0;
  std::uint64_t passesDone_ = 0;
  std::vector<Waiter> waiters_;
};

}  // namespace corvanthel::forwarding
