// The sidebar's vault writes against a real temporary vault: moves and a refused cycle,
// renames and new groups, duplicates, and each delete with what the schema removes or
// clears and the tombstones left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "corvanthel/sidebar/SidebarEdits.h"
#include "corvanthel/sidebar/SidebarTree.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::sidebar;
using namespace vaulttest;
using namespace std::chrono_literals;
using corvanthel::vault_store::ForwardingRuleRecord;
using corvanthel::vault_store::HostGroupRecord;
using corvanthel::vault_store::HostRecord;
using corvanthel::vault_store::IdentityRecord;
using corvanthel::vault_store::VaultRecord;

// Calls the edits directly, without worker or model, and reads the database back after each one.
// The clock of the opened vault is moved by hand, so update times can be predicted.
class SidebarEdits : public ::testing::Test {
 protected:
  template <class T>
  void insert(T record) {
    auto done = vault_.db->repository<T>().insert(std::move(record));
    // A failed ASSERT leaves only this helper; the test is marked as failed but goes on.
    ASSERT_TRUE(done) << done.error().message();
  }
  template <class T>
  std::vector<T> all() {
    auto rows = vault_.db->repository<T>().all();
    EXPECT_TRUE(rows);
    auto list = rows ? *rows : std::vector<T>{};
    // Sorted by id so that comparisons and index access do not depend on the order in which the
    // database returns rows.
    std::sort(list.begin(), list.end(), [](const T& a, const T& b) { return a.id < b.id; });
    return list;
  }
  template <class T>
  std::optional<T> find(const std::string& id) {
    auto found = vault_.db->repository<T>().find(id);
    // A failed read and a missing record both come back as nothing, so the failure is recorded
    // here to keep the two apart.
    EXPECT_TRUE(found);
    return found ? *found : std::nullopt;
  }
  std::vector<std::string> tombstones() {
    auto rows = vault_.db->tombstones().all();
    std::vector<std::string> out;
    for (const auto& t : rows ? *rows : std::vector<corvanthel::vault_store::TombstoneRecord>{}) {
      out.push_back(t.entity + ":" + t.id);
    }
    // Sorting drops the order of deletion: the tests compare which tombstones exist, not when they
    // were written.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Where every group and host is, and when each last changed.
  std::vector<std::string> placesSnapshot() {
    // The update times are included so that a write which puts a row back in the same place is
    // noticed as well.
    std::vector<std::string> out;
    for (const auto& g : all<HostGroupRecord>()) {
      out.push_back("g " + g.id + " " + g.vaultId + " " + g.parentId.value_or("-") + " " +
                    g.updatedAt);
    }
    for (const auto& h : all<HostRecord>()) {
      out.push_back("h " + h.id + " " + h.vaultId + " " + h.groupId.value_or("-") + " " +
                    h.updatedAt);
    }
    return out;
  }
  HostRecord hostIn(const std::string& id, const std::string& vaultId,
                    std::optional<std::string> groupId = std::nullopt) {
    HostRecord h = hostRecord(id, vaultId);
    h.groupId = std::move(groupId);
    return h;
  }
  // Two vaults: A with groups top -> mid -> leaf and host h-top in top, h-leaf in leaf,
  // h-root at the root; B with group other holding h-other.
  void twoVaults() {
    insert(vaultRecord("A"));
    insert(vaultRecord("B"));
    // Each group follows its parent, and the hosts come last, so a row refers only to rows already
    // stored.
    insert(groupRecord("top", "A"));
    insert(groupRecord("mid", "A", "top"));
    insert(groupRecord("leaf", "A", "mid"));
    insert(groupRecord("other", "B"));
    insert(hostIn("h-top", "A", "top"));
    insert(hostIn("h-leaf", "A", "leaf"));
    insert(hostIn("h-root", "A"));
    insert(hostIn("h-other", "B", "other"));
  }

  OpenVault vault_;
};

TEST_F(SidebarEdits, HostMovesIntoAGroupOfAnotherVault) {
  twoVaults();
  ASSERT_TRUE(edits::moveHost(vault_.db, "h-root", {"B", "other"}));
  const auto moved = find<HostRecord>("h-root");
  EXPECT_EQ(moved->vaultId, "B");
  EXPECT_EQ(moved->groupId, "other");
  // The way back goes to the vault root: a placement without a group must clear the old group, not
  // keep it.
  ASSERT_TRUE(edits::moveHost(vault_.db, "h-root", {"A", std::nullopt}));
  EXPECT_EQ(find<HostRecord>("h-root")->groupId, std::nullopt);
}

TEST_F(SidebarEdits, HostMovedToItsOwnPlaceOnlyGetsANewUpdateTime) {
  twoVaults();
  const auto before = *find<HostRecord>("h-top");
  // Without this step the old and the new update time would be equal and the last check could not
  // tell them apart.
  vault_.clock.advance(5s);
  ASSERT_TRUE(edits::moveHost(vault_.db, "h-top", {"A", "top"}));
  const auto after = *find<HostRecord>("h-top");
  EXPECT_EQ(after.groupId, before.groupId);
  EXPECT_NE(after.updatedAt, before.updatedAt);
  // Moving a host that no longer exists counts as success, unlike renameHost, which reports
  // recordNotFound.
  EXPECT_TRUE(edits::moveHost(vault_.db, "no-such-host", {"A", std::nullopt}));
}

// The refusal is silent: moveGroup returns success although nothing was written. The caller
// therefore gets no error to show for a drop in the wrong place.
TEST_F(SidebarEdits, GroupDroppedInsideItsOwnSubtreeChangesNothing) {
  twoVaults();
  const auto before = placesSnapshot();
  struct Case {
    const char* name;
    Placement to;
  };
  // On its own row, on a subgroup's row, and beside a host of a subgroup.
  const Case cases[] = {
      {"itself", {"A", "top"}}, {"subgroup", {"A", "leaf"}}, {"host in subgroup", {"A", "mid"}}};
  for (const auto& c : cases) {
    // Moves the clock on so that any write made by the refused move would show in the snapshot's
    // update times.
    vault_.clock.advance(1s);
    EXPECT_TRUE(edits::moveGroup(vault_.db, "top", c.to)) << c.name;
    EXPECT_EQ(placesSnapshot(), before) << c.name;
  }
}

// Only the moved group gets a new parent. Below it the vault id is rewritten on every group and
// host, while their parent and group links stay, so the subtree keeps its shape.
TEST_F(SidebarEdits, GroupMovedToAnotherVaultTakesItsSubtreeAndHosts) {
  twoVaults();
  ASSERT_TRUE(edits::moveGroup(vault_.db, "mid", {"B", std::nullopt}));
  EXPECT_EQ(find<HostGroupRecord>("mid")->parentId, std::nullopt);
  EXPECT_EQ(find<HostGroupRecord>("mid")->vaultId, "B");
  EXPECT_EQ(find<HostGroupRecord>("leaf")->vaultId, "B");
  EXPECT_EQ(find<HostGroupRecord>("leaf")->parentId, "mid");
  EXPECT_EQ(find<HostRecord>("h-leaf")->vaultId, "B");
  EXPECT_EQ(find<HostRecord>("h-leaf")->groupId, "leaf");
  // The host in "top", above the moved group, must stay behind.
  EXPECT_EQ(find<HostRecord>("h-top")->vaultId, "A");
}

TEST_F(SidebarEdits, RenamesChangeTheNameAndUpdateTimeOnly) {
  twoVaults();
  const auto before = *find<HostRecord>("h-top");
  vault_.clock.advance(2s);
  ASSERT_TRUE(edits::renameHost(vault_.db, "h-top", "web"));
  auto after = *find<HostRecord>("h-top");
  EXPECT_EQ(after.label, "web");
  // The exact time of the vault's clock is expected, not just a changed one.
  EXPECT_EQ(after.updatedAt, vault_.clock.text());
  EXPECT_EQ(after.createdAt, before.createdAt);
  EXPECT_EQ(after.address, before.address);
  EXPECT_EQ(after.groupId, before.groupId);

  ASSERT_TRUE(edits::renameGroup(vault_.db, "mid", "Middle"));
  EXPECT_EQ(find<HostGroupRecord>("mid")->name, "Middle");
  // Renaming a deleted host is an error of its own kind, which lets the caller tell it from other
  // failures of the store.
  const auto gone = edits::renameHost(vault_.db, "deleted-meanwhile", "x");
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().kind, corvanthel::vault_store::StoreErrorKind::recordNotFound);
}

