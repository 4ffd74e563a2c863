/*
 * Reads, replaces and deletes single rows by key through the database queue, using SQL text picked
 * by the table the repository was built for. Each plain text operation makes one queue access and
 * prepares its statement inside it. The JSON operations are layers on these: reading parses after
 * the read access has ended, and writing encodes first, so an encoding failure never reaches the
 * queue.
 */
#include "vault-store/KeyValueRepository.h"

namespace corvanthel::vault_store {
namespace {

struct TableStatements {
  std::string select;
  std::string replace;
  std::string erase;
};

// A bound parameter cannot stand for a table name, so the name is joined into the text, while keys
// and values stay parameters.
TableStatements statementsFor(std::string_view table) {
  const std::string name(table);
  return {"SELECT value FROM " + name + " WHERE key = ?",
          "INSERT OR REPLACE INTO " + name + " (key, value) VALUES (?, ?)",
          "DELETE FROM " + name + " WHERE key = ?"};
}

const TableStatements& statements(KeyValueTable table) {
  static const TableStatements meta = statementsFor(tableText(KeyValueTable::meta));
  static const TableStatements appSetting = statementsFor(tableText(KeyValueTable::appSetting));
  return table == KeyValueTable::meta ? meta : appSetting;
}

}  // namespace

std::string_view tableText(KeyValueTable table) {
  switch (table) {
    case KeyValueTable::meta:
      return "meta";
    case KeyValueTable::appSetting:
      return "app_setting";
  }
  return "meta";
}

base::Result<std::optional<std::string>, StoreError> KeyValueRepository::get(
    const std::string& key) const {
  return dbQueue_->read([&](Connection& c) -> base::Result<std::optional<std::string>, StoreError> {
    auto query = c.prepare(statements(table_).select);
    if (!query) return base::fail(query.error());
    (*query)->bindText(1, key);
    auto row = (*query)->step();
    if (!row) return base::fail(row.error());
    // No row gives an empty optional, while a stored empty text comes back as "".
    if (!*row) return std::optional<std::string>();
    // The text is copied out because the statement it is read from ends with this lambda.
    return std::optional<std::string>(std::string((*query)->text(0)));
  });
}

// REPLACE drops a row with the same key and inserts a new one, which relies on the key being
// unique in the table.
Status KeyValueRepository::set(const std::string& key, const std::string& value) const {
  return dbQueue_->write([&](Connection& c) -> Status {
    auto query = c.prepare(statements(table_).replace);
    if (!query) return base::fail(query.error());
    (*query)->bindText(1, key);
    (*query)->bindText(2, value);
    return (*query)->run();
  });
}

Status KeyValueRepository::remove(const std::string& key) const {
  return dbQueue_->write([&](Connection& c) -> Status {
    auto query = c.prepare(statements(table_).erase);
    if (!query) return base::fail(query.error());
    (*query)->bindText(1, key);
    return (*query)->run();
  });
}

base::Result<std::optional<nlohmann::ordered_json>, StoreError> KeyValueRepository::getJSON(
    const std::string& key) const {
  auto text = get(key);
  if (!text) return base::fail(text.error());
  if (!*text) return std::optional<nlohmann::ordered_json>();
  // A stored empty text counts as present, so it gets this far and fails, as does unquoted plain
  // text such as hello.
  auto json = base::parseJson(**text);
  if (!json) return base::fail(StoreError{StoreErrorKind::jsonDecoding, key + " does not hold JSON"});
  return std::optional<nlohmann::ordered_json>(std::move(*json));
}

Status KeyValueRepository::setJSON(const std::string& key,
                                   const nlohmann::ordered_json& value) const {
  auto text = base::writeJson(value, base::JsonStyle::compactFieldOrder);
  if (!text) {
    return base::fail(StoreError{StoreErrorKind::jsonEncoding, key + " holds a number JSON cannot express"});
  }
  return set(key, *text);
}

}  // namespace corvanthel::vault_store
