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

using filetransfer::FileEntry;

inline FileEntry entry(const std::string& folder, const std::string& name, bool isDirectory,
                       std::uint64_t size = 0, std::int64_t modified = 0) {
  FileEntry e;
  e.name = name;
  e.path = (folder == "/" ? "" : folder) + "/" + name;
  e.isDirectory = isDirectory;
  e.size = size;
  if (modified) e.modified = filetransfer::Timestamp(std::chrono::seconds(modified));
  return e;
}

class FakeProvider : public filetransfer::FileProvider {
 public:
  explicit FakeProvider(std::string home = "/") : home_(std::move(home)) {}

  std::map<std::string, std::vector<FileEntry>> folders;
  std::map<std::string, std::string> failures;  // folder -> the text of its failure
  filetransfer::ProviderCapabilities caps;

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
    released_.notify_all();
  }

  std::string label() const override { return "Test server"; }
  std::string origin() const override { return "fake"; }
  filetransfer::ProviderResult<std::string> homePath() override { return home_; }
  filetransfer::ProviderCapabilities capabilities() const override { return caps; }

  filetransfer::ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override {
    {
      std::unique_lock lock(mutex_);
      released_.wait(lock, [&] { return !held_.contains(folder); });
    }
    if (const auto failure = failures.find(folder); failure != failures.end()) {
      return filetransfer::providerFailure(
          filetransfer::FileProviderError::message(failure->second));
    }
    const auto found = folders.find(folder);
    if (found == folders.end()) {
      return filetransfer::providerFailure(
          filetransfer::FileProviderError::message("No such folder."));
    }
    return found->second;
  }

  filetransfer::ProviderStatus createDirectory(const std::string&) override {
    return unsupported();
  }
  filetransfer::ProviderStatus deleteEntry(const FileEntry&) override { return unsupported(); }
  filetransfer::ProviderStatus rename(const std::string&, const std::string&) override {
    return unsupported();
  }
  filetransfer::ProviderStatus setPermissions(const std::string&, std::uint16_t) override {
    return unsupported();
  }
  filetransfer::ProviderResult<bool> exists(const std::string& path) override {
    return folders.contains(path);
  }
  filetransfer::ProviderStatus read(const std::string&, std::uint64_t,
                                    const filetransfer::ChunkConsumer&,
                                    const filetransfer::CancellationToken&) override {
    return unsupported();
  }
  filetransfer::ProviderStatus write(const std::string&, std::uint64_t,
                                     const filetransfer::ChunkProducer&,
                                     const filetransfer::CancellationToken&) override {
    return unsupported();
  }
  std::optional<std::uint64_t> fileSize(const std::string&) override { return std::nullopt; }

 private:
  static filetransfer::ProviderStatus unsupported() {
    return filetransfer::providerFailure(filetransfer::FileProviderError::unsupported());
  }

  std::string home_;
  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> held_;
};

}  // namespace panetest
