#pragma once
// Single text values by key in one of the two key-value tables. Values may be plain
// text or JSON text (compact, keys in field order, "/" written as "\/"); JSON is
// encoded and decoded on the caller's side of the queue.

#include "base/JsonWriter.h"
#include "vault-store/DatabaseQueue.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::vault_store {

// The closed set of key-value tables: no other text ever becomes a table name.
enum class KeyValueTable { meta, appSetting };
std::string_view tableText(KeyValueTable table);  // "meta", "app_setting"

class KeyValueRepository {
 public:
  KeyValueRepository(DatabaseQueue& queue, KeyValueTable table) : dbQueue_(&queue), table_(table) {}

  KeyValueTable table() const { return table_; }

  // The stored text (possibly empty), or nothing when the key is absent.
  base::Result<std::optional<std::string>, StoreError> get(const std::string& key) const;
  // Adds the key or replaces its value.
  Status set(const std::string& key, const std::string& value) const;
  // Succeeds whether or not the key is present.
  Status remove(const std::string& key) const;

  // Nothing when absent; jsonDecoding when the stored text is not JSON.
  base::Result<std::optional<nlohmann::ordered_json>, StoreError> getJSON(
      const std::string& key) const;
  // jsonEncoding (and nothing written) for a value JSON cannot hold, such as NaN.
  Status setJSON(const std::string& key, const nlohmann::ordered_json& value) const;

  // Typed forms over nlohmann's from_json / to_json of T; a stored text that does not
  // decode as T is jsonDecoding and leaves the row unchanged.
  template <class T>
  base::Result<std::optional<T>, StoreError> getJSONAs(const std::string& key) const {
    auto json = getJSON(key);
    if (!json) return base::fail(json.error());
    if (!*json) return std::optional<T>();
    try {
      return std::optional<T>((*json)->template get<T>());
    } catch (const nlohmann::json::exception& e) {
      return base::fail(StoreError{StoreErrorKind::jsonDecoding, key + ": " + e.what()});
    }
  }
  template <class T>
  Status setJSONAs(const std::string& key, const T& value) const {
    nlohmann::ordered_json json;
    try {
      json = value;
    } catch (const nlohmann::json::exception& e) {
      return base::fail(StoreError{StoreErrorKind::jsonEncoding, key + ": " + e.what()});
    }
    return setJSON(key, json);
  }

 private:
  DatabaseQueue* dbQueue_;
  KeyValueTable table_;
};

}  // namespace corvanthel::vault_store
