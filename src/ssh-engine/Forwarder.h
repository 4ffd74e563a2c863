#pragma once
// One running port forwarding, as the tunnel manager starts, stops and watches it.

#include <memory>
#include <optional>
#include <string>

#include "ssh-engine/TunnelCounters.h"
#include "base/Result.h"

namespace corvanthel::ssh_engine {

class Forwarder {
 public:
  virtual ~Forwarder() = default;

  // Opens the listener; fails with the system's text (for example for a port in use).
  virtual base::Status<std::string> start() = 0;
  // Closes the listener; connections already accepted go on. Harmless when not running.
  virtual void stop() = 0;
  // The port the listener is bound to, while it runs.
  virtual std::optional<int> boundPort() const = 0;
  // The same counters for the forwarder's whole life, never reset.
  virtual std::shared_ptr<TunnelStats> stats() const = 0;
};

}  // namespace corvanthel::ssh_engine
