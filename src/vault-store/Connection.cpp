/*
 * Opens one SQLite handle through the gathering file layer and serves SQL on it, with one prepared
 * statement kept per SQL text. The order is open, then key, then execute or prepare: open proves
 * only that the cipher is present. Both ways of running SQL obey the same read-only flag, but
 * execute refuses any text while it is set, and prepare refuses only statements that would write.
 */
#include "vault-store/Connection.h"

#include "vault-store/GatheringFiles.h"

#include <sqlite3.h>

namespace corvanthel::vault_store {
namespace {

// A failed prepare, no row and a NULL value all give empty text, so a caller cannot tell them
// apart. Finalizing the null handle of a failed prepare does nothing.
std::string queryFirstText(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  std::string text;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
      sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* value = sqlite3_column_text(stmt, 0);
    if (value != nullptr) text = reinterpret_cast<const char*>(value);
  }
  sqlite3_finalize(stmt);
  return text;
}

}  // namespace

std::string cipherVersion() {
  sqlite3* db = nullptr;
  std::string version;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    version = queryFirstText(db, "PRAGMA cipher_version");
  }
  sqlite3_close(db);
  return version;
}

base::Result<std::unique_ptr<Connection>, StoreError> Connection::open(
    const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, gatheringFilesName());
  // Wrapped before rc is checked: SQLite usually gives a handle even when opening fails, and it
  // must still be closed after the error has been read from it.
  std::unique_ptr<Connection> connection(new Connection(db));
  if (rc != SQLITE_OK) {
    StoreError error = engineError(db, rc, path.string());
    error.kind = StoreErrorKind::openFailed;
    return base::fail(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  // The connection of an earlier unlock may still be finishing a write (a lock followed
  // at once by an unlock): wait for it rather than fail with "database is locked".
  sqlite3_busy_timeout(db, kBusyWaitMs);
  // Outside any transaction, or the switch is silently ignored.
  if (auto on = connection->execute("PRAGMA foreign_keys = ON"); !on) return base::fail(on.error());
  if (queryFirstText(db, "PRAGMA cipher_version").empty()) {
    return base::fail(StoreError{StoreErrorKind::notSqlcipher, sqlite3_libversion()});
  }
  return connection;
}

Connection::~Connection() {
  cache_.clear();  // statements first: a connection with live statements does not close
  sqlite3_close(db_);
}

Status Connection::key(std::span<const std::uint8_t> keyText) {
  const int rc = sqlite3_key(db_, keyText.data(), static_cast<int>(keyText.size()));
  if (rc != SQLITE_OK) return base::fail(engineError(db_, rc, "key"));
  // sqlite3_key does not test the key, so a wrong one shows only when a page of an existing file
  // is read.
  return execute("SELECT count(*) FROM sqlite_master");
}

Status Connection::execute(std::string_view sql) {
  if (readOnlyAccess_) {
    return base::fail(StoreError{StoreErrorKind::accessRefused, "a write inside a read access"});
  }
  std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  sqlite3_free(message);
  if (rc != SQLITE_OK) return base::fail(engineError(db_, sqlite3_extended_errcode(db_), ""));
  return base::Done{};
}

base::Result<StatementLease, StoreError> Connection::prepare(const std::string& sql) {
  // Elements of an unordered_map keep their address when it grows, and entries go only in the
  // destructor, so last_ stays valid.
  if (last_ == nullptr || last_->first != sql) {
    auto found = cache_.find(sql);
    if (found == cache_.end()) {
      sqlite3_stmt* stmt = nullptr;
      const int rc =
          sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return base::fail(engineError(db_, rc, ""));
      }
      found = cache_.emplace(sql, std::make_unique<Statement>(db_, stmt)).first;
    }
    last_ = &*found;
  }
  Statement& statement = *last_->second;
  if (readOnlyAccess_ && !statement.readOnly()) {
    return base::fail(StoreError{StoreErrorKind::accessRefused, "a write inside a read access"});
  }
  // Equal text shares one Statement, so asking again restarts a lease of that text still in use.
  statement.reset();
  return StatementLease(&statement);
}

std::int64_t Connection::changes() const { return sqlite3_changes(db_); }

}  // namespace corvanthel::vault_store
