#pragma once
// The per-host forwardings the vault's enabled rules ask for, and the passes that bring
// them in line with the vault: a host whose rules changed is stopped and started again,
// one whose rules are gone is stopped, and a host that cannot connect unattended is
// blocked (and tried again at the next pass). A host that stopped by itself starts again
// once the user has changed it or its login, and a reconnect pass also starts again the
// hosts the network stopped; one stopped on a refused host key or login stays down until
// the user changes something. Plain logic without a window.
//
// reconcile, stopAll and allCounters block and are called one at a time, from one
// thread other than the user interface's; status may be read from any thread.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel/forwarding/HostForward.h"
#include "corvanthel/forwarding/ReconnectWaits.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "ssh-engine/HostKeyVerifier.h"
#include "ssh-engine/TunnelCounters.h"
#include "vault-store/ForwardingLifecycle.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::forwarding {

class ForwardingSessions {
 public:
  struct Setup {
    // Each host asks through a prompt of its own over this one, withdrawn when it stops.
    std::shared_ptr<host_routing::QueuedPrompt> prompt;
    std::shared_ptr<ReconnectTimer> timer;
    std::shared_ptr<const host_routing::VaultLockGate> lockGate;
    // Called, on any thread, after a host's connection or tunnel count changed.
    std::function<void()> onChange;
  };

  struct Status {
    int activeTunnels = 0;
    std::set<std::string> connectedHostIDs;
    std::map<std::string, HostForwardState> hosts;  // every started host
    bool operator==(const Status&) const = default;
  };

  explicit ForwardingSessions(Setup setup);
  ~ForwardingSessions();
  ForwardingSessions(const ForwardingSessions&) = delete;
  ForwardingSessions& operator=(const ForwardingSessions&) = delete;

  // The hosts a pass could not start, each with the sentence that says why.
  using Blocked = std::map<std::string, std::string>;
  enum class Pass { reconcile, reconnect };
  // One pass against the vault. Returns the hosts that could not be started; nothing,
  // and nothing changed, when the vault is locked or one of its tables cannot be read.
  // `reconnect`: the hosts the network stopped start afresh too.
  std::optional<Blocked> reconcile(const std::shared_ptr<vault_store::VaultDatabase>& database,
                                   Pass pass = Pass::reconcile);
  // Stops every host and forgets what was started, so the next pass starts all afresh.
  void stopAll();
  // The live counters of every running rule of every host.
  std::map<std::string, ssh_engine::TunnelCounters> allCounters() const;
  // The rules of every host whose listener could not open, by rule id, with why.
  std::map<std::string, std::string> allFailures() const;

  Status status() const;
  std::set<std::string> hostIDs() const;
  // The running host, for the views that show its ports; none when it is not started.
  std::shared_ptr<const HostForward> host(const std::string& hostID) const;

 private:
  struct VaultRows;
  void stopHost(const std::string& hostID);
  // Stops the hosts that stopped by themselves and may start again now, and forgets
  // their signatures, so that the pass starts them afresh.
  void releaseStoppedHosts(const VaultRows& rows, Pass pass);
  // The running host, or why it cannot run unattended.
  std::variant<std::shared_ptr<HostForward>, std::string> startHost(
      const vault_store::HostRecord& host, const VaultRows& rows,
      const std::shared_ptr<vault_store::VaultDatabase>& database);

  const Setup setup_;
  // Touched by the passes only: the rules of each started host, and what its connection
  // was made of when it started.
  vault_store::ForwardingLifecycle::Signatures signatures_;
  std::map<std::string, std::string> connections_;

  mutable std::mutex mutex_;  // guards sessions_
  std::map<std::string, std::shared_ptr<HostForward>> sessions_;
};

}  // namespace corvanthel::forwarding
