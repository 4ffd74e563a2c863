/*
 * Hands chunks from one thread to another under a single mutex and condition variable. put and
 * take wait for room or data, while close and stop set the reason once and wake both sides.
 */
#include "file-transfer/ChunkPipe.h"

namespace corvanthel::file_transfer {

bool ChunkPipe::put(Bytes chunk) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || buffer_.size() < kCapacity; });
  if (closed_) return false;
  buffer_.push_back(std::move(chunk));
  changed_.notify_all();
  return true;
}

ProducedChunk ChunkPipe::take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || !buffer_.empty(); });
  // The buffer is looked at before the close, so chunks queued earlier are still delivered, even
  // after an abort.
  if (!buffer_.empty()) {
    Bytes chunk = std::move(buffer_.front());
    buffer_.pop_front();
    changed_.notify_all();
    return ProducedChunk::data(std::move(chunk));
  }
  // The wait ended with nothing buffered, so closed_ must hold a value here.
  return *closed_ == CloseReason::complete ? ProducedChunk::end() : ProducedChunk::aborted();
}

void ChunkPipe::close(CloseReason reason) {
  std::lock_guard lock(mutex_);
  if (!closed_) closed_ = reason;
  changed_.notify_all();
}

void ChunkPipe::stop() {
  std::lock_guard lock(mutex_);
  if (!closed_) closed_ = CloseReason::aborted;
  stopped_ = true;
  if (stopToken_) stopToken_->cancel();
  changed_.notify_all();
}

void ChunkPipe::setStopToken(CancellationToken stop) {
  std::lock_guard lock(mutex_);
  // A stop may come before the token does; the late token is then raised at once.
  if (stopped_) stop.cancel();
  stopToken_ = std::move(stop);
}

bool ChunkPipe::isFull() const {
  std::lock_guard lock(mutex_);
  return !closed_ && buffer_.size() >= kCapacity;
}

bool ChunkPipe::isClosed() const {
  std::lock_guard lock(mutex_);
  return closed_.has_value();
}

}  // namespace corvanthel::file_transfer
