#pragma once
// The application's support folder: $XDG_DATA_HOME/Corvanthel (usually
// ~/.local/share/Corvanthel). It holds the key slot, the vault database and the
// backups, and only its owner may enter it.

#include <filesystem>

namespace corvanthel::platform {

// The folder's path; nothing is created here (the vault store creates it, 0700).
std::filesystem::path defaultSupportDirectory();

}  // namespace corvanthel::platform