TEST_F(SidebarEdits, NewGroupIsNamedNewGroupAtSortOrderZero) {
  twoVaults();
  // The caller chooses the id, so it knows which row to look for once the group has been written.
  ASSERT_TRUE(edits::createGroup(vault_.db, "NEW", "A", "top"));
  const auto made = *find<HostGroupRecord>("NEW");
  EXPECT_EQ(made.name, "New Group");
  EXPECT_EQ(made.sortOrder, 0);
  EXPECT_EQ(made.parentId, "top");
  EXPECT_EQ(made.createdAt, vault_.clock.text());
  // An unknown vault makes the insert fail, and no half-made group may remain.
  EXPECT_FALSE(edits::createGroup(vault_.db, "BAD", "no-such-vault", std::nullopt));
  EXPECT_FALSE(find<HostGroupRecord>("BAD"));
}

TEST_F(SidebarEdits, DuplicatesTakeFreeNamesOfTheirVaultOnly) {
  insert(vaultRecord("A"));
  insert(vaultRecord("B"));
  HostRecord web = hostIn("web", "A");
  web.label = "web";
  insert(web);
  // The name "web copy" is taken in the other vault only. If names were compared across vaults,
  // the first copy would be called "web copy 2".
  HostRecord elsewhere = hostIn("b-copy", "B");
  elsewhere.label = "web copy";
  insert(elsewhere);
  std::vector<std::string> labels;
  // Each copy is stored before the next is made and so occupies its name: "web copy" first, then
  // the numbering starts at 2.
  for (const char* source : {"web", "web", "web"}) {
    auto copy = edits::duplicateHost(vault_.db, source);
    ASSERT_TRUE(copy) << copy.error().message();
    labels.push_back(copy->label);
    EXPECT_EQ(find<HostRecord>(copy->id)->label, copy->label);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"web copy", "web copy 2", "web copy 3"}));
  EXPECT_FALSE(edits::duplicateHost(vault_.db, "no-such-host"));
}

