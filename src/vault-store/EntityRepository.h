#pragma once
// The one way rows of the six entity tables are created, changed, listed and deleted:
// timestamps stamped from the database's clock, and a tombstone left by every delete.
// Each call is one access of the database queue and blocks until it has run.

#include "vault-store/Clock.h"
#include "vault-store/DatabaseQueue.h"
#include "vault-store/RecordStore.h"

#include <optional>
#include <string>
#include <vector>

namespace corvanthel::vault_store {

template <VaultEntityRecord T>
class EntityRepository {
 public:
  EntityRepository(DatabaseQueue& queue, Clock clock) : dbQueue_(&queue), clock_(std::move(clock)) {}

  // Stores the record with both timestamps set to now; an existing id fails
  // (uniqueViolation) and leaves the stored row as it was.
  base::Result<T, StoreError> insert(T record) const {
    const std::string now = nowText(clock_);
    record.createdAt = now;
    record.updatedAt = now;
    auto done = dbQueue_->write([&](Connection& c) { return insertRecord(c, record); });
    if (!done) return base::fail(done.error());
    return record;
  }

  // Stores every field with updatedAt set to now (createdAt as the caller gives it);
  // recordNotFound when no row has the id.
  base::Result<T, StoreError> update(T record) const {
    record.updatedAt = nowText(clock_);
    auto done = dbQueue_->write([&](Connection& c) { return updateRecord(c, record); });
    if (!done) return base::fail(done.error());
    return record;
  }

  base::Result<std::optional<T>, StoreError> find(const std::string& id) const {
    return dbQueue_->read([&](Connection& c) { return findRecord<T>(c, id); });
  }

  // Every row, in no particular order.
  base::Result<std::vector<T>, StoreError> all() const {
    return dbQueue_->read([](Connection& c) { return allRecords<T>(c); });
  }

  // Deletes the row (present or not) and writes its tombstone in the same transaction.
  // Rows the schema's cascades remove get no tombstone.
  Status remove(const std::string& id) const {
    const std::string now = nowText(clock_);
    return dbQueue_->write([&](Connection& c) -> Status {
      if (auto deleted = deleteRecord<T>(c, id); !deleted) return deleted;
      return writeTombstone(c, T::tableName, id, now);
    });
  }

 private:
  DatabaseQueue* dbQueue_;
  Clock clock_;
};

class TombstoneRepository {
 public:
  explicit TombstoneRepository(DatabaseQueue& queue) : dbQueue_(&queue) {}

  base::Result<std::vector<TombstoneRecord>, StoreError> all() const {
    return dbQueue_->read([](Connection& c) { return allRecords<TombstoneRecord>(c); });
  }

 private:
  DatabaseQueue* dbQueue_;
};

}  // namespace corvanthel::vault_store
