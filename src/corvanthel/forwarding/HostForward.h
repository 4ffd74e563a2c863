#pragma once
// The running forwarding of one host: its SSH session (with the jump chain), the tunnel
// manager of its local and dynamic rules, and its reconnects after a lost connection
// (1, 2, 4, 8, 8 and 8 seconds apart, then it gives up until it is started again). A
// refused host key or login ends it at once, reconnecting or not. Where it stands, and
// the failure that put it there, is its state.
//
// The connection work runs on a thread of the host's own; the calls below are safe from
// any thread. Nothing is read from the vault here.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "corvanthel/forwarding/HostForwardState.h"
#include "corvanthel/forwarding/ReconnectWaits.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/HostRoute.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "ssh-engine/ReconnectPolicy.h"
#include "ssh-engine/RemoteForwarder.h"
#include "ssh-engine/SSHSession.h"
#include "ssh-engine/TunnelCounters.h"
#include "ssh-engine/TunnelManager.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::forwarding {

class HostForward {
 public:
  struct Setup {
    host_routing::ConnectionPlan plan;
    std::vector<vault_store::ForwardingRuleRecord> rules;  // the host's enabled rules
    std::shared_ptr<ReconnectTimer> timer;
    std::shared_ptr<const host_routing::VaultLockGate> lockGate;
    // Called (on the host's thread) after every change of connected or activeTunnels.
    std::function<void()> onChange;
    // What the plan's verifiers ask through; withdrawn by stop.
    std::shared_ptr<host_routing::WithdrawablePrompt> prompt;
  };

  explicit HostForward(Setup setup);
  // Stops, when stop was not called.
  ~HostForward();
  HostForward(const HostForward&) = delete;
  HostForward& operator=(const HostForward&) = delete;

  // Connects the given session (the host's first) and keeps the host forwarding. Once.
  void run(std::shared_ptr<ssh_engine::SSHSession> session);
  // Ends everything for good: no reconnect begins, a host-key question still open is
  // answered no, the listeners close and the session chain is disconnected before this
  // returns.
  void stop();

  bool connected() const;
  // Active local and dynamic tunnels plus accepted remote forwards, as last counted.
  int activeTunnels() const;
  // Reconnects begun since the last successful connection.
  int reconnectAttempt() const;
  HostForwardState state() const;
  // The live counters of the running rules, by rule id.
  std::map<std::string, ssh_engine::TunnelCounters> counters() const;
  // The enabled local and dynamic rules whose listener could not open, each with why
  // ("Port 4602 is in use").
  std::map<std::string, std::string> failures() const;
  // The port a rule listens on while it runs: the local one of a local or dynamic rule,
  // the server's of a remote rule the server accepted.
  std::optional<int> boundPort(const std::string& ruleID) const;

 private:
  void work(std::shared_ptr<ssh_engine::SSHSession> session);
  // Connects and forwards until the connection ends; the failure a reconnect follows,
  // none when the host ends here.
  std::optional<ForwardFailure> serve(const std::shared_ptr<ssh_engine::SSHSession>& session);
  bool openTunnels(const std::shared_ptr<ssh_engine::SSHSession>& session);
  bool requestRemoteForwards(const std::shared_ptr<ssh_engine::SSHSession>& session);
  void recount();
  // What one connection holds, taken out under the lock and closed outside it: the
  // listeners first, then the remote forwards, then the session chain.
  struct Connection {
    std::shared_ptr<ssh_engine::SSHSession> session;
    std::shared_ptr<ssh_engine::TunnelManager> tunnels;
    std::map<std::string, std::shared_ptr<ssh_engine::RemoteForwarder>> remoteForwards;
    void close();
  };
  Connection takeConnection();
  void dropConnection();
  // The next session, after the back-off and the unlock; none when stopped or given up.
  std::shared_ptr<ssh_engine::SSHSession> nextSession(const ForwardFailure& failure);
  void setConnected(bool connected);
  // The host ends by itself on this failure.
  void end(ForwardFailure failure);
  void changed() const;

  const Setup setup_;
  StopSignal stopSignal_;

  mutable std::mutex mutex_;  // guards the fields below
  bool stopped_ = false;
  bool connected_ = false;
  int activeTunnels_ = 0;
  HostForwardState state_;
  ssh_engine::ReconnectPolicy policy_;
  std::shared_ptr<ssh_engine::SSHSession> session_;
  std::shared_ptr<ssh_engine::TunnelManager> tunnels_;
  // The remote rules the server accepted on the current connection.
  std::map<std::string, std::shared_ptr<ssh_engine::RemoteForwarder>> remoteForwards_;
  std::thread thread_;
};

}  // namespace corvanthel::forwarding
