// Eight threads reading and writing through one open database.

#include "vault-store/RecordStore.h"
#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// Eight workers hammer one open database for three seconds. Each round writes a host and its
// forwarding rule in one write access, then counts both tables in one read access, where unequal
// numbers would mean that half a pair was visible. Workers report only through the shared atomics
// and their own slot in written, and the main thread judges the totals after joining them all. The
// row counts must equal the successful writes, first on the open database and then on the reopened
// file.
TEST(Concurrency, EightThreadsLoseNoRowAndSeeNoTornWrite) {
  OpenVault v;
  auto& db = *v.db;
  // Every host below names V1 as its vault, so without this row the foreign key would refuse each
  // pair.
  ASSERT_TRUE(db.repository<VaultRecord>().insert(vaultRecord("V1")));
  constexpr int threads = 8;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::atomic<int> failures{0};
  // Plain ints are enough: each worker touches only its own element, the vector is never resized,
  // and the sum is taken after the joins.
  std::vector<int> written(threads, 0);

  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The index is captured by value because the loop variable changes while workers run.
    // Everything captured by reference outlives them thanks to the joins.
    workers.emplace_back([&, t] {
      auto hosts = db.repository<HostRecord>();
      auto meta = db.meta();
      for (int i = 0; !stop; ++i) {
        // A write of two rows that must always be seen together.
        const std::string id = "T" + std::to_string(t) + "-" + std::to_string(i);
        auto pair = db.dbQueue().write([&](Connection& c) -> Status {
          auto host = hostRecord(id, "V1");
          host.createdAt = host.updatedAt = "t";
          if (auto done = insertRecord(c, host); !done) return done;
          auto rule = ruleRecord(id, id);
          rule.createdAt = rule.updatedAt = "t";
          return insertRecord(c, rule);
        });
        if (!pair) ++failures;
        else ++written[t];
        // Each read sees hosts and rules in equal numbers.
        auto counts = db.dbQueue().read([](Connection& c) -> corvanthel::base::Result<bool, StoreError> {
          auto hosts = allRecords<HostRecord>(c);
          auto rules = allRecords<ForwardingRuleRecord>(c);
          if (!hosts) return corvanthel::base::fail(hosts.error());
          if (!rules) return corvanthel::base::fail(rules.error());
          return hosts->size() == rules->size();
        });
        if (!counts) ++failures;
        else if (!*counts) ++torn;
        if (i % 10 == 0) {
          if (!meta.set("thread." + std::to_string(t), std::to_string(i))) ++failures;
          if (!hosts.find(id)) ++failures;
        }
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  for (auto& w : workers) w.join();

  EXPECT_EQ(failures, 0);
  EXPECT_EQ(torn, 0);
  int total = 0;
  for (int n : written) total += n;
  EXPECT_GT(total, threads);
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM host"), total);
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM forwarding_rule"), total);

  // Everything was committed to the file, not only held by the connection.
  v.db.reset();
  // The reference db dangles once v.db is reset, so only the reopened database may be queried from
  // here on.
  auto reopened = VaultDatabase::open(v.path, v.key, v.clock.clock());
  ASSERT_TRUE(reopened);
  EXPECT_EQ(queryInteger(**reopened, "SELECT count(*) FROM host"), total);
}

}  // namespace
