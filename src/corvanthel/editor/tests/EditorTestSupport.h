/*
 * Runs the event loop until a tab has finished loading or saving, and puts a provider between the
 * tab and the real one. That provider counts reads and whole-file replacements, then holds them at
 * a gate, fails them or passes them on, and it can misstate a file's size. A test sets the plain
 * fields before it starts the call they are meant for; the counters are atomic, so they can be
 * read while a call is held.
 */
#pragma once
// What the editor's tests share: waiting for a tab's work, and a provider over the local
// disk whose calls a test can hold, fail or count.

#include <QCryptographicHash>
#include <QTest>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "corvanthel/editor/EditorTab.h"
#include "file-transfer/tests/ForwardingProvider.h"

namespace corvanthel::editor::testing {

// Processes Qt events while it waits, so results queued to the test's thread can arrive. Returns
// false if the condition still doesn't hold after ms milliseconds.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  return QTest::qWaitFor(done, ms);
}
// True for a load that failed as well; didFail() tells the two apart.
inline bool waitLoaded(const EditorTab& tab) {
  return waitUntil([&] { return !tab.isLoading(); });
}
inline bool waitSaved(const EditorTab& tab) {
  return waitUntil([&] { return !tab.isSaving(); });
}

inline QByteArray sha256(const std::string& bytes) {
  return QCryptographicHash::hash(
      QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())),
      QCryptographicHash::Sha256);
}

// A gate a provider call waits at until the test opens it.
class Gate {
 public:
  // There is no closing again: later calls go straight through.
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  // Counts every call that has come to the gate and never goes down, so it isn't the number held
  // right now.
  int waiting() {
    std::lock_guard lock(mutex_);
    return waiting_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

class ScriptedProvider : public file_transfer::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;

  // A failure stays in force for every call until the test resets it.
  std::optional<file_transfer::ProviderError> readFailure;
  std::optional<file_transfer::ProviderError> writeFailure;
  std::optional<std::uint64_t> reportedSize;  // what fileSize answers; none: the real one
  bool sizeUnknown = false;
  Gate* readGate = nullptr;
  Gate* writeGate = nullptr;
  std::atomic<int> reads{0};
  std::atomic<std::uint64_t> bytesRead{0};
  std::atomic<int> writesNow{0};
  std::atomic<int> mostWritesAtOnce{0};

  file_transfer::ProviderStatus read(const std::string& p, std::uint64_t o,
                                    const file_transfer::ChunkConsumer& c,
                                    const file_transfer::CancellationToken& t) override {
    // Counted before the gate and the failure, so held and failed reads count too.
    ++reads;
    if (readGate) readGate->pass();
    if (readFailure) return file_transfer::providerFailure(*readFailure);
    return inner_->read(
        p, o,
        [&](file_transfer::Bytes chunk) {
          // Taken before the chunk is moved on, and counted even if the consumer then stops the
          // read.
          bytesRead += chunk.size();
          return c(std::move(chunk));
        },
        t);
  }
  file_transfer::ProviderStatus replaceContents(const std::string& p,
                                               const file_transfer::ChunkProducer& n,
                                               const file_transfer::CancellationToken& c) override {
    const int now = ++writesNow;
    int most = mostWritesAtOnce.load();
    // Raises the maximum without a lock. When another thread gets in first, the failed exchange
    // reloads most: with now 2 and most 1, a 3 stored meanwhile ends the loop and stays.
    while (now > most && !mostWritesAtOnce.compare_exchange_weak(most, now)) {
    }
    if (writeGate) writeGate->pass();
    auto outcome = writeFailure
                       ? file_transfer::ProviderStatus(file_transfer::providerFailure(*writeFailure))
                       : inner_->replaceContents(p, n, c);
    --writesNow;
    return outcome;
  }
  std::optional<std::uint64_t> fileSize(const std::string& p) override {
    // Comes before reportedSize, so it wins when both are set.
    if (sizeUnknown) return std::nullopt;
    if (reportedSize) return reportedSize;
    return inner_->fileSize(p);
  }
};

}  // namespace corvanthel::editor::testing
