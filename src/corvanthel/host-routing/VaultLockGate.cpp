/*
 * Holds connection threads back while the vault is locked: the setters change a flag under the
 * mutex and wake the waiters, which check both flags again.
 */
#include "corvanthel/host-routing/VaultLockGate.h"

#include <chrono>

namespace corvanthel::host_routing {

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

std::size_t VaultLockGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

bool VaultLockGate::waitUnlocked(const std::function<bool()>& stopped) const {
  // A stop raised elsewhere does not wake this wait, so it looks at it between short waits.
  constexpr std::chrono::milliseconds kStopCheck{50};
  std::unique_lock lock(mutex_);
  ++waiting_;
  bool open = false;
  for (;;) {
    // Checked before `locked_`, so a closed gate fails even when unlocked. `stopped` runs with
    // `mutex_` held and must not call the gate.
    if (closed_ || (stopped && stopped())) break;
    if (!locked_) {
      open = true;
      break;
    }
    changed_.wait_for(lock, kStopCheck);
  }
  --waiting_;
  return open;
}

}  // namespace corvanthel::host_routing
