/*
 * Makes at most one export a day and then thins the folder. The run prepares the folder, derives
 * the file name from the date, stops if that name exists, exports through VaultBackup, and rotates
 * only after a successful export. Naming and rotation share one prefix and extension, so the files
 * a run writes are the ones rotation counts.
 */
#include "vault-store/VaultAutoBackup.h"

#include "vault-store/SecureFiles.h"

#include <algorithm>
#include <system_error>
#include <vector>

namespace corvanthel::vault_store::VaultAutoBackup {

namespace {

constexpr std::string_view prefix = "auto-";
constexpr std::string_view extension = ".corvanthel";

// The part between prefix and extension is not checked, so auto-x.corvanthel counts too.
bool inRotation(const std::string& name) {
  return name.size() >= prefix.size() + extension.size() && name.starts_with(prefix) && name.ends_with(extension);
}

}  // namespace

std::string fileName(base::SystemTime date) {
  return std::string(prefix) + base::utcDay(date) + std::string(extension);
}

void rotate(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::string> names;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (inRotation(name)) names.push_back(name);
  }
  // A listing that broke off removes nothing.
  if (error) return;
  // The day is written year first in fixed width, so sorting by name puts the oldest day first.
  std::sort(names.begin(), names.end());
  if (names.size() <= keepCount) return;
  // With 9 names, i + 7 < 9 holds for 0 and 1, so the two oldest go. Adding instead of subtracting
  // keeps the unsigned arithmetic from wrapping.
  for (std::size_t i = 0; i + keepCount < names.size(); ++i) {
    std::filesystem::remove(folder / names[i], error);  // a failed removal does not stop the others
  }
}

vault_store::VaultBackup::Result<std::optional<std::filesystem::path>> run(vault_store::VaultDatabase& db,
                                                              std::string_view passphrase,
                                                              const std::filesystem::path& folder,
                                                              base::SystemTime date,
                                                              std::int64_t memKiB) {
  if (auto made = vault_store::makePrivateFolder(folder); !made) {
    return base::fail(vault_store::VaultBackup::BackupError{made.error()});
  }
  const std::filesystem::path file = folder / fileName(date);
  std::error_code error;
  const bool done = std::filesystem::exists(file, error);
  // A failed look also gives false, so the error is tested before the answer is used; otherwise it
  // would pass for a day without a backup.
  if (error) {
    return base::fail(vault_store::VaultBackup::BackupError{vault_store::StoreError{
        vault_store::StoreErrorKind::fileSystem, "cannot look for " + file.string() + ": " + error.message()}});
  }
  if (done) return std::optional<std::filesystem::path>();
  auto written = vault_store::VaultBackup::exportTo(db, file, passphrase, base::isoSeconds(date), vault_store::VaultBackup::deviceName(),
                                       std::nullopt, memKiB);
  // Returning here skips the rotation, so a failed export costs no older backup.
  if (!written) return base::fail(written.error());
  rotate(folder);
  return std::optional<std::filesystem::path>(file);
}

}  // namespace corvanthel::vault_store::VaultAutoBackup
