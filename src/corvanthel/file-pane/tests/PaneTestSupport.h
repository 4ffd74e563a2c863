#pragma once
// What the pane tests share: running the event loop until a condition holds, a folder
// tree on the local disk, and a provider that holds chosen listings and folder sizes
// until the test lets them go, so answers can be made to arrive late and out of order.

#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "file-transfer/tests/ForwardingProvider.h"

namespace corvanthel::file_pane::testing {

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Lets the event loop run for a while (to show that something does not happen).
inline void settle(std::chrono::milliseconds time = std::chrono::milliseconds(100)) {
  waitUntil([] { return false; }, time);
}

inline void makeFile(const std::filesystem::path& path, std::size_t bytes = 0) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// Listings of held folders, and every folder size, wait until released; everything
// else goes to the provider below at once.
class HeldProvider : public file_transfer::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;

  void hold(const std::string& folder) {
    std::lock_guard lock(mutex_);
    held_.insert(folder);
  }
  // Only the next listing of the folder waits; later ones pass.
  void holdNext(const std::string& folder) {
    std::lock_guard lock(mutex_);
    nextHeld_.insert(folder);
  }
  void release(const std::string& folder) {
    std::lock_guard lock(mutex_);
    held_.erase(folder);
    released_.insert(folder);
    changed_.notify_all();
  }
  void holdSizes(bool on) {
    std::lock_guard lock(mutex_);
    holdSizes_ = on;
    changed_.notify_all();
  }
  // Folder sizes that ignore their cancellation and answer anyway once released.
  void ignoreCancel(bool on) {
    std::lock_guard lock(mutex_);
    ignoreCancel_ = on;
  }
  int waitingListings(const std::string& folder) const {
    std::lock_guard lock(mutex_);
    auto it = waiting_.find(folder);
    return it == waiting_.end() ? 0 : it->second;
  }
  int sizeCalls() const {
    std::lock_guard lock(mutex_);
    return sizeCalls_;
  }
  int cancelledSizes() const {
    std::lock_guard lock(mutex_);
    return cancelledSizes_;
  }
  int runningSizes() const {
    std::lock_guard lock(mutex_);
    return runningSizes_;
  }

  file_transfer::ProviderResult<std::vector<file_transfer::FileEntry>> list(
      const std::string& folder) override {
    {
      std::unique_lock lock(mutex_);
      ++waiting_[folder];
      if (nextHeld_.erase(folder) != 0) {
        released_.erase(folder);
        changed_.wait(lock, [&] { return released_.contains(folder); });
      } else {
        changed_.wait(lock, [&] { return !held_.contains(folder); });
      }
      --waiting_[folder];
    }
    return inner_->list(folder);
  }

  file_transfer::ProviderResult<std::uint64_t> folderSize(
      const std::string& folder, const file_transfer::CancellationToken& cancel) override {
    {
      std::unique_lock lock(mutex_);
      ++sizeCalls_;
      ++runningSizes_;
      while (holdSizes_ && (ignoreCancel_ || !cancel.isCancelled())) {
        changed_.wait_for(lock, std::chrono::milliseconds(5));
      }
      --runningSizes_;
      if (cancel.isCancelled()) ++cancelledSizes_;
      if (cancel.isCancelled() && !ignoreCancel_) {
        return file_transfer::providerFailure(file_transfer::Cancelled{});
      }
    }
    return inner_->folderSize(folder, file_transfer::CancellationToken::never());
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> held_;
  std::set<std::string> nextHeld_;
  std::set<std::string> released_;
  std::map<std::string, int> waiting_;
  bool holdSizes_ = false;
  bool ignoreCancel_ = false;
  int sizeCalls_ = 0;
  int cancelledSizes_ = 0;
  int runningSizes_ = 0;
};

}  // namespace corvanthel::file_pane::testing
