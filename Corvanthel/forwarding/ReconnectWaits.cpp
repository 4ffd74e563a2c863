/*
 * Blocks a thread until a time limit passes, a stop is raised or the vault gate opens or closes
 * for good. Each flag changes under its mutex and the notify follows once that lock is released,
 * so a woken waiter can take the mutex at once and read the new value.
 */
#include "Corvanthel/forwarding/ReconnectWaits.h"

namespace corvanthel::forwarding {

void StopSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    raised_ = true;
  }
  changed_.notify_all();
}

bool StopSignal::raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

bool StopSignal::waitFor(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // True if the stop is raised, even before the call; false if the limit ran out first.
  return changed_.wait_for(lock, limit, [&] { return raised_; });
}

void SystemReconnectTimer::wait(std::chrono::seconds delay, const StopSignal& stop) {
  stop.waitFor(delay);
}

void VaultLockGate::setLocked(bool locked) {
  {
    std::lock_guard lock(mutex_);
    locked_ = locked;
  }
  changed_.notify_all();
}

bool VaultLockGate::locked() const {
  std::lock_guard lock(mutex_);
  return locked_;
}

void VaultLockGate::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool VaultLockGate::waitUnlocked(const StopSignal* stop) const {
  // A stop raised elsewhere does not wake this wait, so it looks at it between short waits.
  constexpr std::chrono::milliseconds kStopCheck{50};
  std::unique_lock lock(mutex_);
  for (;;) {
    // Tested before the lock state, so a gate that is both closed and unlocked still gives false.
    if (closed_ || (stop && stop->raised())) return false;
    if (!locked_) return true;
    changed_.wait_for(lock, kStopCheck);
  }
}

}  // namespace corvanthel::forwarding
