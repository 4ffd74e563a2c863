/*
 * Wraps one prepared SQLite statement: values are bound by position, step or run executes it, and
 * the column readers look at the current row. Failures of bind and step pass through engineError,
 * which turns SQLite's code and message into a StoreError. Binding and stepping clear clean_, and
 * reset uses that flag to skip work when there is nothing to undo. Column values are meaningful
 * only after step has returned true and before the next step or reset.
 */
#include "vault-store/Statement.h"

#include <sqlite3.h>

namespace corvanthel::vault_store {

// The message is copied at once, because a later call on the connection can replace it. With a
// null db the context alone becomes the detail.
StoreError engineError(sqlite3* db, int code, std::string_view context) {
  std::string detail(context);
  if (db != nullptr) {
    if (!detail.empty()) detail += ": ";
    detail += sqlite3_errmsg(db);
  }
  switch (code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      return {StoreErrorKind::uniqueViolation, detail};
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return {StoreErrorKind::foreignKeyViolation, detail};
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return {StoreErrorKind::notADatabase, detail};
    case SQLITE_CANTOPEN:
      return {StoreErrorKind::openFailed, detail};
    default:
      break;
  }
  // Extended codes keep the primary code in the low byte: a NOT NULL failure is 1299, and 1299 &
  // 0xff is 19, SQLITE_CONSTRAINT.
  if ((code & 0xff) == SQLITE_CONSTRAINT) return {StoreErrorKind::constraintViolation, detail};
  return {StoreErrorKind::databaseFailure, detail};
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Status Statement::bind(int position, const SqlValue& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) return bindInteger(position, *i);
  if (const auto* s = std::get_if<std::string>(&value)) return bindText(position, *s);
  if (const auto* s = std::get_if<std::string_view>(&value)) return bindText(position, *s);
  return bindNull(position);
}

Status Statement::bindText(int position, std::string_view text) {
  clean_ = false;
  // The length is passed along, so the text needs no terminating zero.
  const int rc = sqlite3_bind_text64(stmt_, position, text.data(), text.size(), SQLITE_STATIC,
                                     SQLITE_UTF8);
  if (rc != SQLITE_OK) return base::fail(engineError(db_, rc, "bind"));
  return base::Done{};
}

Status Statement::bindInteger(int position, std::int64_t value) {
  clean_ = false;
  const int rc = sqlite3_bind_int64(stmt_, position, value);
  if (rc != SQLITE_OK) return base::fail(engineError(db_, rc, "bind"));
  return base::Done{};
}

Status Statement::bindNull(int position) {
  clean_ = false;
  const int rc = sqlite3_bind_null(stmt_, position);
  if (rc != SQLITE_OK) return base::fail(engineError(db_, rc, "bind"));
  return base::Done{};
}

base::Result<bool, StoreError> Statement::step() {
  clean_ = false;
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // With the v2 interface the step's own code is the extended one.
  return base::fail(engineError(db_, rc, ""));
}

Status Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return base::fail(more.error());
    if (!*more) return base::Done{};
  }
}

void Statement::reset() {
  if (clean_) return;
  // sqlite3_reset repeats the error of the last step, which step has already returned, so its
  // result is not used. It leaves the bindings in place, hence the separate clear.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  clean_ = true;
}

bool Statement::readOnly() const { return sqlite3_stmt_readonly(stmt_) != 0; }
int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string_view Statement::columnName(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name != nullptr ? std::string_view(name) : std::string_view();
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
bool Statement::isInteger(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_INTEGER;
}
bool Statement::isText(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_TEXT; }
// SQLite gives 0 for NULL, so ask isNull first where the two differ.
std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string_view Statement::text(int column) const {
  // The text is fetched before its size because the fetch may convert the value to UTF-8 and
  // change the byte count. The view points into SQLite's memory, which the next step or reset may
  // free.
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  const int size = sqlite3_column_bytes(stmt_, column);
  return bytes != nullptr ? std::string_view(bytes, static_cast<std::size_t>(size))
                          : std::string_view();
}

}  // namespace corvanthel::vault_store