// Whether a login is copied depends on its use. "own" belongs to one host and is duplicated with
// it; "shared" is used by two hosts, so the copy refers to the same record.
TEST_F(SidebarEdits, DuplicateCopiesConnectionSettingsAnOwnLoginAndRulesSwitchedOff) {
  insert(vaultRecord("A"));
  insert(groupRecord("g", "A"));
  IdentityRecord own = identityRecord("own");
  own.authMethod = AuthMethod::password;
  own.password = "s3cret";
  insert(own);
  insert(identityRecord("shared"));
  HostRecord ftp = hostIn("ftp", "A", "g");
  ftp.connType = ConnType::ftps;
  ftp.config = R"({"tls":"implicit","passive":true})";
  ftp.initialCommands = "cd /srv";
  ftp.tags = {"prod", "files"};
  ftp.identityId = "own";
  insert(ftp);
  HostRecord jump = hostIn("jump", "A");
  insert(jump);
  HostRecord sharing = hostIn("sharing", "A");
  sharing.identityId = "shared";
  sharing.jumpHostId = "jump";
  insert(sharing);
  insert(hostIn("sharing-too", "A"));
  {
    // Gives "shared" its second user. With "sharing" alone it would be used by one host, just like
    // "own", and would be copied.
    HostRecord also = *find<HostRecord>("sharing-too");
    also.identityId = "shared";
    ASSERT_TRUE(vault_.db->repository<HostRecord>().update(also));
  }
  for (const char* id : {"r1", "r2", "r3"}) insert(ruleRecord(id, "ftp"));
  {
    // One rule is switched off beforehand, so the source has enabled and disabled rules and the
    // copies can be seen to be off in both cases.
    auto r3 = *find<ForwardingRuleRecord>("r3");
    r3.enabled = false;
    ASSERT_TRUE(vault_.db->repository<ForwardingRuleRecord>().update(r3));
  }

  const auto copy = edits::duplicateHost(vault_.db, "ftp");
  ASSERT_TRUE(copy) << copy.error().message();
  const auto made = *find<HostRecord>(copy->id);
  EXPECT_EQ(made.config, ftp.config);
  EXPECT_EQ(made.connType, ConnType::ftps);
  EXPECT_EQ(made.groupId, "g");
  EXPECT_EQ(made.initialCommands, "cd /srv");
  EXPECT_EQ(made.tags, ftp.tags);
  ASSERT_TRUE(made.identityId);
  // The copy has a separate identity with the same password and username, so a later change to one
  // login does not reach the other.
  EXPECT_NE(*made.identityId, "own");
  const auto login = *find<IdentityRecord>(*made.identityId);
  EXPECT_EQ(login.password, "s3cret");
  EXPECT_EQ(login.username, own.username);

  std::vector<ForwardingRuleRecord> copiedRules;
  // Rules are picked by the id of the copied host, since their own ids are new and unknown to the
  // test.
  for (const auto& r : all<ForwardingRuleRecord>()) {
    if (r.hostId == copy->id) copiedRules.push_back(r);
  }
  ASSERT_EQ(copiedRules.size(), 3u);
  for (const auto& r : copiedRules) {
    EXPECT_FALSE(r.enabled);
    EXPECT_EQ(r.bindPort, 8080);
  }
  // Switching off applies to the copies; the original rule stays on.
  EXPECT_TRUE(find<ForwardingRuleRecord>("r1")->enabled);

  // Duplicating this host adds no identity: a copy of "shared" would make the count below four
  // instead of three.
  const auto shared = edits::duplicateHost(vault_.db, "sharing");
  ASSERT_TRUE(shared);
  EXPECT_EQ(find<HostRecord>(shared->id)->identityId, "shared");
  EXPECT_EQ(find<HostRecord>(shared->id)->jumpHostId, "jump");
  EXPECT_EQ(all<IdentityRecord>().size(), 3u);  // own, its copy, shared
}

