#pragma once
// The back-off a terminal tab follows after a lost connection: 1, 2, 4, 8, 8, 8 seconds,
// then parked until reset. A plain value; the caller does the waiting.

#include <optional>

namespace corvanthel::ssh_engine {

struct ReconnectPolicy {
  static constexpr int kMaxAttempts = 6;
  static constexpr int kLongestDelay = 8;

  int attempt = 0;
  bool isParked = false;

  // Seconds to wait before the next attempt, or nothing once parked.
  std::optional<int> next();
  void reset();

  bool operator==(const ReconnectPolicy&) const = default;
};

}  // namespace corvanthel::ssh_engine
