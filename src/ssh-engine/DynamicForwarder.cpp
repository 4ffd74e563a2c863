/*
 * Binds a local socket, hands it to the session and remembers only the listener id and port, so
 * that stop() can withdraw the listener later. The session is held weakly: start() fails once it
 * is gone, and stop() then has nothing to remove.
 */
#include "ssh-engine/DynamicForwarder.h"

#include "ssh-engine/LocalForwarder.h"

namespace corvanthel::ssh_engine {

DynamicForwarder::DynamicForwarder(std::weak_ptr<SSHSession> session, std::string bindHost,
                                   int requestedPort, std::chrono::milliseconds negotiationLimit)
    : session_(std::move(session)),
      bindHost_(std::move(bindHost)),
      requestedPort_(requestedPort),
      negotiationLimit_(negotiationLimit) {}

DynamicForwarder::~DynamicForwarder() { stop(); }

base::Status<std::string> DynamicForwarder::start() {
  auto session = session_.lock();
  if (!session) return base::fail(std::string("not connected"));
  auto fd = listenOn(bindHost_, requestedPort_);
  if (!fd) return base::fail(fd.error());
  // Read before the descriptor is moved into the session; for a requested port of 0 it tells which
  // port the system picked.
  const auto port = localPortOf(fd->get());
  auto id = session->addSocksListener(std::move(*fd), stats_, negotiationLimit_);
  if (!id) return base::fail(id.error());
  std::lock_guard lock(mutex_);
  running_ = Running{*id, port.value_or(0)};
  return base::Done{};
}

void DynamicForwarder::stop() {
  std::optional<Running> running;
  {
    std::lock_guard lock(mutex_);
    // Emptying running_ under the lock means a repeated or concurrent stop() finds nothing and
    // returns.
    running.swap(running_);
  }
  if (!running) return;
  if (auto session = session_.lock()) session->removeLocalListener(running->listenerID);
}

std::optional<int> DynamicForwarder::boundPort() const {
  std::lock_guard lock(mutex_);
  if (!running_ || running_->port == 0) return std::nullopt;
  return running_->port;
}

}  // namespace corvanthel::ssh_engine
