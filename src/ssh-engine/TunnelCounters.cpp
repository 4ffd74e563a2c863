/*
 * Keeps three running totals under one mutex, so read returns a copy whose totals all belong to
 * the same moment.
 */
#include "ssh-engine/TunnelCounters.h"

namespace corvanthel::ssh_engine {

TunnelCounters TunnelStats::read() const {
  std::lock_guard lock(mutex_);
  return box_;
}

void TunnelStats::addConnection() {
  std::lock_guard lock(mutex_);
  box_.connections += 1;
}

void TunnelStats::addUp(std::int64_t n) {
  std::lock_guard lock(mutex_);
  box_.bytesUp += n;
}

void TunnelStats::addDown(std::int64_t n) {
  std::lock_guard lock(mutex_);
  box_.bytesDown += n;
}

}  // namespace corvanthel::ssh_engine
