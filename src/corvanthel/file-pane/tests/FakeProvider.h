/*
 * Answers the file provider interface from maps that a test fills in, without disk or network.
 * list() first waits while its folder is held, then looks in failures and after that in folders,
 * so each outcome is chosen by folder path. hold(), release() and list() share the held set under
 * one mutex. A held list() blocks its thread, so release() has to come from another one. The
 * public maps are read without that mutex and should be set before a listing can run.
 */
#pragma once
// An in-memory provider for the pane view's tests: folders with their listings, folders
// whose listing fails with a text, and a listing that waits until it is let go (a pane
// that stays busy).

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "file-transfer/FileProvider.h"

namespace panetest {

using corvanthel::file_transfer::FileEntry;

inline FileEntry entry(const std::string& folder, const std::string& name, bool isDirectory,
                       std::uint64_t size = 0, std::int64_t modified = 0) {
  FileEntry e;
  e.name = name;
  // The root is special-cased to avoid a double slash: "/" and "a" give "/a", while "/srv" and "a"
  // give "/srv/a".
  e.path = (folder == "/" ? "" : folder) + "/" + name;
  e.isDirectory = isDirectory;
  e.size = size;
  // Zero means no date, so the epoch itself cannot be given as a time.
  if (modified) e.modified = corvanthel::file_transfer::Timestamp(std::chrono::seconds(modified));
  return e;
}

class FakeProvider : public corvanthel::file_transfer::FileProvider {
 public:
  explicit FakeProvider(std::string home = "/") : home_(std::move(home)) {}

  // Keyed by full folder path. An empty vector is an empty folder; a missing key makes list()
  // fail.
  std::map<std::string, std::vector<FileEntry>> folders;
  std::map<std::string, std::string> failures;  // folder -> the text of its failure
  corvanthel::file_transfer::ProviderCapabilities caps;

  // Listings of `folder` wait until release() is called.
  void hold(std::string folder) {
    std::lock_guard lock(mutex_);
    held_.insert(std::move(folder));
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.clear();
    }
    // Wakes every waiting listing, as several may be blocked on different folders, and does so
    // after unlocking so that they can take the mutex at once.
    released_.notify_all();
  }

  std::string label() const override { return "Test server"; }
  std::string origin() const override { return "fake"; }
  corvanthel::file_transfer::ProviderResult<std::string> homePath() override { return home_; }
  corvanthel::file_transfer::ProviderCapabilities capabilities() const override { return caps; }

  corvanthel::file_transfer::ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override {
    {
      std::unique_lock lock(mutex_);
      // The condition is rechecked on each wake-up, and a folder that is not held passes without
      // waiting.
      released_.wait(lock, [&] { return !held_.contains(folder); });
    }
    // Looked up after the wait and before folders, so a held folder can still fail once released,
    // and a failure wins over a listing for the same path.
    if (const auto failure = failures.find(folder); failure != failures.end()) {
      return corvanthel::file_transfer::providerFailure(
          corvanthel::file_transfer::FileProviderError::message(failure->second));
    }
    const auto found = folders.find(folder);
    if (found == folders.end()) {
      return corvanthel::file_transfer::providerFailure(
          corvanthel::file_transfer::FileProviderError::message("No such folder."));
    }
    return found->second;
  }

  corvanthel::file_transfer::ProviderStatus createDirectory(const std::string&) override {
    return unsupported();
  }
  corvanthel::file_transfer::ProviderStatus deleteEntry(const FileEntry&) override { return unsupported(); }
  corvanthel::file_transfer::ProviderStatus rename(const std::string&, const std::string&) override {
    return unsupported();
  }
  corvanthel::file_transfer::ProviderStatus setPermissions(const std::string&, std::uint16_t) override {
    return unsupported();
  }
  corvanthel::file_transfer::ProviderResult<bool> exists(const std::string& path) override {
    // Knows only the keys of folders: a file that appears inside a listing is reported as absent.
    return folders.contains(path);
  }
  corvanthel::file_transfer::ProviderStatus read(const std::string&, std::uint64_t,
                                    const corvanthel::file_transfer::ChunkConsumer&,
                                    const corvanthel::file_transfer::CancellationToken&) override {
    return unsupported();
  }
  corvanthel::file_transfer::ProviderStatus write(const std::string&, std::uint64_t,
                                     const corvanthel::file_transfer::ChunkProducer&,
                                     const corvanthel::file_transfer::CancellationToken&) override {
    return unsupported();
  }
  std::optional<std::uint64_t> fileSize(const std::string&) override { return std::nullopt; }

 private:
  // The shared refusal of each operation that would change, read or write something.
  static corvanthel::file_transfer::ProviderStatus unsupported() {
    return corvanthel::file_transfer::providerFailure(corvanthel::file_transfer::FileProviderError::unsupported());
  }

  std::string home_;
  std::mutex mutex_;
  std::condition_variable released_;
  // Folders whose listings must wait; guarded by mutex_.
  std::set<std::string> held_;
};

}  // namespace panetest
