#pragma once
// A source whose read stops at one chunk until the test lets it go on, so that a pause,
// a cancel or a cut connection lands in the middle of a stream.

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "file-transfer/tests/ForwardingProvider.h"

namespace corvanthel::file_transfer::testing {

class GatedSource : public ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  // Holds the read at its `chunk`th chunk.
  void arm(int chunk = 3) {
    holdAt_ = chunk;
    armed_ = true;
  }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  ProviderStatus read(const std::string& path, std::uint64_t offset, const ChunkConsumer& onChunk,
                      const CancellationToken& cancel) override {
    int chunks = 0;
    return inner_->read(
        path, offset,
        [&](Bytes chunk) {
          if (armed_ && ++chunks == holdAt_) hold();
          return onChunk(std::move(chunk));
        },
        cancel);
  }

 private:
  void hold() {
    armed_ = false;
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
  }
  std::atomic<bool> armed_ = false;
  int holdAt_ = 3;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false;
};

}  // namespace corvanthel::file_transfer::testing
