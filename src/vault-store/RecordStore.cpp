/*
 * Builds the SQL texts for whole records and binds values to them by position. The record
 * templates pair a text from here with writeRow, and both sides must agree on whether the id is
 * bound in its listed place or last. Nothing here begins or commits a transaction, so the caller
 * decides which writes belong together.
 */
#include "vault-store/RecordStore.h"

namespace corvanthel::vault_store {
namespace sql {
namespace {

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

// Columns id and name of a table t give INSERT INTO "t" ("id", "name") VALUES (?, ?).
std::string insertInto(std::string_view table, std::span<const std::string_view> columns) {
  std::string names;
  std::string marks;
  for (const auto column : columns) {
    if (!names.empty()) {
      names += ", ";
      marks += ", ";
    }
    names += quoted(column);
    marks += "?";
  }
  return "INSERT INTO " + quoted(table) + " (" + names + ") VALUES (" + marks + ")";
}

std::string updateById(std::string_view table, std::span<const std::string_view> columns) {
  std::string sets;
  for (const auto column : columns) {
    // The id is left out of SET and matched in WHERE, which makes its parameter the last one;
    // writeRow must therefore be called with idLast for this text.
    if (column == "id") continue;
    if (!sets.empty()) sets += ", ";
    sets += quoted(column) + " = ?";
  }
  return "UPDATE " + quoted(table) + " SET " + sets + " WHERE \"id\" = ?";
}

std::string selectAll(std::string_view table) { return "SELECT * FROM " + quoted(table); }

std::string selectById(std::string_view table) {
  return "SELECT * FROM " + quoted(table) + " WHERE \"id\" = ?";
}

std::string deleteById(std::string_view table) {
  return "DELETE FROM " + quoted(table) + " WHERE \"id\" = ?";
}

}  // namespace sql

Status writeRow(Connection& c, const std::string& statement,
                std::span<const std::string_view> columns, std::span<const SqlValue> values,
                bool idLast) {
  auto query = c.prepare(statement);
  if (!query) return base::fail(query.error());
  int position = 1;
  const SqlValue* id = nullptr;
  // Columns and values run in parallel. For id, a, b with idLast, a is bound at 1, b at 2 and id
  // at 3 after the loop; without idLast they take 1, 2, 3 as listed.
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (idLast && columns[i] == "id") {
      id = &values[i];
      continue;
    }
    if (auto bound = (*query)->bind(position++, values[i]); !bound) return bound;
  }
  if (id != nullptr) {
    if (auto bound = (*query)->bind(position, *id); !bound) return bound;
  }
  return (*query)->run();
}

// Uses the caller's connection, so a delete and its tombstone can share one write access.
Status writeTombstone(Connection& c, std::string_view entity, std::string_view id,
                      std::string_view deletedAt) {
  auto query = c.prepare("INSERT OR REPLACE INTO tombstone (entity, id, deleted_at)\nVALUES (?, ?, ?)");
  if (!query) return base::fail(query.error());
  if (auto bound = (*query)->bindText(1, entity); !bound) return bound;
  if (auto bound = (*query)->bindText(2, id); !bound) return bound;
  if (auto bound = (*query)->bindText(3, deletedAt); !bound) return bound;
  return (*query)->run();
}

}  // namespace corvanthel::vault_store
