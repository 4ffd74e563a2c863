#pragma once
// The application's support folder: $XDG_DATA_HOME/Corvanthel (usually
// ~/.local/share/Corvanthel). It holds the key slot, the vault database and the
// backups, and only its owner may enter it.

#include "base/Result.h"

#include <filesystem>
#include <string>

namespace platform {

// The folder's path; nothing is created here.
std::filesystem::path defaultSupportDirectory();

struct SupportDirectoryError {
  std::filesystem::path path;
  std::string reason;
  std::string message() const;
};

// Creates the folder (and missing parents) with mode 0700, or narrows the mode of an
// existing folder to 0700.
base::Status<SupportDirectoryError> ensurePrivateDirectory(const std::filesystem::path& path);

}  // namespace platform
