#include "ssh-engine/OutputHold.h"

namespace corvanthel::ssh_engine {

void OutputHold::wait(EventStream<Bytes>& stream) {
  if (stream.buffered() <= kShellOutputLimit) return;
  std::unique_lock lock(mutex_);
  if (released_) return;
  const std::uint64_t seen = resumes_;
  lock.unlock();
  // The stream calls back on its reader's thread, which may come after this object's
  // owner has gone: the call holds the object.
  if (!stream.resumeWhenAtMost(kShellOutputResume, [self = shared_from_this()] { self->resume(); }))
    return;  // the reader caught up meanwhile
  lock.lock();
  changed_.wait(lock, [&] { return released_ || resumes_ != seen; });
}

void OutputHold::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

void OutputHold::resume() {
  {
    std::lock_guard lock(mutex_);
    ++resumes_;
  }
  changed_.notify_all();
}

}  // namespace corvanthel::ssh_engine
