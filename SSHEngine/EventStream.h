#pragma once
// An unbounded stream of values from one producer thread to a reader on another: nothing
// published is dropped while nobody reads, and the stream can be ended once.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace sshengine {

template <class T>
class EventStream {
 public:
  // Adds a value; dropped once the stream has ended.
  void push(T value) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      items_.push_back(std::move(value));
    }
    changed_.notify_all();
  }

  void end() {
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
  }

  // The next value, waiting for it; nothing once the stream has ended and is drained.
  std::optional<T> next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !items_.empty() || ended_; });
    return popLocked();
  }

  // As next, but gives up after `limit`.
  std::optional<T> next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !items_.empty() || ended_; });
    return popLocked();
  }

  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_ && items_.empty();
  }

 private:
  std::optional<T> popLocked() {
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool ended_ = false;
};

}  // namespace sshengine
