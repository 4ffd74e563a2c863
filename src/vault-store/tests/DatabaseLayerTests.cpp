// The queue, transactions, the migrator and the typed errors of the database layer.

#include "vault-store/Migrator.h"
#include "vault-store/RecordStore.h"
#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// Covers the database layer from the access queue up to the migrator. Work is passed to read or
// write as a lambda taking the Connection, and its outcome comes back as a result that holds
// either a value or a StoreError. The queue and error tests start from OpenVault with its tables
// in place, while the migrator tests open a bare keyed file and build their own tables. This first
// test leaves a write in two ways, by a returned error and by an exception, and expects neither
// inserted row to survive.
TEST(DatabaseQueue, AFailedWriteLeavesNothingBehind) {
  OpenVault v;
  auto failed = v.db->dbQueue().write([](Connection& c) -> Status {
    if (auto done = insertRecord(c, vaultRecord("V1")); !done) return done;
    return corvanthel::base::fail(StoreError{StoreErrorKind::databaseFailure, "stop"});
  });
  ASSERT_FALSE(failed);
  auto thrown = v.db->dbQueue().write([](Connection& c) -> Status {
    (void)insertRecord(c, vaultRecord("V2"));
    // The exception must not escape from write: it arrives as an ordinary error whose detail is
    // the text of what().
    throw std::runtime_error("unexpected");
  });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().detail, "unexpected");
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM vault"), 0);
}

TEST(DatabaseQueue, AReadAccessCannotWrite) {
  OpenVault v;
  // The insert is refused inside the lambda and its error is handed on as the result of read, so
  // the kind can be checked outside.
  auto refused = v.db->dbQueue().read([](Connection& c) { return insertRecord(c, vaultRecord("V1")); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, StoreErrorKind::accessRefused);
  auto executed = v.db->dbQueue().read([](Connection& c) { return c.execute("DELETE FROM vault"); });
  EXPECT_FALSE(executed);
  // The refused access did not leave the connection in read-only mode.
  EXPECT_TRUE(v.db->repository<VaultRecord>().insert(vaultRecord("V1")));
}

TEST(DatabaseQueue, AnAccessFromInsideTheQueueIsRefusedNotDeadlocked) {
  OpenVault v;
  auto outer = v.db->dbQueue().write([&](Connection&) -> Status {
    // The repository starts an access of its own on the same queue, from the thread that is
    // already inside one. Waiting for its turn would mean waiting for itself, so the call has to
    // fail at once.
    auto inner = v.db->repository<VaultRecord>().all();
    EXPECT_FALSE(inner);
    if (!inner) {
      EXPECT_EQ(inner.error().kind, StoreErrorKind::accessRefused);
    }
    return corvanthel::base::Done{};
  });
  // The refusal stays local to the inner call: the outer lambda ignores it, returns Done and its
  // write still succeeds.
  EXPECT_TRUE(outer);
}

TEST(DatabaseQueue, ACachedStatementIsTakenBackFreshWhateverItsLastUseLeft) {
  // Without a bound value the query yields 1 then 2; with 2 bound, only 2.
  static const std::string query =
      "SELECT value FROM (SELECT 1 AS value UNION ALL SELECT 2) "
      "WHERE ?1 IS NULL OR value = ?1 ORDER BY value";
  // The states in which the first lease gives the statement back. The last one, untouched, is the
  // control without binding or stepping.
  enum class LastUse { boundOnly, steppedToARow, steppedToTheEnd, untouched };
  OpenVault v;
  for (const LastUse last :
       {LastUse::boundOnly, LastUse::steppedToARow, LastUse::steppedToTheEnd, LastUse::untouched}) {
    auto firstValue = v.db->dbQueue().read([&](Connection& c) -> corvanthel::base::Result<std::int64_t, StoreError> {
      {
        // The lease lives in its own block so that it ends before the same text is prepared again.
        // Only then can the second prepare get the used statement back.
        auto lease = c.prepare(query);
        if (!lease) return corvanthel::base::fail(lease.error());
        if (last != LastUse::untouched) (void)(*lease)->bindInteger(1, 2);
        if (last == LastUse::steppedToARow) (void)(*lease)->step();
        if (last == LastUse::steppedToTheEnd) (void)(*lease)->run();
      }
      auto again = c.prepare(query);
      if (!again) return corvanthel::base::fail(again.error());
      auto row = (*again)->step();
      if (!row) return corvanthel::base::fail(row.error());
      // A fresh statement yields 1. A binding left over would yield 2, and a statement still
      // standing on its only row after binding 2 would step to the end and give -1.
      return *row ? (*again)->integer(0) : std::int64_t{-1};
    });
    ASSERT_TRUE(firstValue) << static_cast<int>(last);
    EXPECT_EQ(*firstValue, 1) << static_cast<int>(last);
  }
}

TEST(DatabaseQueue, EachTextGetsItsOwnCachedStatementHoweverTheyAlternate) {
  OpenVault v;
  // The order mixes an immediate repeat, a return to an earlier text and texts with a common
  // start. If "SELECT 12" were matched by its prefix "SELECT 1", the third answer would be 1
  // instead of 12.
  const std::vector<std::pair<std::string, std::int64_t>> asked = {
      {"SELECT 1", 1}, {"SELECT 1", 1}, {"SELECT 12", 12}, {"SELECT 1", 1},
      {"SELECT 2", 2}, {"SELECT 12", 12}, {"SELECT 2", 2}};
  auto answers = v.db->dbQueue().read([&](Connection& c) -> corvanthel::base::Result<std::vector<std::int64_t>, StoreError> {
    std::vector<std::int64_t> values;
    for (const auto& [text, expected] : asked) {
      const std::string copy = text;  // another string of the same text
      auto lease = c.prepare(copy);
      if (!lease) return corvanthel::base::fail(lease.error());
      auto row = (*lease)->step();
      if (!row) return corvanthel::base::fail(row.error());
      values.push_back(*row ? (*lease)->integer(0) : -1);
    }
    return values;
  });
  ASSERT_TRUE(answers);
  // Safe to index by asked, since the lambda either pushes one value per entry or returns an
  // error, which the assertion above has ruled out.
  for (std::size_t i = 0; i < asked.size(); ++i) EXPECT_EQ((*answers)[i], asked[i].second) << asked[i].first;
}

TEST(DatabaseErrors, ConstraintFailuresComeBackTyped) {
  OpenVault v;
  auto vaults = v.db->repository<VaultRecord>();
  auto hosts = v.db->repository<HostRecord>();
  ASSERT_TRUE(vaults.insert(vaultRecord("V1")));

  auto clash = vaults.insert(vaultRecord("V1"));
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind, StoreErrorKind::uniqueViolation);

  // The id is new, so the only thing wrong with this host is its vault, and the error kind must
  // tell that apart from a clash.
  auto orphan = hosts.insert(hostRecord("H1", "no-such-vault"));
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().kind, StoreErrorKind::foreignKeyViolation);

  // SQL counts an update that matches no row as a success, so the missing record has to be
  // reported separately, with the table and id in the message.
  auto missing = hosts.update(hostRecord("H9", "V1"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StoreErrorKind::recordNotFound);
  EXPECT_NE(missing.error().message().find("host id H9"), std::string::npos);
}

