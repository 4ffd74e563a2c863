#include "ssh-engine/RemoteForward.h"

namespace corvanthel::ssh_engine {

std::shared_ptr<TunnelStats> RemoteForwardRegistry::registerForward(int serverPort, std::string host, int port) {
  auto stats = std::make_shared<TunnelStats>();
  registerForward(serverPort, std::move(host), port, stats);
  return stats;
}

void RemoteForwardRegistry::registerForward(int serverPort, std::string host, int port,
                                            std::shared_ptr<TunnelStats> stats) {
  std::lock_guard lock(mutex_);
  box_[serverPort] = Entry{std::move(host), port, std::move(stats)};
}

std::optional<RemoteForwardRegistry::Entry> RemoteForwardRegistry::entry(int serverPort) const {
  std::lock_guard lock(mutex_);
  auto it = box_.find(serverPort);
  if (it == box_.end()) return std::nullopt;
  return it->second;
}

void RemoteForwardRegistry::remove(int serverPort) {
  std::lock_guard lock(mutex_);
  box_.erase(serverPort);
}

bool RemoteForwardRegistry::empty() const {
  std::lock_guard lock(mutex_);
  return box_.empty();
}

}  // namespace corvanthel::ssh_engine
