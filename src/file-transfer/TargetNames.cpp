/*
 * Builds a second name beside an existing target by putting a number before the last extension,
 * then counts up until the destination reports a candidate as absent.
 */
#include "file-transfer/TargetNames.h"

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

std::string keepBothPath(const std::string& path, int n) {
  const std::string name = lastPathComponent(path);
  const std::size_t dot = name.rfind('.');
  // A leading dot does not start an extension: .profile becomes .profile (1), while a.tar.gz
  // becomes a.tar (1).gz.
  const bool hasExtension = dot != std::string::npos && dot != 0;
  const std::string base = hasExtension ? name.substr(0, dot) : name;
  const std::string suffix = hasExtension ? name.substr(dot) : std::string();
  return joinPath(parentPath(path), base + " (" + std::to_string(n) + ")" + suffix);
}

ProviderResult<std::string> freeKeepBothPath(const std::string& path, FileProvider& dest) {
  for (int n = 1; n < 10000; ++n) {
    std::string candidate = keepBothPath(path, n);
    auto taken = dest.exists(candidate);
    // An unanswered check ends the search, so an error never passes for a free name.
    if (!taken) return providerFailure(taken.error());
    if (!*taken) return candidate;
  }
  return providerFailure(FileProviderError::message("No free name is left for a second copy of " +
                                                    quotedName(path) + "."));
}

}  // namespace corvanthel::file_transfer
