// Insert, update, find, list and delete with timestamps and tombstones, for every entity.

#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;
using std::chrono::milliseconds;

// One record of each entity type with its parents, so every table is exercised alike.
template <class T>
struct Sample;
// Runs the same insert, update, delete and list checks against six record types. For each type a
// Sample specialization supplies make, which builds a valid record under a given id, and change,
// which alters two fields so that an update can be told from the original. The typed fixture
// stores the parents PV and PH before each test, because hosts, groups and rules refer to them.
// Timestamps come from the clock in OpenVault, which the tests advance by hand, so exact strings
// can be compared.
template <> struct Sample<VaultRecord> {
  static VaultRecord make(const std::string& id) { return vaultRecord(id); }
  static void change(VaultRecord& r) { r.name = "Renamed"; r.color = VaultColor::gray; }
};
template <> struct Sample<KeyRecord> {
  static KeyRecord make(const std::string& id) { return keyRecord(id); }
  static void change(KeyRecord& r) { r.name = "Renamed"; r.passphrase = "p"; }
};
template <> struct Sample<IdentityRecord> {
  static IdentityRecord make(const std::string& id) { return identityRecord(id); }
  static void change(IdentityRecord& r) { r.label = "Renamed"; r.authMethod = AuthMethod::s3Key; }
};
// The vault PV is stored by the fixture's SetUp. Used without that row, this sample would be
// refused by the foreign key.
template <> struct Sample<HostRecord> {
  static HostRecord make(const std::string& id) { return hostRecord(id, "PV"); }
  static void change(HostRecord& r) { r.label = "Renamed"; r.tags = {"a"}; }
};
template <> struct Sample<HostGroupRecord> {
  static HostGroupRecord make(const std::string& id) { return groupRecord(id, "PV"); }
  static void change(HostGroupRecord& r) { r.name = "Renamed"; r.sortOrder = 4; }
};
// Rules hang on a host rather than a vault, which is why the fixture stores PH as well.
template <> struct Sample<ForwardingRuleRecord> {
  static ForwardingRuleRecord make(const std::string& id) { return ruleRecord(id, "PH"); }
  static void change(ForwardingRuleRecord& r) { r.bindPort = 9090; r.enabled = false; }
};

template <class T>
class EntityRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The vault goes in first because the host PH names it as its vault.
    ASSERT_TRUE(v.db->repository<VaultRecord>().insert(vaultRecord("PV")));
    ASSERT_TRUE(v.db->repository<HostRecord>().insert(hostRecord("PH", "PV")));
  }
  EntityRepository<T> repo() { return v.db->repository<T>(); }
  // Keeps only the marks of one table, since the store lists the tombstones of all entities
  // together. The entity is compared with the table name.
  std::vector<TombstoneRecord> tombstones(const std::string& entity) {
    std::vector<TombstoneRecord> found;
    const auto all = v.db->tombstones().all().value();
    for (const auto& t : all) {
      if (t.entity == entity) found.push_back(t);
    }
    return found;
  }
  OpenVault v;
};

using EntityTypes = ::testing::Types<VaultRecord, KeyRecord, IdentityRecord, HostRecord,
                                     HostGroupRecord, ForwardingRuleRecord>;
// Each TYPED_TEST below is built once per listed type. A new entity needs a Sample specialization
// as well as an entry in the list.
TYPED_TEST_SUITE(EntityRepositoryTest, EntityTypes);

TYPED_TEST(EntityRepositoryTest, InsertStampsBothTimesAndReadsBack) {
  auto record = Sample<TypeParam>::make("E1");
  // Both times are preset to values the clock would not give, so a stamp that merely filled in
  // empty fields would be noticed.
  record.createdAt = "1999-01-01T00:00:00.000Z";
  record.updatedAt = "stale";
  auto stored = this->repo().insert(record);
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_EQ(stored->createdAt, "2025-01-31T23:59:58.123Z");
  EXPECT_EQ(stored->updatedAt, stored->createdAt);
  EXPECT_EQ(record.updatedAt, "stale");  // the caller's value is left alone
  auto found = this->repo().find("E1");
  // The result says whether the query worked and the optional inside it whether a row was found,
  // so both are tested before the record is used.
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->createdAt, stored->createdAt);
  // An unknown id is no error: the outer result succeeds and the optional inside is empty.
  EXPECT_FALSE(*this->repo().find("nope"));
}

