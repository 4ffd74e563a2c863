#pragma once
// Reading and writing whole records by primary key on a connection, inside an access of
// the database queue. The repositories build on these; so do moves and imports that
// write many rows in one transaction.

#include "vault-store/Connection.h"
#include "vault-store/VaultRecords.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::vault_store {

namespace sql {
// Statement texts for a table and its columns in key order (identifiers double-quoted).
std::string insertInto(std::string_view table, std::span<const std::string_view> columns);
std::string updateById(std::string_view table, std::span<const std::string_view> columns);
std::string selectAll(std::string_view table);
std::string selectById(std::string_view table);
std::string deleteById(std::string_view table);
}  // namespace sql

// Runs a prepared statement over a record's values in key order; for an update the `id`
// goes last.
Status writeRow(Connection& c, const std::string& statement,
                std::span<const std::string_view> columns, std::span<const SqlValue> values,
                bool idLast);

// Every row a prepared query yields, decoded as T; the first row that fails fails all.
template <StoredRecord T>
base::Result<std::vector<T>, StoreError> readRecords(Statement& query) {
  const std::vector<int> columns = mapColumns(query, T::columnNames);
  std::vector<T> records;
  for (;;) {
    auto more = query.step();
    if (!more) return base::fail(more.error());
    if (!*more) return records;
    RowReader reader(query, columns, T::columnNames, T::tableName);
    auto record = T::fromRow(reader);
    if (!record) return base::fail(record.error());
    records.push_back(std::move(*record));
  }
}

// An INSERT of every column; a clash on a key fails with uniqueViolation.
template <StoredRecord T>
Status insertRecord(Connection& c, const T& record) {
  static const std::string statement = sql::insertInto(T::tableName, T::columnNames);
  return writeRow(c, statement, T::columnNames, record.columnValues(), false);
}

// An UPDATE of every column but `id`; recordNotFound when no row has the record's id.
template <StoredRecord T>
Status updateRecord(Connection& c, const T& record) {
  static const std::string statement = sql::updateById(T::tableName, T::columnNames);
  if (auto done = writeRow(c, statement, T::columnNames, record.columnValues(), true); !done)
    return done;
  if (c.changes() == 0) {
    return base::fail(StoreError{StoreErrorKind::recordNotFound,
                                 std::string(T::tableName) + " id " + record.id});
  }
  return base::Done{};
}

// Removes the row of the id, whether or not one exists.
template <StoredRecord T>
Status deleteRecord(Connection& c, std::string_view id) {
  static const std::string statement = sql::deleteById(T::tableName);
  auto query = c.prepare(statement);
  if (!query) return base::fail(query.error());
  if (auto bound = (*query)->bindText(1, id); !bound) return bound;
  return (*query)->run();
}

template <StoredRecord T>
base::Result<std::optional<T>, StoreError> findRecord(Connection& c, std::string_view id) {
  static const std::string statement = sql::selectById(T::tableName);
  auto query = c.prepare(statement);
  if (!query) return base::fail(query.error());
  if (auto bound = (*query)->bindText(1, id); !bound) return base::fail(bound.error());
  auto found = readRecords<T>(**query);
  if (!found) return base::fail(found.error());
  if (found->empty()) return std::optional<T>();
  return std::optional<T>(std::move(found->front()));
}

template <StoredRecord T>
base::Result<std::vector<T>, StoreError> allRecords(Connection& c) {
  static const std::string statement = sql::selectAll(T::tableName);
  auto query = c.prepare(statement);
  if (!query) return base::fail(query.error());
  return readRecords<T>(**query);
}

// "INSERT OR REPLACE INTO tombstone": at most one tombstone per (entity, id), holding the
// latest deletion time. Runs inside a write access.
Status writeTombstone(Connection& c, std::string_view entity, std::string_view id,
                      std::string_view deletedAt);

}  // namespace corvanthel::vault_store
