#pragma once
// A remote port forwarding as one running rule: the server listens on its side and sends
// each connection back over the SSH session, which joins it to a local target.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ssh-engine/Forwarder.h"
#include "ssh-engine/SSHSession.h"

namespace corvanthel::ssh_engine {

class RemoteForwarder : public Forwarder {
 public:
  // `bindHost` and `requestedPort` are the server's side (port 0: the server chooses);
  // `targetHost` and `targetPort` the local target. Does no input or output.
  RemoteForwarder(std::weak_ptr<SSHSession> session, std::string bindHost, int requestedPort,
                  std::string targetHost, int targetPort);
  ~RemoteForwarder() override;

  // Asks the server to listen; fails with the error's text (for example a refusal).
  base::Status<std::string> start() override;
  // Asks the server to stop listening; connections already forwarded go on.
  void stop() override;
  // The port the server listens on, while it does.
  std::optional<int> boundPort() const override;
  std::shared_ptr<TunnelStats> stats() const override { return stats_; }

 private:
  const std::weak_ptr<SSHSession> session_;
  const std::string bindHost_;
  const int requestedPort_;
  const std::string targetHost_;
  const int targetPort_;
  const std::shared_ptr<TunnelStats> stats_ = std::make_shared<TunnelStats>();

  mutable std::mutex mutex_;  // guards serverPort_
  std::optional<int> serverPort_;
};

}  // namespace corvanthel::ssh_engine
