// Moving hosts and group subtrees between groups and vaults, and refusing cycles.

#include "vault-store/HostGroupMover.h"
#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// V1: G1 > G2 > G3, with H1 in G1, H2 in G3, H3 at V1's top; G9 and H9 in V2.
class Mover : public ::testing::Test {
 protected:
  // Parents are inserted before the rows that refer to them, because the database enforces its
  // foreign keys. The clock moves on only after the last insert, so a row that a move touched can
  // be told from the others by its updatedAt.
  void SetUp() override {
    auto& db = *v.db;
    for (const char* id : {"V1", "V2"}) ASSERT_TRUE(db.repository<VaultRecord>().insert(vaultRecord(id)));
    auto groups = db.repository<HostGroupRecord>();
    ASSERT_TRUE(groups.insert(groupRecord("G1", "V1")));
    ASSERT_TRUE(groups.insert(groupRecord("G2", "V1", "G1")));
    ASSERT_TRUE(groups.insert(groupRecord("G3", "V1", "G2")));
    ASSERT_TRUE(groups.insert(groupRecord("G9", "V2")));
    auto hosts = db.repository<HostRecord>();
    for (auto [id, vault, group] : {std::tuple{"H1", "V1", "G1"}, {"H2", "V1", "G3"},
                                    {"H3", "V1", ""}, {"H9", "V2", "G9"}}) {
      auto h = hostRecord(id, vault);
      // An empty text in the table means no group. Stored as it is, it would refer to a group that
      // does not exist.
      if (*group) h.groupId = group;
      ASSERT_TRUE(hosts.insert(h));
    }
    ASSERT_TRUE(db.repository<ForwardingRuleRecord>().insert(ruleRecord("R1", "H2")));
    v.clock.advance(std::chrono::seconds(1));
  }
  // The first value() unwraps the result of the query, the second the optional row, so asking for
  // a missing id throws.
  HostGroupRecord group(const std::string& id) {
    return v.db->repository<HostGroupRecord>().find(id).value().value();
  }
  HostRecord host(const std::string& id) {
    return v.db->repository<HostRecord>().find(id).value().value();
  }
  // The test clock's time before and after the one second that SetUp adds: 58.123 becomes 59.123.
  const std::string before = "2025-01-31T23:59:58.123Z";
  const std::string after = "2025-01-31T23:59:59.123Z";
  OpenVault v;
  HostGroupMover mover{v.db};
};

TEST_F(Mover, MovesAHostToAnotherVaultsGroupOrTopLevel) {
  ASSERT_TRUE(mover.moveHost("H1", "V2", "G9"));
  EXPECT_EQ(host("H1").vaultId, "V2");
  EXPECT_EQ(host("H1").groupId, "G9");
  EXPECT_EQ(host("H1").updatedAt, after);
  ASSERT_TRUE(mover.moveHost("H1", "V1", std::nullopt));
  // Asks the column itself, so an empty text stored in place of NULL would be noticed.
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM host WHERE id = 'H1' AND group_id IS NULL"), 1);
  // Moving an unknown host succeeds and does nothing, while an unknown vault is refused and leaves
  // the host in V1.
  ASSERT_TRUE(mover.moveHost("missing", "V1", std::nullopt));
  EXPECT_FALSE(mover.moveHost("H1", "no-vault", std::nullopt));
  EXPECT_EQ(host("H1").vaultId, "V1");
  // A move between vaults must not count as a deletion, so it leaves no tombstone.
  EXPECT_TRUE(v.db->tombstones().all().value().empty());
}

TEST_F(Mover, MovesAWholeSubtreeToAnotherVault) {
  ASSERT_TRUE(mover.moveGroup("G2", "V2", "G9"));
  EXPECT_EQ(group("G2").parentId, "G9");
  EXPECT_EQ(group("G3").parentId, "G2");  // the subtree keeps its shape
  for (const char* id : {"G2", "G3"}) {
    EXPECT_EQ(group(id).vaultId, "V2") << id;
    EXPECT_EQ(group(id).updatedAt, after) << id;
  }
  EXPECT_EQ(host("H2").vaultId, "V2");
  EXPECT_EQ(host("H2").groupId, "G3");
  EXPECT_EQ(host("H2").updatedAt, after);
  // Outside the subtree nothing changed.
  EXPECT_EQ(group("G1").vaultId, "V1");
  EXPECT_EQ(group("G1").updatedAt, before);
  EXPECT_EQ(host("H1").vaultId, "V1");
  EXPECT_EQ(host("H3").updatedAt, before);
  EXPECT_EQ(host("H9").updatedAt, before);
  // The rule names its host by id, so it follows H2 to V2 without being changed.
  EXPECT_EQ(queryText(*v.db, "SELECT host_id FROM forwarding_rule"), "H2");
}

TEST_F(Mover, AMoveInsideTheVaultStillRefreshesTheSubtree) {
  // The vault stays V1, yet G2, G3 and H2 all get the new time. H1 sits in G1, outside the
  // subtree, and keeps the old one.
  ASSERT_TRUE(mover.moveGroup("G2", "V1", std::nullopt));
  EXPECT_EQ(group("G2").parentId, std::nullopt);
  EXPECT_EQ(group("G3").updatedAt, after);
  EXPECT_EQ(host("H2").updatedAt, after);
  EXPECT_EQ(host("H1").updatedAt, before);
}

TEST_F(Mover, RefusesCyclesAndChangesNothing) {
  // The group itself, its child and its grandchild: each of them as the parent of G1 would close a
  // loop.
  for (const char* target : {"G1", "G2", "G3"}) {
    auto refused = mover.moveGroup("G1", "V1", std::string(target));
    ASSERT_FALSE(refused) << target;
    EXPECT_EQ(std::get<HostGroupMover::MoveError>(refused.error()), HostGroupMover::MoveError::cycle);
  }
  EXPECT_EQ(group("G1").parentId, std::nullopt);
  EXPECT_EQ(group("G1").updatedAt, before);
  EXPECT_EQ(group("G3").updatedAt, before);

  // A loop already stored in the tree ends the walk instead of running for ever.
  execute(*v.db, "UPDATE host_group SET parent_id = 'G3' WHERE id = 'G1'");
  // The parents now run G1 to G3 to G2 to G1. Walking up from G1 meets G2, the group being moved,
  // so the move is refused.
  EXPECT_FALSE(mover.moveGroup("G2", "V1", std::string("G1")));
  // Without a target group there is no cycle to refuse. The way down goes from G1 to G2 to G3 and
  // back to G1, and it must still end with each group moved.
  auto looped = mover.moveGroup("G1", "V2", std::nullopt);
  ASSERT_TRUE(looped);
  EXPECT_EQ(group("G3").vaultId, "V2");
  EXPECT_EQ(group("G2").vaultId, "V2");
}

TEST_F(Mover, ADatabaseFailureRollsTheWholeMoveBack) {
  // The target passes the cycle check, and the foreign key then refuses it. G2 keeps its parent
  // and G3 its old time, so nothing of the move remains.
  auto failed = mover.moveGroup("G2", "V1", std::string("no-such-group"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(std::get<StoreError>(failed.error()).kind, StoreErrorKind::foreignKeyViolation);
  EXPECT_EQ(group("G2").parentId, "G1");
  EXPECT_EQ(group("G3").updatedAt, before);
}

}  // namespace
