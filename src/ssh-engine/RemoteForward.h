#pragma once
// A session's remote forwardings, keyed by the port on which the server listens. Each
// connection the server forwards for a registered port is joined to its local target.

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ssh-engine/TunnelCounters.h"

namespace corvanthel::ssh_engine {

class RemoteForwardRegistry {
 public:
  struct Entry {
    std::string host;  // the local target
    int port = 0;
    std::shared_ptr<TunnelStats> stats;
  };

  // Stores a new entry with zeroed counters under the server port, replacing any there.
  std::shared_ptr<TunnelStats> registerForward(int serverPort, std::string host, int port);
  // As above, counting into `stats` (a forwarder keeps one object for its whole life).
  void registerForward(int serverPort, std::string host, int port, std::shared_ptr<TunnelStats> stats);
  std::optional<Entry> entry(int serverPort) const;
  void remove(int serverPort);
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::map<int, Entry> box_;
};

}  // namespace corvanthel::ssh_engine