// Each test gets its own directory and key. Both are fixed for the life of the fixture, so calling
// openQueue twice gives two connections to the same file.
class MigratorTest : public ::testing::Test {
 protected:
  // The key is set before the connection moves into the queue, so no access can run on an unkeyed
  // connection. The queue owns the connection afterwards.
  corvanthel::base::Result<std::unique_ptr<DatabaseQueue>, StoreError> openQueue() {
    auto connection = Connection::open(dir.path() / "plain.db");
    if (!connection) return corvanthel::base::fail(connection.error());
    const SecureBytes text = rawKeyText(key);
    auto keyed = text.withUnsafeBytes([&](ByteView t) { return (*connection)->key(t); });
    if (!keyed) return corvanthel::base::fail(keyed.error());
    return std::make_unique<DatabaseQueue>(std::move(*connection));
  }
  // Returns the first column of the first row. It does not look at whether a row came back, so the
  // SQL must always yield one, as count(*) does. A failed read fails the test and returns -1.
  std::int64_t count(DatabaseQueue& q, const std::string& sql) {
    auto n = q.read([&](Connection& c) -> corvanthel::base::Result<std::int64_t, StoreError> {
      auto s = c.prepare(sql);
      if (!s) return corvanthel::base::fail(s.error());
      auto row = (*s)->step();
      if (!row) return corvanthel::base::fail(row.error());
      return (*s)->integer(0);
    });
    // The streamed message is evaluated only when the expectation fails, so error() is not called
    // on a successful result.
    EXPECT_TRUE(n) << n.error().message();
    return n ? *n : -1;
  }