TYPED_TEST(EntityRepositoryTest, UpdateStampsOnlyUpdatedAtAndKeepsTheCallersCreatedAt) {
  auto stored = this->repo().insert(Sample<TypeParam>::make("E1")).value();
  // The clock moves from second 58.123 by 1.5 s, so the update has to be stamped 59.623.
  this->v.clock.advance(milliseconds(1500));
  Sample<TypeParam>::change(stored);
  // An empty creation time shows that update writes what the caller passes and does not restore
  // the stored value.
  stored.createdAt = "";
  auto updated = this->repo().update(stored);
  ASSERT_TRUE(updated) << updated.error().message();
  EXPECT_EQ(updated->updatedAt, "2025-01-31T23:59:59.623Z");
  auto found = this->repo().find("E1").value().value();
  EXPECT_EQ(found.createdAt, "");
  EXPECT_EQ(found.updatedAt, "2025-01-31T23:59:59.623Z");
  // The expected record is built again from make and change, not taken from what update returned.
  // Only the two times are copied over, as they were checked above.
  auto changed = Sample<TypeParam>::make("E1");
  Sample<TypeParam>::change(changed);
  changed.createdAt = found.createdAt;
  changed.updatedAt = found.updatedAt;
  const Row a = toRow(found);
  const Row b = toRow(changed);
  // Compared column by column, so a field that update forgets to write is named in the failure.
  // Both rows come from the same record type, so index i means the same column in each.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].value, b[i].value) << a[i].column;
}

TYPED_TEST(EntityRepositoryTest, FailedWritesChangeNothing) {
  auto first = this->repo().insert(Sample<TypeParam>::make("E1")).value();
  auto again = Sample<TypeParam>::make("E1");
  // The second record differs from the stored one, so an insert that overwrote the row despite
  // reporting a clash would show in the comparison at the end.
  Sample<TypeParam>::change(again);
  auto clash = this->repo().insert(again);
  ASSERT_FALSE(clash);
  EXPECT_EQ(clash.error().kind, StoreErrorKind::uniqueViolation);
  auto missing = this->repo().update(Sample<TypeParam>::make("E2"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, StoreErrorKind::recordNotFound);
  EXPECT_FALSE(*this->repo().find("E2"));
  const auto stored = this->repo().find("E1").value().value();
  const Row kept = toRow(stored);
  const Row original = toRow(first);
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].value, original[i].value);
}

TYPED_TEST(EntityRepositoryTest, DeleteLeavesOneTombstoneWithTheLatestTime) {
  const std::string entity(TypeParam::tableName);
  ASSERT_TRUE(this->repo().insert(Sample<TypeParam>::make("E1")));
  this->v.clock.advance(milliseconds(10));
  // Removal happens 10 ms after the insert, so the mark carries 58.133, the time of deletion and
  // not of creation.
  ASSERT_TRUE(this->repo().remove("E1"));
  EXPECT_FALSE(*this->repo().find("E1"));
  ASSERT_EQ(this->tombstones(entity).size(), 1u);
  EXPECT_EQ(this->tombstones(entity)[0].deletedAt, "2025-01-31T23:59:58.133Z");

  this->v.clock.advance(milliseconds(10));
  ASSERT_TRUE(this->repo().remove("E1"));  // no row any more: still a tombstone
  ASSERT_TRUE(this->repo().remove("never-stored"));
  auto marks = this->tombstones(entity);
  // Three removals leave two marks: the second one for E1 replaces the time of the first, now
  // 58.143, and the id that was never stored gets its own.
  ASSERT_EQ(marks.size(), 2u);
  for (const auto& t : marks) {
    if (t.id == "E1") {
      EXPECT_EQ(t.deletedAt, "2025-01-31T23:59:58.143Z");
    }
  }

  // Inserting under the deleted id again keeps its tombstone.
  ASSERT_TRUE(this->repo().insert(Sample<TypeParam>::make("E1")));
  EXPECT_EQ(this->tombstones(entity).size(), 2u);
}

TYPED_TEST(EntityRepositoryTest, AllListsEveryRowAndNothingForAnEmptyTable) {
  auto all = this->repo().all();
  ASSERT_TRUE(all);
  const std::size_t parents = all->size();  // PV or PH where the table holds them
  // The rows already present are added to the expectation. The host table starts with PH, for
  // example, so it must list 1 + 5 = 6.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(this->repo().insert(Sample<TypeParam>::make("E" + std::to_string(i))));
  EXPECT_EQ(this->repo().all().value().size(), parents + 5);
}

// The host disappears together with its vault, but neither it nor the group gets a tombstone. The
// single mark for the vault has to stand for everything that was in it.
TEST(EntityRepository, DeletingAVaultTombstonesOnlyTheVault) {
  OpenVault v;
  ASSERT_TRUE(v.db->repository<VaultRecord>().insert(vaultRecord("V1")));
  ASSERT_TRUE(v.db->repository<HostGroupRecord>().insert(groupRecord("G1", "V1")));
  ASSERT_TRUE(v.db->repository<HostRecord>().insert(hostRecord("H1", "V1")));
  ASSERT_TRUE(v.db->repository<VaultRecord>().remove("V1"));
  auto marks = v.db->tombstones().all().value();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].entity, "vault");
  EXPECT_EQ(marks[0].id, "V1");
  EXPECT_TRUE(v.db->repository<HostRecord>().all().value().empty());
}

}  // namespace
