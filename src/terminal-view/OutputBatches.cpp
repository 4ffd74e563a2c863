/*
 * Passes bytes between two threads through one string under a mutex, with a condition variable
 * that wakes the reader when the string is taken or the hand-over is stopped.
 */
#include "terminal-view/OutputBatches.h"

#include <utility>

namespace corvanthel::terminal_view {

OutputBatches::Kept OutputBatches::keep(std::string_view bytes) {
  std::lock_guard lock(mutex_);
  if (stopped_) return Kept::stopped;
  const bool first = waiting_.empty();
  waiting_.append(bytes);
  return first ? Kept::startsBatch : Kept::joinsBatch;
}

bool OutputBatches::waitForRoom() {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [this] { return stopped_ || waiting_.size() < limit_; });
  return !stopped_;
}

std::string OutputBatches::take() {
  std::string batch;
  {
    std::lock_guard lock(mutex_);
    // Swapping keeps the lock short, as no bytes are copied while it is held.
    batch.swap(waiting_);
  }
  room_.notify_all();
  return batch;
}

void OutputBatches::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  room_.notify_all();
}

bool OutputBatches::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

}  // namespace corvanthel::terminal_view
