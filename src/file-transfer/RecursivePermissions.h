#pragma once
// One permission mode applied to a folder and everything below it, going on past
// single failures. Links are neither changed nor followed.

#include <functional>
#include <string>
#include <vector>

#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

struct ChmodResult {
  std::int64_t changed = 0;
  std::vector<std::string> failedPaths;  // in the order the failures happened
};

// How many paths the walk has handled so far (changed or failed), told after each.
using ChmodProgress = std::function<void(std::int64_t handled)>;

// Never fails; a cancel ends the walk with what was done so far.
ChmodResult applyPermissionsRecursively(FileProvider& provider, const std::string& path,
                                        std::uint16_t mode, const CancellationToken& cancel,
                                        const ChmodProgress& onProgress = {});

}  // namespace corvanthel::file_transfer
