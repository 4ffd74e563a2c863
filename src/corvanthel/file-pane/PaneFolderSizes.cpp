// The sizes of the folder rows, calculated on workers a few at a time.
#include "corvanthel/file-pane/FolderSizes.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/shell/BackgroundWork.h"

namespace corvanthel::file_pane {

using file_transfer::FileEntry;
using file_transfer::ProviderResult;

// Folders that begin turns down, with a size known or pending, are passed over, so asking twice
// costs nothing. One signal covers the whole batch.
void PaneModel::calculateFolderSizes(const Entries& entries) {
  if (!provider_) return;
  bool changed = false;
  for (const FileEntry& entry : entries) {
    if (!entry.isDirectory) continue;
    if (sizes_->begin(entry.path)) changed = true;
  }
  if (changed) emit folderSizesChanged();
  startWaitingFolderSizes();
}

void PaneModel::startWaitingFolderSizes() {
  // Each pass takes one request off the queue and records it as running, so the loop ends at the
  // limit or with the queue empty.
  while (auto start = sizes_->nextToStart(kConcurrentFolderSizes)) {
    // The worker holds its own provider, path and token, because the pane may move elsewhere
    // meanwhile. The reply carries the folder and generation of the request for comparison.
    corvanthel::shell::runInBackground(
        pool(), replies_,
        [provider = provider_, path = start->path, token = start->token]() {
          return provider->folderSize(path, token);
        },
        [this, folder = path_, path = start->path,
         generation = start->generation](ProviderResult<std::uint64_t> result) {
          applyFolderSizeResult(folder, path, generation, std::move(result));
        });
  }
}

void PaneModel::applyFolderSizeResult(const std::string& requestFolder,
                                      const std::string& entryPath, std::uint64_t generation,
                                      ProviderResult<std::uint64_t> result) {
  // An answer for a folder since left, cancelled or asked for anew is dropped before it can touch
  // the states.
  if (path_ != requestFolder || !sizes_->isCurrent(entryPath, generation) ||
      !sizes_->hasTask(entryPath)) {
    return;
  }
  // A failure erases the state, so the folder can be asked for again.
  sizes_->finish(entryPath, result ? std::optional<std::uint64_t>(*result) : std::nullopt);
  emit folderSizesChanged();
  if (result && !isApplyingViewPrefs_) updateVisibleEntries();
  startWaitingFolderSizes();
}

void PaneModel::cancelFolderSizes(const Entries& entries) {
  bool changed = false;
  for (const FileEntry& entry : entries) {
    if (entry.isDirectory && sizes_->cancel(entry.path)) changed = true;
  }
  if (changed) emit folderSizesChanged();
  // Cancelling a running calculation frees a place for a waiting one.
  startWaitingFolderSizes();
}

}  // namespace corvanthel::file_pane
