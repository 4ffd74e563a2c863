#pragma once
// IdleTimeout: the arithmetic of the automatic lock - an optional idle interval and
// the time of the last user activity.

#include "base/IsoTime.h"

#include <optional>

namespace corvanthel::vault_core {

struct IdleTimeout {
  std::optional<double> interval;  // seconds; nothing means the automatic lock is off
  base::SystemTime lastActivity;

  IdleTimeout(std::optional<double> interval, base::SystemTime lastActivity)
      : interval(interval), lastActivity(lastActivity) {}

  void recordActivity(base::SystemTime at) { lastActivity = at; }

  // True once the interval has passed since the last activity (reaching it counts).
  bool isExpired(base::SystemTime now) const;
  // Seconds left before the lock, never below 0; nothing when the lock is off.
  std::optional<double> remaining(base::SystemTime now) const;

  friend bool operator==(const IdleTimeout&, const IdleTimeout&) = default;
};

}  // namespace corvanthel::vault_core
