#pragma once
// The vault's trusted server keys and pinned FTPS certificates: one row per
// (host name, port, key type). Host names compare byte for byte, case-sensitively.

#include "vault-store/Clock.h"
#include "vault-store/DatabaseQueue.h"
#include "vault-store/VaultRecords.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanthel::vault_store {

class KnownHostRepository {
 public:
  KnownHostRepository(DatabaseQueue& queue, Clock clock)
      : dbQueue_(&queue), clock_(std::move(clock)) {}

  // The stored key for exactly this host, port and key type, or nothing.
  base::Result<std::optional<KnownHostRecord>, StoreError> lookup(const std::string& hostname,
                                                                  std::int64_t port,
                                                                  const std::string& keyType) const;

  // Inserts the record, filling an empty firstSeen with now; a second key for the same
  // host, port and key type (or a used id) fails with uniqueViolation.
  base::Result<KnownHostRecord, StoreError> save(KnownHostRecord record) const;
  // Sets every column but id, first_seen included as given; recordNotFound when the id
  // is not stored, uniqueViolation when the triple belongs to another row.
  Status update(const KnownHostRecord& record) const;

  base::Result<std::optional<KnownHostRecord>, StoreError> find(const std::string& id) const;
  base::Result<std::vector<KnownHostRecord>, StoreError> all() const;
  // Forgets the row (present or not) and leaves a "known_host" tombstone.
  Status remove(const std::string& id) const;

 private:
  DatabaseQueue* dbQueue_;
  Clock clock_;
};

}  // namespace corvanthel::vault_store
