/*
 * Compares the seconds since the last activity with the interval; the caller passes the current
 * time, so nothing here reads a clock.
 */
#include "vault-core/IdleTimeout.h"

#include <chrono>

namespace corvanthel::vault_core {

namespace {
double secondsBetween(base::SystemTime from, base::SystemTime to) {
  return std::chrono::duration<double>(to - from).count();
}
}  // namespace

bool IdleTimeout::isExpired(base::SystemTime now) const {
  if (!interval) {
    return false;
  }
  return secondsBetween(lastActivity, now) >= *interval;
}

std::optional<double> IdleTimeout::remaining(base::SystemTime now) const {
  if (!interval) {
    return std::nullopt;
  }
  // With an interval of 300, 290 idle seconds leave 10, and 310 give -10, returned as 0.
  const double left = *interval - secondsBetween(lastActivity, now);
  return left >= 0 ? left : 0.0;  // also 0 when left is not a number
}

}  // namespace corvanthel::vault_core
