#pragma once
// The vault on disk: "keyslot.json" (the master key wrapped under the master password)
// and "vault.db" (the database) in one private folder. Creates, unlocks, re-keys and
// erases the pair; keeps no state between calls and blocks its thread (every unlock
// runs at least one Argon2id derivation).

#include "vault-core/KeyslotFile.h"
#include "vault-core/SecureBytes.h"
#include "vault-store/VaultDatabase.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace corvanthel::vault_store::VaultAccount {

using Database = std::shared_ptr<VaultDatabase>;

std::filesystem::path keyslotURL(const std::filesystem::path& directory);
std::filesystem::path databaseURL(const std::filesystem::path& directory);

// True when "keyslot.json" exists; the database file is not looked at.
bool exists(const std::filesystem::path& directory);
// True when a "vault.db" is there without its "keyslot.json": another vault, which no new
// key slot opens (a create refuses it and never touches it).
bool holdsDatabaseWithoutKeyslot(const std::filesystem::path& directory);

// A new vault: the folder (0700), a new key slot and a new database with its install id.
// With calibrate the Argon2id memory is measured on this machine and memKiB is ignored.
// All or nothing: on failure neither a key slot nor a database made here is left (a
// database file that was there before is never touched).
base::Result<Database, StoreError> create(std::string_view passphrase,
                                          const std::filesystem::path& directory,
                                          std::int64_t memKiB, bool calibrate);

// The open database, or nothing when the passphrase does not open the key slot.
// A missing "vault.db" beside the key slot is databaseMissing, never a new empty vault.
base::Result<std::optional<Database>, StoreError> unlock(std::string_view passphrase,
                                                         const std::filesystem::path& directory);
base::Result<std::optional<vault_core::SecureBytes>, StoreError> unlockMasterKey(
    std::string_view passphrase, const std::filesystem::path& directory);

// The open database, or nothing on any failure (wrong key, missing or damaged file).
std::optional<Database> openWithMasterKey(const vault_core::SecureBytes& masterKey,
                                          const std::filesystem::path& directory);

// True when the key slot was rewritten; false when the old passphrase does not open the
// slot, or (rewrap) the master key does not open the database, and then the file is
// untouched. A rewrap proves its key on "vault.db" first, so the slot never comes to wrap
// a key that opens nothing here (a copy kept for an erased vault): a missing database is
// databaseMissing.
base::Result<bool, StoreError> changePassphrase(std::string_view oldPassphrase,
                                                std::string_view newPassphrase,
                                                const std::filesystem::path& directory,
                                                std::optional<std::int64_t> memKiB = std::nullopt);
base::Result<bool, StoreError> rewrap(const vault_core::SecureBytes& masterKey, std::string_view newPassphrase,
                                      const std::filesystem::path& directory,
                                      std::optional<std::int64_t> memKiB = std::nullopt);

// Removes "keyslot.json", "vault.db" and "vault.db-journal" in that order; the first
// removal that fails ends the reset and names the file. Nothing else is touched.
Status reset(const std::filesystem::path& directory);

// The document replaces the file atomically (0600), so a reader never sees a mixture
// and a failed write leaves the old document.
Status writeKeyslot(const vault_core::KeyslotFile& file, const std::filesystem::path& location);

}  // namespace corvanthel::vault_store::VaultAccount
