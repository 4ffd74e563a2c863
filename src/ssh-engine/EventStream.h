#pragma once
// A stream of values from one producer thread to a reader on another: nothing published
// is dropped while nobody reads, and the stream can be ended once. A producer that must
// not run ahead of its reader watches how much is unread and asks to be told when the
// reader has caught up.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace corvanthel::ssh_engine {

template <class T>
class EventStream {
 public:
  // Adds a value; dropped once the stream has ended.
  void push(T value) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      buffered_ += weightOf(value);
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
    return deliver(lock);
  }

  // As next, but gives up after `limit`.
  std::optional<T> next(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, limit, [&] { return !items_.empty() || ended_; });
    return deliver(lock);
  }

  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_ && items_.empty();
  }
  // True once end() was called, even while values still wait for the reader.
  bool closed() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

  // What waits unread: bytes for byte chunks, values otherwise.
  std::size_t buffered() const {
    std::lock_guard lock(mutex_);
    return buffered_;
  }
  // Calls `resume` once, on the reader's thread, after a read leaves at most `level`
  // unread. False, and nothing kept, when that holds already.
  bool resumeWhenAtMost(std::size_t level, std::function<void()> resume) {
    std::lock_guard lock(mutex_);
    if (buffered_ <= level) return false;
    resumeLevel_ = level;
    resume_ = std::move(resume);
    return true;
  }

 private:
  static std::size_t weightOf(const T& value) {
    if constexpr (requires { value.size(); }) {
      return value.size();
    } else {
      return 1;
    }
  }

  std::optional<T> popLocked() {
    if (items_.empty()) return std::nullopt;
    T value = std::move(items_.front());
    items_.pop_front();
    buffered_ -= weightOf(value);
    if (resume_ && buffered_ <= resumeLevel_) {
      // Run after the lock is released: the producer may look at the stream from it.
      pendingResume_ = std::exchange(resume_, nullptr);
    }
    return value;
  }

  // Called by the readers after they let go of the lock.
  std::optional<T> deliver(std::unique_lock<std::mutex>& lock) {
    auto value = popLocked();
    auto resume = std::exchange(pendingResume_, nullptr);
    lock.unlock();
    if (resume) resume();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool ended_ = false;
  std::size_t buffered_ = 0;
  std::size_t resumeLevel_ = 0;
  std::function<void()> resume_;
  std::function<void()> pendingResume_;
};

}  // namespace corvanthel::ssh_engine
