// vault-insert-hosts: 10,000 host inserts in one write access of the database queue
// against a bare prepared-statement loop in one transaction, each into a new file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "vault-core/Crypto.h"
#include "tests/support/BenchSupport.h"
#include "vault-store/RecordStore.h"
#include "vault-store/bench/VaultHostsBench.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
using namespace hostbench;

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double oursOnce(const std::vector<HostRecord>& hosts, const SecureBytes& key) {
  Folder folder;
  auto vault = openVault(folder.path() / "vault.db", key);
  // Stamped before the clock starts, as the reference's time text is: the records go in
  // as they are, not copied one by one on the way.
  std::vector<HostRecord> stamped = hosts;
  const std::string now = nowText(vault->clock());
  for (HostRecord& host : stamped) host.createdAt = host.updatedAt = now;
  return secondsOf([&] {
    auto inserted = vault->dbQueue().write([&](Connection& c) -> Status {
      for (const HostRecord& host : stamped) {
        if (auto done = insertRecord(c, host); !done) return done;
      }
      return corvanthel::base::Done{};
    });
    require(inserted.ok(), "insert through the queue");
  });
}

void bind(sqlite3_stmt* stmt, int position, const std::string& text) {
  sqlite3_bind_text(stmt, position, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

double referenceOnce(const std::vector<HostRecord>& hosts, const SecureBytes& key) {
  Folder folder;
  const auto path = folder.path() / "vault.db";
  openVault(path, key).reset();  // the same schema and vault row, then closed
  sqlite3* db = openBare(path, key);
  // The first read derives the page keys and loads the schema; the vault's connection did
  // both when it opened, so the reference does them before it is timed too.
  require(sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK,
          "read the schema");
  const double seconds = secondsOf([&] {
    sqlite3_stmt* stmt = nullptr;
    require(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    require(sqlite3_prepare_v2(db,
                               "INSERT INTO host (id, label, address, port, tags, config, vault_id, "
                               "conn_type, identity_id, jump_host_id, group_id, initial_commands, "
                               "sort_order, created_at, updated_at) VALUES "
                               "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                               -1, &stmt, nullptr) == SQLITE_OK,
            "prepare");
    const std::string now = "2025-01-31T23:59:58.123Z";
    const std::string tags = "[\"prod\",\"web\"]";
    const std::string ssh = "ssh";
    for (const HostRecord& host : hosts) {
      bind(stmt, 1, host.id);
      bind(stmt, 2, host.label);
      bind(stmt, 3, host.address);
      sqlite3_bind_int64(stmt, 4, host.port);
      bind(stmt, 5, tags);
      bind(stmt, 6, host.config);
      bind(stmt, 7, host.vaultId);
      bind(stmt, 8, ssh);
      sqlite3_bind_null(stmt, 9);
      sqlite3_bind_null(stmt, 10);
      sqlite3_bind_null(stmt, 11);
      bind(stmt, 12, host.initialCommands);
      sqlite3_bind_int64(stmt, 13, host.sortOrder);
      bind(stmt, 14, now);
      bind(stmt, 15, now);
      require(sqlite3_step(stmt) == SQLITE_DONE, "insert");
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    require(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  });
  sqlite3_close(db);
  return seconds;
}

}  // namespace

int main() {
  try {
    const SecureBytes key(corvanthel::vault_core::Crypto::randomBytes(32));
    const auto hosts = makeHosts();
    benchsupport::reportBestAlternating(
        "vault-insert-hosts", runs, [&] { return oursOnce(hosts, key); },
        [&] { return referenceOnce(hosts, key); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vault-insert-hosts: %s\n", e.what());
    return 1;
  }
  return 0;
}
