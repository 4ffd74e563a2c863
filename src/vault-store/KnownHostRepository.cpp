/*
 * Serves known-host rows by running each operation inside one access of the database queue, mostly
 * through the shared record functions. Only lookup has a query of its own, since it searches by
 * host name, port and key type instead of id. The clock is read before the write access opens, to
 * date a first sighting on save and the tombstone on remove.
 */
#include "vault-store/KnownHostRepository.h"

#include "vault-store/RecordStore.h"

namespace corvanthel::vault_store {

base::Result<std::optional<KnownHostRecord>, StoreError> KnownHostRepository::lookup(
    const std::string& hostname, std::int64_t port, const std::string& keyType) const {
  return dbQueue_->read([&](Connection& c) -> base::Result<std::optional<KnownHostRecord>, StoreError> {
    auto query = c.prepare("SELECT * FROM known_host\nWHERE hostname = ? AND port = ? AND key_type = ?");
    if (!query) return base::fail(query.error());
    (*query)->bindText(1, hostname);
    (*query)->bindInteger(2, port);
    (*query)->bindText(3, keyType);
    auto rows = readRecords<KnownHostRecord>(**query);
    if (!rows) return base::fail(rows.error());
    if (rows->empty()) return std::optional<KnownHostRecord>();
    return std::optional<KnownHostRecord>(std::move(rows->front()));
  });
}

// Taken by value so that firstSeen can be filled in and the caller gets back the record as it was
// written.
base::Result<KnownHostRecord, StoreError> KnownHostRepository::save(KnownHostRecord record) const {
  if (record.firstSeen.empty()) record.firstSeen = nowText(clock_);
  auto done = dbQueue_->write([&](Connection& c) { return insertRecord(c, record); });
  if (!done) return base::fail(done.error());
  return record;
}

// Unlike save, this does not fill an empty firstSeen, which would overwrite the stored one.
Status KnownHostRepository::update(const KnownHostRecord& record) const {
  return dbQueue_->write([&](Connection& c) { return updateRecord(c, record); });
}

base::Result<std::optional<KnownHostRecord>, StoreError> KnownHostRepository::find(
    const std::string& id) const {
  return dbQueue_->read([&](Connection& c) { return findRecord<KnownHostRecord>(c, id); });
}

// The rows come in no promised order, and one row that does not decode fails the whole list.
base::Result<std::vector<KnownHostRecord>, StoreError> KnownHostRepository::all() const {
  return dbQueue_->read([](Connection& c) { return allRecords<KnownHostRecord>(c); });
}

Status KnownHostRepository::remove(const std::string& id) const {
  const std::string now = nowText(clock_);
  return dbQueue_->write([&](Connection& c) -> Status {
    // A failed delete returns here, so no tombstone is written for a row that may still exist.
    if (auto deleted = deleteRecord<KnownHostRecord>(c, id); !deleted) return deleted;
    return writeTombstone(c, KnownHostRecord::tableName, id, now);
  });
}

}  // namespace corvanthel::vault_store
