#include "ssh-engine/RemoteForwarder.h"

namespace corvanthel::ssh_engine {

RemoteForwarder::RemoteForwarder(std::weak_ptr<SSHSession> session, std::string bindHost,
                                 int requestedPort, std::string targetHost, int targetPort)
    : session_(std::move(session)),
      bindHost_(std::move(bindHost)),
      requestedPort_(requestedPort),
      targetHost_(std::move(targetHost)),
      targetPort_(targetPort) {}

RemoteForwarder::~RemoteForwarder() { stop(); }

base::Status<std::string> RemoteForwarder::start() {
  auto session = session_.lock();
  if (!session) return base::fail(std::string("not connected"));
  auto port =
      session->addRemoteForward(bindHost_, requestedPort_, targetHost_, targetPort_, stats_);
  if (!port) return base::fail(port.error().message());
  std::lock_guard lock(mutex_);
  serverPort_ = *port;
  return base::Done{};
}

// Cancelled under the port the server chose, which is where it was registered: a
// forwarding asked for with port 0 is not left listening.
void RemoteForwarder::stop() {
  std::optional<int> port;
  {
    std::lock_guard lock(mutex_);
    port.swap(serverPort_);
  }
  if (!port) return;
  if (auto session = session_.lock()) session->cancelRemoteForward(bindHost_, *port);
}

std::optional<int> RemoteForwarder::boundPort() const {
  std::lock_guard lock(mutex_);
  return serverPort_;
}

}  // namespace corvanthel::ssh_engine
