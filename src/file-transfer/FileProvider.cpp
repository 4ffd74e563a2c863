/*
 * Supplies the behaviour that providers share, built on their own list, read, write and exists.
 * Text helpers wrap the chunked calls, createNewFile asks exists before it writes, and isSameFile
 * compares origins and then identities. Folder sizes come in two forms: a recursive member that
 * lists one folder at a time, and a free function whose worker threads share a stack of folders.
 * Both skip symlinks and give an error instead of a partial total.
 */
#include "file-transfer/FileProvider.h"

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

bool ProviderCapabilities::supports(FileOperation operation) const {
  switch (operation) {
    case FileOperation::newFolder:
      return canCreateDirectory;
    case FileOperation::remove:
      return canDelete;
    // A move has to take the item away from its source, so it depends on deletion.
    case FileOperation::move:
      return canDelete;
    case FileOperation::copy:
      return true;
    case FileOperation::rename:
      return canRename;
    case FileOperation::setPermissions:
      return canSetPermissions;
  }
  // Reached only by a value outside the enum, as the switch handles each enumerator.
  return false;
}

ProviderResult<std::uint64_t> FileProvider::folderSize(const std::string& folder,
                                                       const CancellationToken& cancel) {
  if (cancel.isCancelled()) return providerFailure(Cancelled{});
  auto listed = list(folder);
  if (!listed) return providerFailure(listed.error());
  std::uint64_t total = 0;
  for (const auto& entry : *listed) {
    if (cancel.isCancelled()) return providerFailure(Cancelled{});
    // Following links could count a target twice or loop forever. A folder with a 10-byte file, a
    // link and a subfolder holding 5 bytes gives 15.
    if (entry.isSymlink) continue;
    if (entry.isDirectory) {
      auto inner = folderSize(entry.path, cancel);
      if (!inner) return inner;
      total += *inner;
    } else {
      total += entry.size;
    }
  }
  return total;
}

ProviderResult<std::string> FileProvider::readText(const std::string& path) {
  std::string bytes;
  // The bytes are gathered first and decoded once at the end, because a chunk may end in the
  // middle of a UTF-8 character.
  auto status = read(
      path, 0,
      [&](Bytes chunk) {
        bytes.append(chunk.begin(), chunk.end());
        return true;
      },
      CancellationToken::never());
  if (!status) return providerFailure(status.error());
  return decodeUTF8Text(bytes);
}

ProviderStatus FileProvider::writeText(const std::string& path, const std::string& contents) {
  bool handedOut = false;
  return write(
      path, 0,
      [&]() {
        // The first call hands out the whole text as one chunk and later calls report the end.
        // Empty contents still give one empty chunk first.
        if (handedOut) return ProducedChunk::end();
        handedOut = true;
        return ProducedChunk::data(Bytes(contents.begin(), contents.end()));
      },
      CancellationToken::never());
}

ProviderResult<std::string> FileProvider::fileIdentity(const std::string& path) {
  return normalizedPath(path);
}

ProviderResult<bool> isSameFile(FileProvider& first, const std::string& firstPath,
                                FileProvider& second, const std::string& secondPath) {
  // Equal paths on different origins are different files, so no identity is asked for in that
  // case.
  if (first.origin() != second.origin()) return false;
  auto one = first.fileIdentity(firstPath);
  if (!one) return providerFailure(one.error());
  auto other = second.fileIdentity(secondPath);
  if (!other) return providerFailure(other.error());
  return *one == *other;
}

FileProviderError alreadyExistsError(const std::string& path) {
  return FileProviderError::message(quotedName(path) + " already exists.");
}

ProviderStatus FileProvider::createNewFile(const std::string& path) {
  auto taken = exists(path);
  if (!taken) return providerFailure(taken.error());
  if (*taken) return providerFailure(alreadyExistsError(path));
  return writeText(path, std::string());
}

ProviderStatus FileProvider::replaceContents(const std::string& /*path*/,
                                             const ChunkProducer& /*nextChunk*/,
                                             const CancellationToken& /*cancel*/) {
  return providerFailure(FileProviderError::unsupported());
}

// "notes.txt" becomes ".notes.txt.saving-" and twelve random hex digits. The name has no folder
// part, so the caller must place it beside the original.
std::string siblingTempName(const std::string& name) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::random_device random;
  std::string tag;
  for (int i = 0; i < 12; ++i) tag += kDigits[random() % 16];
  return "." + name + ".saving-" + tag;
}

ProviderResult<std::uint64_t> concurrentFolderSize(const std::string& folder,
                                                   FileProvider& provider, int maxConcurrent,
                                                   const CancellationToken& cancel) {
  // Zero, negative numbers and one all give a single worker.
  const int limit = maxConcurrent >= 2 ? maxConcurrent : 1;
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> work{folder};  // taken from the end: depth first
  std::uint64_t total = 0;
  int inFlight = 0;
  std::optional<ProviderError> firstError;

  auto worker = [&] {
    std::unique_lock lock(mutex);
    for (;;) {
      // An empty stack is not the end while a listing is in flight, since that listing may still
      // add folders. Work is finished only when both are zero.
      changed.wait(lock, [&] { return firstError || !work.empty() || inFlight == 0; });
      if (firstError || (work.empty() && inFlight == 0)) {
        changed.notify_all();
        return;
      }
      std::string path = std::move(work.back());
      work.pop_back();
      ++inFlight;
      // The lock is released while listing, so that the workers overlap. The provider's list must
      // therefore bear calls from several threads at once.
      lock.unlock();
      std::optional<ProviderError> error;
      std::uint64_t sum = 0;
      std::vector<std::string> folders;
      if (cancel.isCancelled()) {
        error = ProviderError(Cancelled{});
      } else if (auto listed = provider.list(path); !listed) {
        error = listed.error();
      } else {
        for (const auto& e : *listed) {
          if (e.isSymlink) continue;
          if (e.isDirectory)
            folders.push_back(e.path);
          else
            sum += e.size;
        }
      }
      lock.lock();
      // The count drops and the subfolders are pushed under the same lock. Otherwise another
      // worker could see no work and nothing in flight, and leave too early.
      --inFlight;
      // The first error wins; other workers finish the listing they are in and then stop.
      if (error && !firstError) firstError = error;
      total += sum;
      for (auto& f : folders) work.push_back(std::move(f));
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < limit; ++i) workers.emplace_back(worker);
  for (auto& t : workers) t.join();
  // All workers have been joined, so the shared values are read without the lock.
  if (firstError) return providerFailure(*firstError);
  // Catches a cancel raised after the last folder was checked.
  if (cancel.isCancelled()) return providerFailure(Cancelled{});
  return total;
}

}  // namespace corvanthel::file_transfer
