// vault-list-hosts: reading 10,000 hosts through EntityRepository against a bare
// prepared-statement loop over the same file that copies every column.

#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>

#include "vault-core/Crypto.h"
#include "tests/support/BenchSupport.h"
#include "vault-store/RecordStore.h"
#include "vault-store/bench/VaultHostsBench.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
using namespace hostbench;

// The bare loop's row: the same fields, as plain texts and numbers.
struct PlainHost {
  // Of the fifteen fields of a host made by makeHosts, two are integers and three are null, which
  // leaves ten texts, so the slots suffice.
  std::string text[12];
  std::int64_t number[3];
};

// Returns the number of rows, which the caller checks against the hosts it inserted, so a short
// read can't pass as a fast one.
std::size_t bareList(sqlite3* db) {
  sqlite3_stmt* stmt = nullptr;
  require(sqlite3_prepare_v2(db, "SELECT * FROM host", -1, &stmt, nullptr) == SQLITE_OK, "prepare");
  std::vector<PlainHost> rows;
  const int count = sqlite3_column_count(stmt);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    PlainHost row;
    int t = 0;
    int n = 0;
    for (int c = 0; c < count; ++c) {
      if (sqlite3_column_type(stmt, c) == SQLITE_INTEGER) {
        // Values are sorted by their storage type, not by column. The remainder keeps the index
        // inside the array if a row has more integers than slots.
        row.number[n++ % 3] = sqlite3_column_int64(stmt, c);
      } else if (const auto* text = sqlite3_column_text(stmt, c)) {
        // A null column gives a null pointer and takes no slot. The text belongs to the statement
        // and is lost at the next step, hence the copy; its byte length is asked for after the
        // text, as SQLite advises.
        row.text[t++ % 12].assign(reinterpret_cast<const char*>(text),
                                  static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
      }
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(stmt);
  return rows.size();
}

}  // namespace

int main() {
  try {
    Folder folder;
    const auto path = folder.path() / "vault.db";
    const SecureBytes key(corvanthel::vault_core::Crypto::randomBytes(32));
    auto vault = openVault(path, key);
    const auto hosts = makeHosts();
    auto filled = vault->dbQueue().write([&](Connection& c) -> Status {
      for (const auto& host : hosts) {
        if (auto done = insertRecord(c, host); !done) return done;
      }
      return corvanthel::base::Done{};
    });
    require(filled.ok(), "fill the hosts");

    // Runs alternate between the two sides, so a busy machine slows both alike.
    auto repository = vault->repository<HostRecord>();
    // Opened before the timing starts, so keying the connection isn't measured.
    sqlite3* bare = openBare(path, key);
    benchsupport::reportBestAlternating(
        "vault-list-hosts", 2 * runs,
        [&] {
          // One run per turn leaves the repetition to the alternating loop. Both sides build and
          // free their whole list inside the timed work.
          return benchsupport::bestSeconds(1, [&] {
            auto all = repository.all();
            require(all.ok() && all->size() == hosts.size(), "list through the repository");
          });
        },
        [&] {
          return benchsupport::bestSeconds(
              1, [&] { require(bareList(bare) == hosts.size(), "list through the bare loop"); });
        });
    sqlite3_close(bare);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vault-list-hosts: %s\n", e.what());
    return 1;
  }
  return 0;
}
