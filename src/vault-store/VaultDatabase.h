#pragma once
// The open vault database: a SQLCipher connection keyed with the raw master key, proven,
// migrated to the current schema, and reached only through its serial queue. Held by
// whoever unlocked the vault; dropping the last reference closes the connection.

#include "vault-core/SecureBytes.h"
#include "vault-store/Clock.h"
#include "vault-store/DatabaseQueue.h"
#include "vault-store/EntityRepository.h"
#include "vault-store/KeyValueRepository.h"
#include "vault-store/KnownHostRepository.h"

#include <filesystem>
#include <memory>
#include <type_traits>

namespace corvanthel::vault_store {

inline constexpr std::string_view version = "0.0.0-m0";

class VaultDatabase {
 public:
  // Opens (creating a missing file, mode 0600) and migrates the database. Fails with
  // notADatabase when the key does not open the file or the file is damaged; an existing
  // file is never replaced or erased.
  static base::Result<std::shared_ptr<VaultDatabase>, StoreError> open(
      const std::filesystem::path& path, const vault_core::SecureBytes& masterKey, Clock clock);

  DatabaseQueue& dbQueue() const { return *dbQueue_; }
  const Clock& clock() const { return clock_; }

  // The repository of one record table: EntityRepository<T> for the six entity records,
  // KnownHostRepository for KnownHostRecord.
  template <class T>
  auto repository() const {
    if constexpr (std::is_same_v<T, KnownHostRecord>) {
      return KnownHostRepository(*dbQueue_, clock_);
    } else {
      return EntityRepository<T>(*dbQueue_, clock_);
    }
  }
  KnownHostRepository knownHosts() const { return repository<KnownHostRecord>(); }
  TombstoneRepository tombstones() const { return TombstoneRepository(*dbQueue_); }
  KeyValueRepository settings() const { return {*dbQueue_, KeyValueTable::appSetting}; }
  KeyValueRepository meta() const { return {*dbQueue_, KeyValueTable::meta}; }

  VaultDatabase(std::unique_ptr<DatabaseQueue> queue, Clock clock)
      : dbQueue_(std::move(queue)), clock_(std::move(clock)) {}

 private:
  std::unique_ptr<DatabaseQueue> dbQueue_;
  Clock clock_;
};

// Every record of one table in storage order, or why the table could not be read.
template <class T>
base::Result<std::vector<T>, StoreError> readAll(const VaultDatabase& database) {
  return database.repository<T>().all();
}

// The key text SQLCipher takes for a raw 32-byte key: x'<64 lowercase hex digits>',
// built in guarded memory.
vault_core::SecureBytes rawKeyText(const vault_core::SecureBytes& masterKey);

}  // namespace corvanthel::vault_store
