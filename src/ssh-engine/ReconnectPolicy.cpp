#include "ssh-engine/ReconnectPolicy.h"

#include <algorithm>

namespace corvanthel::ssh_engine {

std::optional<int> ReconnectPolicy::next() {
  if (isParked) {
    return std::nullopt;
  }
  ++attempt;
  if (attempt > kMaxAttempts) {
    isParked = true;
    return std::nullopt;
  }
  return std::min(1 << (attempt - 1), kLongestDelay);
}

void ReconnectPolicy::reset() {
  attempt = 0;
  isParked = false;
}

}  // namespace corvanthel::ssh_engine
