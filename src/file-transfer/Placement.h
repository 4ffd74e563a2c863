#pragma once
// Where a copy or move would land against its own source: the one check every copy and
// move passes (a file's job when it runs, a folder when it is planned, empty or not)
// before anything is written or removed. An entry onto itself, or a folder into its own
// tree, is refused whatever the spelling of the paths: the stores tell whether two paths
// reach one place (a link to a folder on the way, "." or ".." in the path), the texts alone
// never decide that two paths differ.

#include <optional>
#include <string>

#include "file-transfer/FileProvider.h"

namespace corvanthel::file_transfer {

enum class Placement { elsewhere, ontoItself, intoItself };

// From the texts of the paths alone, with no question to a store; `elsewhere` here still
// needs placementOf.
Placement placementByText(const FileProvider& source, const std::string& sourcePath,
                          bool isFolder, const FileProvider& dest, const std::string& target);

// As the stores resolve the paths. `targetExists` is the destination's answer for the
// target, which the caller has asked already. Asks the stores: call it on a worker.
ProviderResult<Placement> placementOf(FileProvider& source, const std::string& sourcePath,
                                      bool isFolder, FileProvider& dest,
                                      const std::string& target, bool targetExists);

// The refusal of an entry that is not `elsewhere`: "“name” can't be moved onto itself."
FileProviderError placementRefusal(Placement placement, const std::string& sourcePath, bool move);

}  // namespace corvanthel::file_transfer
