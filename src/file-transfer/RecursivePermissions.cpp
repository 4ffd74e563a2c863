/*
 * Walks a folder tree depth first through a provider, setting one mode on each entry and
 * collecting the paths that failed. One walk object carries the mode, the cancel token and the
 * running result through the recursion.
 */
#include "file-transfer/RecursivePermissions.h"

namespace corvanthel::file_transfer {

namespace {

struct Walk {
  FileProvider& provider;
  std::uint16_t mode;
  const CancellationToken& cancel;
  const ChmodProgress& onProgress;
  ChmodResult result;

  void told() {
    if (onProgress)
      onProgress(result.changed + static_cast<std::int64_t>(result.failedPaths.size()));
  }

  void change(const std::string& path) {
    if (provider.setPermissions(path, mode))
      ++result.changed;
    else
      result.failedPaths.push_back(path);
    told();
  }

  void folder(const std::string& dir) {
    if (cancel.isCancelled()) return;
    auto listed = provider.list(dir);
    if (!listed) {
      // Not reported at once; the next progress call includes it. A folder whose change failed as
      // well is listed twice.
      result.failedPaths.push_back(dir);
      return;
    }
    for (const auto& entry : *listed) {
      if (cancel.isCancelled()) return;
      if (entry.isSymlink) continue;
      // The mode is set before the folder is listed, so a mode that grants access already applies
      // to the listing.
      change(entry.path);
      if (entry.isDirectory) folder(entry.path);
    }
  }
};

}  // namespace

ChmodResult applyPermissionsRecursively(FileProvider& provider, const std::string& path,
                                        std::uint16_t mode, const CancellationToken& cancel,
                                        const ChmodProgress& onProgress) {
  Walk walk{provider, mode, cancel, onProgress, {}};
  walk.change(path);
  walk.folder(path);
  // A member is not moved implicitly on return; without the move the failed paths would be copied.
  return std::move(walk.result);
}

}  // namespace corvanthel::file_transfer
