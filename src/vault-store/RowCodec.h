#pragma once
// How record fields become column values and back. A record's columns are named by its
// CodingKeys; a RowReader looks them up by name once per statement, then by position.

#include "vault-core/Enums.h"
#include "vault-store/Statement.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel::vault_store {

struct ColumnValue {
  std::string_view column;
  SqlValue value;
};
using Row = std::vector<ColumnValue>;

// A record's values under its column names.
template <std::size_t N>
Row namedRow(const std::array<std::string_view, N>& names, std::array<SqlValue, N> values) {
  Row row;
  row.reserve(N);
  for (std::size_t i = 0; i < N; ++i) row.push_back({names[i], std::move(values[i])});
  return row;
}

SqlValue sqlValue(std::string text);
SqlValue sqlValue(const std::optional<std::string>& text);
SqlValue sqlValue(std::int64_t number);
SqlValue sqlValue(const std::optional<std::int64_t>& number);
SqlValue sqlValue(bool flag);  // 1 or 0
template <vault_core::StoredEnum E>
SqlValue sqlValue(E value) {
  return text(value);  // a stored text is a constant
}
// The text of a record's field without a copy: a record's values are made once per
// written row and used while the record lives.
inline SqlValue sqlView(const std::string& text) { return std::string_view(text); }
inline SqlValue sqlView(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return std::string_view(*text);
}
SqlValue sqlView(std::string&&) = delete;
SqlValue sqlView(std::optional<std::string>&&) = delete;
// A JSON array of strings, compact, "/" written as "\/".
SqlValue sqlTextList(const std::vector<std::string>& list);

// The statement column of each of a record's keys (-1 when the statement has none).
std::vector<int> mapColumns(const Statement& statement, std::span<const std::string_view> keys);

// Reads the fields of one row. The first field that fails is remembered, the later
// reads answer defaults, and the record's fromRow reports the remembered error.
class RowReader {
 public:
  RowReader(const Statement& statement, std::span<const int> columns,
            std::span<const std::string_view> keys, std::string_view table)
      : statement_(statement), columns_(columns), keys_(keys), table_(table) {}

  template <class K> std::string text(K key) { return textAt(index(key)); }
  template <class K> std::optional<std::string> optionalText(K key) {
    return optionalTextAt(index(key));
  }
  template <class K> std::int64_t integer(K key) { return integerAt(index(key)); }
  template <class K> std::optional<std::int64_t> optionalInteger(K key) {
    return optionalIntegerAt(index(key));
  }
  template <class K> bool boolean(K key) { return integerAt(index(key)) != 0; }
  template <class K> std::vector<std::string> textList(K key) { return textListAt(index(key)); }
  template <vault_core::StoredEnum E, class K> E enumeration(K key) {
    const std::size_t i = index(key);
    const std::string_view stored = textViewAt(i);
    if (error_) return E{};
    if (auto value = vault_core::parse<E>(stored)) return *value;
    failAt(i, "holds \"" + std::string(stored) + "\", which is not one of its stored texts");
    return E{};
  }

  const std::optional<StoreError>& error() const { return error_; }

 private:
  template <class K> static std::size_t index(K key) { return static_cast<std::size_t>(key); }

  std::string textAt(std::size_t key);
  // Valid until the statement steps again.
  std::string_view textViewAt(std::size_t key);
  std::optional<std::string> optionalTextAt(std::size_t key);
  std::int64_t integerAt(std::size_t key);
  std::optional<std::int64_t> optionalIntegerAt(std::size_t key);
  std::vector<std::string> textListAt(std::size_t key);
  // The column of the key when it holds a value; -1 for NULL or missing.
  int presentColumn(std::size_t key) const;
  void failAt(std::size_t key, const std::string& why);

  const Statement& statement_;
  std::span<const int> columns_;
  std::span<const std::string_view> keys_;
  std::string_view table_;
  std::optional<StoreError> error_;
};

}  // namespace corvanthel::vault_store
