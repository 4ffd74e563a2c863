#pragma once
// The local and dynamic port forwardings of one SSH connection, keyed by forwarding-rule
// id: start, stop and replace them, the state and the live counters of each rule, and a
// stream of state changes. A rule that cannot start (its port in use, say) fails alone,
// with the system's text; nothing here reports an error to its caller.
//
// Safe from any thread. start and stop block while the forwarder opens or closes its
// listener; other calls go on meanwhile.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "ssh-engine/EventStream.h"
#include "ssh-engine/Forwarder.h"
#include "ssh-engine/SSHSession.h"
#include "ssh-engine/TunnelCounters.h"
#include "base/Result.h"

namespace corvanthel::ssh_engine {

class TunnelManager {
 public:
  enum class Kind { local, dynamic };

  struct Rule {
    std::string id;
    Kind kind = Kind::local;
    std::string bindHost;
    int bindPort = 0;
    std::string targetHost;  // local kind only
    int targetPort = 0;      // local kind only
    bool operator==(const Rule&) const = default;
  };

  struct StateUpdate {
    std::string ruleID;
    TunnelState state;
    bool operator==(const StateUpdate&) const = default;
  };

  // Makes the (not yet started) forwarder of a rule on a session; fails with the text the
  // rule's state then shows.
  using ForwarderFactory = std::function<base::Result<std::unique_ptr<Forwarder>, std::string>(
      const Rule&, std::weak_ptr<SSHSession>)>;

  explicit TunnelManager(ForwarderFactory factory = makeForwarder);
  ~TunnelManager();
  TunnelManager(const TunnelManager&) = delete;
  TunnelManager& operator=(const TunnelManager&) = delete;

  // Inactive for an id never started.
  TunnelState state(const std::string& id) const;
  // Zero while no forwarder runs under the id.
  TunnelCounters counters(const std::string& id) const;
  // Ids whose state is active.
  int activeCount() const;
  std::optional<int> boundPort(const std::string& id) const;
  // Every state change, in order; buffered until read, ended by stopAll.
  std::shared_ptr<EventStream<StateUpdate>> stateUpdates() const { return updates_; }

  // Starts the rule unless a forwarder already runs (or is starting) under its id.
  void start(const Rule& rule, std::weak_ptr<SSHSession> session);
  // Stops that rule's forwarder, once it has one; the state becomes inactive.
  void stop(const std::string& id);
  // Stops every rule, one after another, and ends the update stream for good: later
  // starts do nothing.
  void stopAll();

  // The forwarder of each kind: LocalForwarder for local rules, DynamicForwarder for
  // dynamic ones.
  static base::Result<std::unique_ptr<Forwarder>, std::string> makeForwarder(
      const Rule& rule, std::weak_ptr<SSHSession> session);

 private:
  void setState(const std::string& id, TunnelState state);
  void stopForwarder(const std::string& id, std::unique_ptr<Forwarder> forwarder);

  const ForwarderFactory factory_;
  const std::shared_ptr<EventStream<StateUpdate>> updates_ =
      std::make_shared<EventStream<StateUpdate>>();

  mutable std::mutex mutex_;  // guards the tables below
  std::map<std::string, std::unique_ptr<Forwarder>> forwarders_;
  std::map<std::string, TunnelState> states_;
  std::set<std::string> starting_;       // start waits for the forwarder
  std::set<std::string> stopRequested_;  // stop arrived while the start still waited
  bool finished_ = false;
};

}  // namespace corvanthel::ssh_engine
