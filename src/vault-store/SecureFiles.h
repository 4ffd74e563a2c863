#pragma once
// The vault's files on disk: a private folder (0700), private files (0600), and the
// atomic replacement of a file (temporary file in the same folder, flush, rename).

#include "vault-store/Statement.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace corvanthel::vault_store {

// Creates the folder (and any missing parents) and makes it 0700. The path must be
// absolute; a symbolic link or a file in the folder's place is refused.
Status makePrivateFolder(const std::filesystem::path& folder);

// Creates a missing database file empty with mode 0600; an existing one is set to 0600
// and must not be empty (an empty file would silently become a new vault).
Status prepareDatabaseFile(const std::filesystem::path& path);

// Writes the bytes to a 0600 temporary file beside the target, flushes it to disk and
// renames it over the target, so readers see the old or the new file, never a mixture.
Status writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

base::Result<std::string, StoreError> readWholeFile(const std::filesystem::path& path);

// Removes the file when it exists; false when there was none.
base::Result<bool, StoreError> removeIfPresent(const std::filesystem::path& path);

}  // namespace corvanthel::vault_store
