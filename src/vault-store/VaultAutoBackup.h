#pragma once
// One sealed backup of the whole vault per UTC day in a backups folder, of which the
// newest seven are kept. The files are the only record of which days are done.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/IsoTime.h"
#include "vault-store/VaultBackup.h"

namespace corvanthel::vault_store::VaultAutoBackup {

inline constexpr std::size_t keepCount = 7;

// "auto-" + the UTC day of the date + ".corvanthel", e.g. auto-2026-12-14.corvanthel.
std::string fileName(base::SystemTime date);

// Removes the oldest "auto-....corvanthel" files beyond the newest seven; other files are
// never touched. Failures are ignored.
void rotate(const std::filesystem::path& folder);

// Writes the day's backup unless the folder already has one (then nothing: no export,
// no write, no rotation). `date` is the run's moment (the caller's clock). The file
// written, or nothing when the day was done already.
vault_store::VaultBackup::Result<std::optional<std::filesystem::path>> run(vault_store::VaultDatabase& db,
                                                              std::string_view passphrase,
                                                              const std::filesystem::path& folder,
                                                              base::SystemTime date,
                                                              std::int64_t memKiB);

}  // namespace corvanthel::vault_store::VaultAutoBackup
