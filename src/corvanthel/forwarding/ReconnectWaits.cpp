/*
 * A one-way stop flag under a mutex, and the back-off wait that it cuts short.
 */
#include "corvanthel/forwarding/ReconnectWaits.h"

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
  // The predicate ends the wait at once if the flag is already up, and ignores spurious wake-ups.
  return changed_.wait_for(lock, limit, [&] { return raised_; });
}

void SystemReconnectTimer::wait(std::chrono::seconds delay, const StopSignal& stop) {
  stop.waitFor(delay);
}

}  // namespace corvanthel::forwarding
