#pragma once
// One open SQLCipher connection: keying, plain statements and a cache of prepared ones.
// A connection is used by one thread at a time (the database queue's).

#include "vault-store/Statement.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvanthel::vault_store {

class Connection;

// A prepared statement lent from the connection's cache; reset when given back.
class StatementLease {
 public:
  explicit StatementLease(Statement* statement) : statement_(statement) {}
  ~StatementLease() {
    if (statement_ != nullptr) statement_->reset();
  }
  StatementLease(StatementLease&& other) noexcept : statement_(other.statement_) {
    other.statement_ = nullptr;
  }
  StatementLease(const StatementLease&) = delete;
  StatementLease& operator=(const StatementLease&) = delete;
  StatementLease& operator=(StatementLease&&) = delete;

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_;
};

class Connection {
 public:
  // How long a statement waits for another connection of the same file to finish its
  // write before it fails as busy.
  static constexpr int kBusyWaitMs = 5000;

  // Opens (creating when missing) the file read-write with foreign keys enforced, and
  // checks that the library is SQLCipher. The connection is not keyed yet.
  static base::Result<std::unique_ptr<Connection>, StoreError> open(
      const std::filesystem::path& path);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Gives SQLCipher the key text (for a raw key: x'<64 hex digits>'), then proves it
  // with a first read of the schema.
  Status key(std::span<const std::uint8_t> keyText);

  // Runs statements that take no parameters and return no rows that matter.
  Status execute(std::string_view sql);
  // A prepared statement for the text, from the cache; refused when the connection is
  // in a read access and the statement would write.
  base::Result<StatementLease, StoreError> prepare(const std::string& sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  void setReadOnlyAccess(bool readOnly) { readOnlyAccess_ = readOnly; }

 private:
  explicit Connection(struct sqlite3* db) : db_(db) {}

  using Cache = std::unordered_map<std::string, std::unique_ptr<Statement>>;

  struct sqlite3* db_;
  Cache cache_;
  // The entry the last prepare handed out: a run of writes of one kind asks for the same
  // text row after row, and comparing it is cheaper than hashing it again.
  const Cache::value_type* last_ = nullptr;
  bool readOnlyAccess_ = false;
};

// The text of SQLCipher's cipher_version, empty when the library is plain SQLite.
std::string cipherVersion();

}  // namespace corvanthel::vault_store
