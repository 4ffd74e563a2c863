#pragma once
// A prepared statement of an open connection, and the values bound to and read from it.

#include "base/Result.h"
#include "vault-store/StoreError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace corvanthel::vault_store {

// A value of one column: NULL, an integer, a text, or a text that lives elsewhere (a
// field of the record a row was made from) and must outlive the value.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string, std::string_view>;

using Status = base::Status<StoreError>;

// The engine's error for a failed call, mapped to our kinds (unique, foreign key, ...).
StoreError engineError(sqlite3* db, int code, std::string_view context);

// Owns one sqlite3_stmt. Connection::prepare hands out statements that are reset
// and cleared when taken, so a cached statement never carries old bindings.
class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds by 1-based position. Texts are bound without a copy: they must outlive step().
  Status bind(int position, const SqlValue& value);
  Status bindText(int position, std::string_view text);
  Status bindInteger(int position, std::int64_t value);
  Status bindNull(int position);

  // Steps once: true when a row is ready, false when the statement is done.
  base::Result<bool, StoreError> step();
  // Steps to the end, for statements that return no rows.
  Status run();
  void reset();

  bool readOnly() const;
  int columnCount() const;
  std::string_view columnName(int column) const;
  bool isNull(int column) const;
  bool isInteger(int column) const;
  bool isText(int column) const;
  std::int64_t integer(int column) const;
  std::string_view text(int column) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_;
  // Nothing bound and not stepped since the last reset: a statement is reset when taken
  // and again when given back, and only one of the two has anything to undo.
  bool clean_ = true;
};

}  // namespace corvanthel::vault_store
