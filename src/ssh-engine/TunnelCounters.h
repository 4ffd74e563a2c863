#pragma once
// What every kind of port forwarding counts, and where a forwarding rule stands.

#include <cstdint>
#include <mutex>
#include <string>
#include <variant>

namespace corvanthel::ssh_engine {

struct TunnelCounters {
  std::int64_t connections = 0;
  std::int64_t bytesUp = 0;    // local side into the SSH connection
  std::int64_t bytesDown = 0;  // SSH connection to the local side

  bool operator==(const TunnelCounters&) const = default;
};

// Live counters shared between a forwarding's data path and its readers. Every access
// holds the mutex for that one step only.
class TunnelStats {
 public:
  TunnelCounters read() const;
  void addConnection();
  void addUp(std::int64_t n);
  void addDown(std::int64_t n);

 private:
  mutable std::mutex mutex_;
  TunnelCounters box_;
};

struct TunnelState {
  struct Starting {
    bool operator==(const Starting&) const = default;
  };
  struct Active {
    std::int64_t connections = 0;
    std::int64_t bytesUp = 0;
    std::int64_t bytesDown = 0;
    bool operator==(const Active&) const = default;
  };
  struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
  };
  struct Inactive {
    bool operator==(const Inactive&) const = default;
  };

  std::variant<Starting, Active, Failed, Inactive> value;

  bool operator==(const TunnelState&) const = default;
};

}  // namespace corvanthel::ssh_engine
