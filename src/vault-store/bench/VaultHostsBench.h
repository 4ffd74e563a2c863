#pragma once
// What the two host benchmarks share: a vault database in a temporary folder, the
// 10,000 host records, and a bare SQLCipher connection to the same file.

#include "vault-store/VaultDatabase.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <vector>

namespace hostbench {

inline constexpr int hostCount = 10000;
inline constexpr int runs = 7;

std::vector<corvanthel::vault_store::HostRecord> makeHosts();

// A folder removed when the object goes away.
class Folder {
 public:
  Folder();
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An open vault at path holding only the vault "V1".
std::shared_ptr<corvanthel::vault_store::VaultDatabase> openVault(const std::filesystem::path& path,
                                                     const corvanthel::vault_core::SecureBytes& key);

// A plain sqlite3 handle keyed with the same raw key; the reference side.
sqlite3* openBare(const std::filesystem::path& path, const corvanthel::vault_core::SecureBytes& key);

// Ends the program with a message when a step of the benchmark fails.
void require(bool ok, const char* what);

}  // namespace hostbench