  testsupport::TempDir dir;
  SecureBytes key = randomKey();
};

TEST_F(MigratorTest, AFailedMigrationLeavesNoTraceAndKeepsEarlierOnes) {
  auto queue = openQueue();
  ASSERT_TRUE(queue);
  // Migration a commits one row. In b the insert of 2 works before the broken statement fails, so
  // it must be undone, and c must not run after that. A count of 2 or 3 in t would show that
  // something leaked through.
  Migrator migrator({{"a", {"CREATE TABLE t (x INTEGER)", "INSERT INTO t VALUES (1)"}},
                     {"b", {"INSERT INTO t VALUES (2)", "CREATE TABLE broken ("}},
                     {"c", {"INSERT INTO t VALUES (3)"}}});
  auto migrated = migrator.migrate(**queue);
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().kind, StoreErrorKind::migrationFailed);
  EXPECT_EQ(count(**queue, "SELECT count(*) FROM t"), 1);
  EXPECT_EQ(count(**queue, "SELECT count(*) FROM schema_migrations"), 1);
  // Enforcement is back on after the failed migration.
  EXPECT_EQ(count(**queue, "PRAGMA foreign_keys"), 1);
}

// The first migration inserts the child before its parent and still passes, because the check
// comes at the end, when both rows exist. The second leaves a child without a parent, so its
// insert is rolled back and one child remains.
TEST_F(MigratorTest, ForeignKeysAreCheckedBeforeAMigrationCommits) {
  auto queue = openQueue();
  ASSERT_TRUE(queue);
  Migrator first({{"a",
                   {"CREATE TABLE parent (id TEXT PRIMARY KEY)",
                    "CREATE TABLE child (p TEXT REFERENCES parent(id))",
                    // Allowed while the migration runs: enforcement is off.
                    "INSERT INTO child VALUES ('later')", "INSERT INTO parent VALUES ('later')"}}});
  ASSERT_TRUE(first.migrate(**queue));
  // Migration a is already recorded as applied, so its empty statement list here makes no
  // difference and only b has work to do.
  Migrator second({{"a", {}}, {"b", {"INSERT INTO child VALUES ('nobody')"}}});
  auto refused = second.migrate(**queue);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("child"), std::string::npos);
  EXPECT_EQ(count(**queue, "SELECT count(*) FROM child"), 1);
}

TEST_F(MigratorTest, AppliedMigrationsRunNoMore) {
  auto queue = openQueue();
  ASSERT_TRUE(queue);
  Migrator migrator({{"a", {"CREATE TABLE t (x INTEGER)"}}, {"b", {"INSERT INTO t VALUES (1)"}}});
  ASSERT_TRUE(migrator.migrate(**queue));
  // Running a again would fail because t exists, and running b again would leave two rows. Success
  // with a count of 1 rules out both.
  ASSERT_TRUE(migrator.migrate(**queue));
  EXPECT_EQ(count(**queue, "SELECT count(*) FROM t"), 1);
}

// A lock followed at once by an unlock: the new connection writes while the old one is
// still finishing its own write, and waits for it instead of failing.
TEST_F(MigratorTest, ASecondConnectionWaitsForTheWriteOfTheFirst) {
  auto first = openQueue();
  ASSERT_TRUE(first);
  // The table is committed before the second connection opens, so both sides later contend only
  // over their inserts.
  ASSERT_TRUE((*first)->write([](Connection& c) { return c.execute("CREATE TABLE t (x)"); }));
  auto second = openQueue();
  ASSERT_TRUE(second);
  std::thread holder([&] {
    auto held = (*first)->write([](Connection& c) -> Status {
      if (auto done = c.execute("INSERT INTO t VALUES (1)"); !done) return done;
      // The insert comes before the sleep so that the write transaction is really holding the lock
      // during these 300 ms.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      return corvanthel::base::Done{};
    });
    EXPECT_TRUE(held);
  });
  // Gives the holder time to get its lock. The second write then starts with about 200 ms of the
  // hold left; without this pause it could go first and prove nothing about waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto waited = (*second)->write([](Connection& c) { return c.execute("INSERT INTO t VALUES (2)"); });
  // Joined before the result is judged, since destroying a thread that is still joinable ends the
  // program.
  holder.join();
  EXPECT_TRUE(waited) << waited.error().message();
  EXPECT_EQ(count(**second, "SELECT count(*) FROM t"), 2);
}

}  // namespace
