#pragma once
// A real transfer engine over the local disk for the queue's tests: a folder of its own,
// the engine's own runner, a clock that moves one second at every look (so every chunk
// publishes its progress and speed), the queue run on threads of the test's, and a
// source that holds a copy part-way until the test lets it go on.

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file-transfer/ChunkPipe.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TransferEngine.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/ForwardingProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab::testing {

// Holds a read once the stream's writer has started (the pipe has been filled and one
// chunk more handed over) until opened.
class GatedSource : public file_transfer::testing::ForwardingProvider {
 public:
  static constexpr std::size_t kChunksBeforeHold = file_transfer::ChunkPipe::kCapacity + 1;
  static constexpr std::uint64_t kBytesBeforeHold =
      kChunksBeforeHold * file_transfer::LocalFileProvider::kReadChunkSize;
  using ForwardingProvider::ForwardingProvider;

  file_transfer::ProviderStatus read(const std::string& path, std::uint64_t offset,
                                    const file_transfer::ChunkConsumer& onChunk,
                                    const file_transfer::CancellationToken& cancel) override {
    std::size_t passed = 0;
    return inner_->read(
        path, offset,
        [&](file_transfer::Bytes chunk) {
          if (passed++ == kChunksBeforeHold) {
            std::unique_lock lock(mutex_);
            held_ = true;
            changed_.notify_all();
            // A cancel raises no signal of its own: look at it now and then.
            while (!open_ && !cancel.isCancelled())
              changed_.wait_for(lock, std::chrono::milliseconds(10));
          }
          return onChunk(std::move(chunk));
        },
        cancel);
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  bool isHolding() {
    std::lock_guard lock(mutex_);
    return held_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  bool held_ = false;
};

// Waits, running the event loop, until `done` holds.
inline bool eventually(const std::function<bool()>& done, int ms = 20000) {
  return QTest::qWaitFor(done, ms);
}

class LocalQueue {
 public:
  LocalQueue()
      : root_(dir_.path().string()),
        local_(std::make_shared<file_transfer::LocalFileProvider>(root_, false)),
        engine_(file_transfer::runTransferJob, callbacks(),
                [this] { return clockStart_ + std::chrono::seconds(++ticks_); }) {}

  ~LocalQueue() { joinRuns(); }

  file_transfer::TransferEngine& engine() { return engine_; }
  const std::shared_ptr<file_transfer::LocalFileProvider>& local() const { return local_; }
  std::string path(const std::string& name) const { return file_transfer::joinPath(root_, name); }

  // A file of `size` bytes in the folder.
  std::string file(const std::string& name, std::size_t size) {
    file_transfer::testing::writeFile(path(name), file_transfer::testing::randomBytes(size, 7));
    return path(name);
  }
  file_transfer::TransferJob job(
      const std::shared_ptr<file_transfer::FileProvider>& source, const std::string& from,
      const std::string& to, std::uint64_t size,
      file_transfer::ConflictPolicy policy = file_transfer::ConflictPolicy::overwrite) {
    return file_transfer::TransferJob(source, from, local_, to, size, policy);
  }

  // processQueue on a thread, as the tab runs it.
  void run() {
    std::lock_guard lock(runsMutex_);
    runs_.emplace_back([this] { engine_.processQueue(); });
  }
  // Until no run is left: a run may have started another one (a resume).
  void joinRuns() {
    for (;;) {
      std::vector<std::thread> runs;
      {
        std::lock_guard lock(runsMutex_);
        runs.swap(runs_);
      }
      if (runs.empty()) return;
      for (auto& run : runs) run.join();
    }
  }
  bool idle() { return !engine_.isRunning(); }

  std::vector<std::string> logLines() {
    std::lock_guard lock(logMutex_);
    return log_;
  }

 private:
  file_transfer::EngineCallbacks callbacks() {
    file_transfer::EngineCallbacks c;
    c.onLog = [this](const std::string& line) {
      std::lock_guard lock(logMutex_);
      log_.push_back(line);
    };
    c.startQueue = [this] { run(); };
    return c;
  }

  testsupport::TempDir dir_;
  std::string root_;
  std::shared_ptr<file_transfer::LocalFileProvider> local_;
  const std::chrono::steady_clock::time_point clockStart_ = std::chrono::steady_clock::now();
  std::atomic<int> ticks_{0};
  std::mutex logMutex_;
  std::vector<std::string> log_;
  std::mutex runsMutex_;
  std::vector<std::thread> runs_;
  file_transfer::TransferEngine engine_;
};

}  // namespace corvanthel::file_tab::testing
