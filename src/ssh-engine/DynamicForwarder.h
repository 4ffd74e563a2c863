#pragma once
// A dynamic port forwarding: a local SOCKS5 proxy (no authentication, CONNECT only) whose
// connections each run over a direct-tcpip channel of one SSH session to the destination
// its client names. The listener, the handshakes and the connections are served by the
// session's own loop.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ssh-engine/Forwarder.h"
#include "ssh-engine/SSHSession.h"

namespace corvanthel::ssh_engine {

class DynamicForwarder : public Forwarder {
 public:
  // How long a client may take to name its destination before it is closed.
  static constexpr std::chrono::milliseconds kNegotiationLimit{10000};

  // Does no input or output.
  DynamicForwarder(std::weak_ptr<SSHSession> session, std::string bindHost, int requestedPort,
                   std::chrono::milliseconds negotiationLimit = kNegotiationLimit);
  ~DynamicForwarder() override;

  base::Status<std::string> start() override;
  void stop() override;
  std::optional<int> boundPort() const override;
  std::shared_ptr<TunnelStats> stats() const override { return stats_; }

 private:
  const std::weak_ptr<SSHSession> session_;
  const std::string bindHost_;
  const int requestedPort_;
  const std::chrono::milliseconds negotiationLimit_;
  const std::shared_ptr<TunnelStats> stats_ = std::make_shared<TunnelStats>();

  struct Running {
    int listenerID = 0;
    int port = 0;
  };
  mutable std::mutex mutex_;  // guards running_
  std::optional<Running> running_;
};

}  // namespace corvanthel::ssh_engine
