#pragma once
// A local port forwarding: listens on a local address and carries every connection
// accepted there over a direct-tcpip channel of one SSH session to a fixed destination.
// The listener and its connections are served by the session's own loop.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ssh-engine/Forwarder.h"
#include "ssh-engine/SSHSession.h"

namespace corvanthel::ssh_engine {

class LocalForwarder : public Forwarder {
 public:
  // Does no input or output; `targetHost` is passed to the server unchanged.
  LocalForwarder(std::weak_ptr<SSHSession> session, std::string bindHost, int requestedPort,
                 std::string targetHost, int targetPort);
  ~LocalForwarder() override;

  base::Status<std::string> start() override;
  void stop() override;
  std::optional<int> boundPort() const override;
  std::shared_ptr<TunnelStats> stats() const override { return stats_; }

 private:
  const std::weak_ptr<SSHSession> session_;
  const std::string bindHost_;
  const int requestedPort_;
  const std::string targetHost_;
  const int targetPort_;
  const std::shared_ptr<TunnelStats> stats_ = std::make_shared<TunnelStats>();

  struct Running {
    int listenerID = 0;
    int port = 0;
  };
  mutable std::mutex mutex_;  // guards running_
  std::optional<Running> running_;
};

// A TCP socket bound to host:port (0 = any free port) and listening; fails with the
// system's text. Exposed for the other forwarders.
base::Result<base::UniqueFd, std::string> listenOn(const std::string& host, int port);
// The local port a socket is bound to, when it has one.
std::optional<int> localPortOf(int fd);

}  // namespace corvanthel::ssh_engine