// The host behind the deleted one survives and only loses its jump reference. The removed rule
// leaves no tombstone of its own, just the host does.
TEST_F(SidebarEdits, HostDeleteRemovesItsRulesAndClearsJumpsToIt) {
  insert(vaultRecord("A"));
  insert(hostIn("bastion", "A"));
  HostRecord behind = hostIn("behind", "A");
  behind.jumpHostId = "bastion";
  insert(behind);
  insert(ruleRecord("r1", "bastion"));
  ASSERT_TRUE(edits::deleteHost(vault_.db, "bastion"));
  EXPECT_FALSE(find<HostRecord>("bastion"));
  EXPECT_EQ(find<HostRecord>("behind")->jumpHostId, std::nullopt);
  EXPECT_TRUE(all<ForwardingRuleRecord>().empty());
  EXPECT_EQ(tombstones(), (std::vector<std::string>{"host:bastion"}));
}

// Identities do not belong to a vault, so "login" stays. Everything else inside vault A goes with
// it under a single tombstone for the vault, without one for each group or host.
TEST_F(SidebarEdits, VaultDeleteTakesItsContentButNoLogins) {
  twoVaults();
  insert(identityRecord("login"));
  insert(ruleRecord("r1", "h-leaf"));
  ASSERT_TRUE(edits::deleteVault(vault_.db, "A"));
  for (const auto& h : all<HostRecord>()) EXPECT_EQ(h.vaultId, "B") << h.id;
  for (const auto& g : all<HostGroupRecord>()) EXPECT_EQ(g.vaultId, "B") << g.id;
  EXPECT_TRUE(all<ForwardingRuleRecord>().empty());
  EXPECT_EQ(all<IdentityRecord>().size(), 1u);
  EXPECT_EQ(tombstones(), (std::vector<std::string>{"vault:A"}));
}

TEST_F(SidebarEdits, GroupDeleteRemovesSubgroupsFirstAndLeavesHostsAtTheRoot) {
  // A with children B (which has C) and D: deleted C, B, D, then A.
  insert(vaultRecord("V"));
  // Parents are listed before their children, as the inserts need them. "keep" stands outside the
  // deleted tree and must be untouched at the end.
  for (auto [id, parent] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"A", std::nullopt}, {"B", "A"}, {"C", "B"}, {"D", "A"}, {"keep", std::nullopt}}) {
    insert(groupRecord(id, "V", parent));
  }
  insert(hostIn("in-a", "V", "A"));
  insert(hostIn("in-c", "V", "C"));
  insert(hostIn("in-keep", "V", "keep"));
  // Kept to compare the update time after the delete.
  const auto before = *find<HostRecord>("in-c");

  std::vector<GroupItem> groups;
  for (const auto& g : all<HostGroupRecord>())
    groups.push_back({g.id, g.vaultId, g.parentId, g.name, 0});
  // Children come before their parent. From "A" the walk enters B, then C: it gives C, B and last
  // D. "A" itself is not in the result and is passed to deleteGroup separately.
  std::vector<std::string> order;
  for (const auto& g : descendantGroups(groups, "A")) order.push_back(g.id);
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "D"}));

  // Makes a new update time visible: were the hosts rewritten by the delete, in-c would now carry
  // a later one.
  vault_.clock.advance(3s);
  ASSERT_TRUE(edits::deleteGroup(vault_.db, "A", order));
  const auto left = all<HostGroupRecord>();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].id, "keep");
  EXPECT_EQ(find<HostRecord>("in-a")->groupId, std::nullopt);
  EXPECT_EQ(find<HostRecord>("in-c")->groupId, std::nullopt);
  // The group link is cleared without counting as a change of the host, so its update time stays
  // the old one.
  EXPECT_EQ(find<HostRecord>("in-c")->updatedAt, before.updatedAt);
  EXPECT_EQ(find<HostRecord>("in-keep")->groupId, "keep");
  // Unlike the content of a deleted vault, every deleted group leaves its own tombstone. The hosts
  // were only detached and leave none.
  EXPECT_EQ(tombstones(), (std::vector<std::string>{"host_group:A", "host_group:B", "host_group:C",
                                                    "host_group:D"}));
}

}  // namespace
