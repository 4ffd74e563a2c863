/*
 * Turns record fields into SQL values and the columns of a row back into fields. For reading,
 * mapColumns resolves names to positions, and the reader then goes by key index. A required read
 * checks presence first and type second, and reports through failAt. An optional read accepts an
 * absent value and leaves everything else to the required read, so both apply the same type rules.
 */
#include "vault-store/RowCodec.h"

#include "base/JsonWriter.h"

namespace corvanthel::vault_store {
namespace {

// The common case of a tags column read without a JSON parser: [] or ["a","b"] with no
// white space and no escapes. Anything else answers nothing and goes to the parser.
std::optional<std::vector<std::string>> simpleTextList(std::string_view text) {
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return std::nullopt;
  std::vector<std::string> list;
  // In ["a","b"] end is 8: the first item lies between the quotes at 1 and 3, the comma is at 4,
  // the second item lies between 5 and 7, and at then reaches 8.
  std::size_t at = 1;
  const std::size_t end = text.size() - 1;
  if (at == end) return list;
  for (;;) {
    if (text[at] != '"') return std::nullopt;
    const std::size_t close = text.find('"', at + 1);
    if (close == std::string_view::npos || close >= end) return std::nullopt;
    const std::string_view item = text.substr(at + 1, close - at - 1);
    for (const char c : item) {
      // A backslash needs real unescaping. sqlTextList writes a/b as "a\/b", so a list with a
      // slash in it takes the parser route.
      if (c == '\\' || static_cast<unsigned char>(c) < 0x20) return std::nullopt;
    }
    list.emplace_back(item);
    at = close + 1;
    if (at == end) return list;
    if (text[at] != ',') return std::nullopt;
    // After a trailing comma this lands on the closing bracket, which the quote test at the top of
    // the loop refuses.
    ++at;
  }
}

}  // namespace

SqlValue sqlValue(std::string text) { return text; }
// Absence becomes NULL, which stays distinct from an empty text.
SqlValue sqlValue(const std::optional<std::string>& text) {
  if (!text) return std::monostate{};
  return *text;
}
SqlValue sqlValue(std::int64_t number) { return number; }
SqlValue sqlValue(const std::optional<std::int64_t>& number) {
  if (!number) return std::monostate{};
  return *number;
}
SqlValue sqlValue(bool flag) { return std::int64_t{flag ? 1 : 0}; }

SqlValue sqlTextList(const std::vector<std::string>& list) {
  return base::writeJsonTextArray(list, base::JsonStyle::compactFieldOrder);
}

std::vector<int> mapColumns(const Statement& statement, std::span<const std::string_view> keys) {
  std::vector<int> columns(keys.size(), -1);
  const int count = statement.columnCount();
  for (std::size_t k = 0; k < keys.size(); ++k) {
    for (int c = 0; c < count; ++c) {
      if (statement.columnName(c) == keys[k]) {
        // The first column of that name wins; a key without a match keeps -1, which the reader
        // treats like NULL.
        columns[k] = c;
        break;
      }
    }
  }
  return columns;
}

int RowReader::presentColumn(std::size_t key) const {
  const int column = columns_[key];
  if (column < 0 || statement_.isNull(column)) return -1;
  return column;
}

void RowReader::failAt(std::size_t key, const std::string& why) {
  // Later failures must not replace the first. The message reads like "known_host.port is not an
  // integer".
  if (error_) return;
  error_ = StoreError{StoreErrorKind::rowDecoding,
                      std::string(table_) + "." + std::string(keys_[key]) + " " + why};
}

std::string_view RowReader::textViewAt(std::size_t key) {
  if (error_) return {};
  const int column = presentColumn(key);
  if (column < 0) {
    failAt(key, "is missing or NULL");
    return {};
  }
  if (!statement_.isText(column)) {
    failAt(key, "is not text");
    return {};
  }
  return statement_.text(column);
}

std::string RowReader::textAt(std::size_t key) { return std::string(textViewAt(key)); }

std::optional<std::string> RowReader::optionalTextAt(std::size_t key) {
  // Only absence is acceptable here: a value of the wrong type passes this test, and textAt
  // records the error and returns an empty text.
  if (error_ || presentColumn(key) < 0) return std::nullopt;
  return textAt(key);
}

std::int64_t RowReader::integerAt(std::size_t key) {
  if (error_) return 0;
  const int column = presentColumn(key);
  if (column < 0) {
    failAt(key, "is missing or NULL");
    return 0;
  }
  if (!statement_.isInteger(column)) {
    failAt(key, "is not an integer");
    return 0;
  }
  return statement_.integer(column);
}

std::optional<std::int64_t> RowReader::optionalIntegerAt(std::size_t key) {
  if (error_ || presentColumn(key) < 0) return std::nullopt;
  return integerAt(key);
}

std::vector<std::string> RowReader::textListAt(std::size_t key) {
  const std::string_view stored = textViewAt(key);
  // Catches an error from an earlier field as well as one that textViewAt has just recorded.
  if (error_) return {};
  if (auto simple = simpleTextList(stored)) return std::move(*simple);
  auto json = base::parseJson(stored);
  std::vector<std::string> list;
  bool valid = json && json->is_array();
  if (valid) {
    for (const auto& item : *json) {
      if (!item.is_string()) {
        valid = false;
        break;
      }
      list.push_back(item.get<std::string>());
    }
  }
  // One item that is not a string, as in ["a",1], fails the whole field, and the "a" already
  // collected is dropped.
  if (!valid) {
    failAt(key, "is not a JSON array of strings");
    return {};
  }
  return list;
}

}  // namespace corvanthel::vault_store
