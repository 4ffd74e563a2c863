#include "vault-format/VaultMerge.h"

#include "Samples.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_format;
using namespace samples;

constexpr const char* kNow = "2026-12-14T08:05:09Z";
constexpr const char* kImported = "IMPORTED-ID";

struct Planned {
  MergePlan plan;
  int idCalls = 0;
};

Planned planOf(const VaultPayload& incoming, const LocalVaultState& local) {
  Planned out;
  out.plan = corvanthel::vault_format::VaultMerge::plan(incoming, local, kNow, [&] {
    ++out.idCalls;
    return std::string(kImported);
  });
  return out;
}

EntityRef ref(const char* entity, const char* id) { return {entity, id}; }

ReferentialRepair nulledRepair(const char* entity, const char* id, const char* field) {
  return {entity, id, field, ReferentialRepair::Nulled{}};
}

ReferentialRepair movedRepair(const char* entity, const char* id) {
  return {entity, id, "vaultId", ReferentialRepair::ReassignedToImportedVault{kImported}};
}

enum class Outcome { insert, update, skip };

TEST(VaultMerge, LastWriterWinsByTimestampText) {
  struct Case {
    const char* name;
    std::optional<std::string> localUpdated;
    std::optional<std::string> localTombstone;
    std::string incomingUpdated;
    Outcome expected;
  };
  const Case cases[] = {
      {"no local row", std::nullopt, std::nullopt, "2026-01-01T00:00:00.000Z", Outcome::insert},
      {"local older", "2026-01-01T00:00:00.000Z", std::nullopt, "2026-01-02T00:00:00.000Z", Outcome::update},
      {"same time keeps local", "2026-01-01T00:00:00.000Z", std::nullopt, "2026-01-01T00:00:00.000Z",
       Outcome::skip},
      {"local newer", "2026-01-03T00:00:00.000Z", std::nullopt, "2026-01-02T00:00:00.000Z", Outcome::skip},
      {"milliseconds sort before whole second", "2026-01-01T00:00:09.999Z", std::nullopt,
       "2026-01-01T00:00:09Z", Outcome::update},
      {"newer local tombstone rejects", std::nullopt, "2026-01-05T00:00:00.000Z", "2026-01-02T00:00:00.000Z",
       Outcome::skip},
      {"equal local tombstone lets it back", std::nullopt, "2026-01-02T00:00:00.000Z",
       "2026-01-02T00:00:00.000Z", Outcome::insert},
      {"older local tombstone lets it back", std::nullopt, "2026-01-01T00:00:00.000Z",
       "2026-01-02T00:00:00.000Z", Outcome::insert},
      {"newer tombstone beats a newer row", "2026-01-01T00:00:00.000Z", "2026-01-05T00:00:00.000Z",
       "2026-01-02T00:00:00.000Z", Outcome::skip},
  };
  for (const auto& c : cases) {
    for (const char* entity : {"vault", "host", "forwarding_rule"}) {
      VaultPayload incoming = emptyPayload();
      LocalVaultState local;
      const std::string e = entity;
      // Every kind of row keeps its parents locally, so nothing needs repair.
      local.vaults.push_back(vault("PV"));
      local.hosts.push_back(host("PH", "PV"));
      if (e == "vault") {
        incoming.vaults.push_back(vault("X", c.incomingUpdated));
        if (c.localUpdated) local.vaults.push_back(vault("X", *c.localUpdated));
      } else if (e == "host") {
        incoming.hosts.push_back(host("X", "PV", c.incomingUpdated));
        if (c.localUpdated) local.hosts.push_back(host("X", "PV", *c.localUpdated));
      } else {
        incoming.forwardingRules.push_back(rule("X", "PH", c.incomingUpdated));
        if (c.localUpdated) local.forwardingRules.push_back(rule("X", "PH", *c.localUpdated));
      }
      if (c.localTombstone) local.tombstones.push_back({e, "X", *c.localTombstone});
      const auto p = planOf(incoming, local).plan;
      const std::vector<EntityRef> mine{{e, "X"}};
      const std::vector<EntityRef> none;
      EXPECT_EQ(p.inserts, c.expected == Outcome::insert ? mine : none) << c.name << " " << e;
      EXPECT_EQ(p.updates, c.expected == Outcome::update ? mine : none) << c.name << " " << e;
      EXPECT_EQ(p.skips, c.expected == Outcome::skip ? mine : none) << c.name << " " << e;
      const size_t adopted = c.expected == Outcome::skip ? 0 : 1;
      EXPECT_EQ(e == "vault" ? p.resolvedVaults.size()
                : e == "host" ? p.resolvedHosts.size()
                              : p.resolvedForwardingRules.size(),
                adopted)
          << c.name << " " << e;
      EXPECT_TRUE(p.referentialRepairs.empty()) << c.name << " " << e;
    }
  }
}

TEST(VaultMerge, UpdatedRowIsListedInFullAndPassesRunInKindOrder) {
  VaultPayload incoming = emptyPayload();
  incoming.forwardingRules = {rule("R", "H")};
  incoming.hosts = {host("H", "V", "2026-02-01T00:00:00.000Z")};
  incoming.identities = {identity("I", "K")};
  incoming.keys = {key("K")};
  incoming.vaults = {vault("V")};
  incoming.groups = {group("G", "V")};
  incoming.hosts[0].label = "renamed";
  LocalVaultState local;
  local.hosts = {host("H", "V")};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.inserts, (std::vector<EntityRef>{ref("vault", "V"), ref("key", "K"), ref("identity", "I"),
                                               ref("host_group", "G"), ref("forwarding_rule", "R")}));
  EXPECT_EQ(p.updates, (std::vector<EntityRef>{ref("host", "H")}));
  ASSERT_EQ(p.resolvedHosts.size(), 1u);
  EXPECT_EQ(p.resolvedHosts[0], incoming.hosts[0]);
}

TEST(VaultMerge, IncomingTombstonesDeleteOnlyStrictlyOlderLocalRows) {
  VaultPayload incoming = emptyPayload();
  incoming.tombstones = {{"key", "K-old", "2026-03-01T00:00:00.000Z"},
                         {"key", "K-same", "2026-01-01T00:00:00.000Z"},
                         {"key", "K-missing", "2026-03-01T00:00:00.000Z"},
                         {"known_host", "KH", "2026-03-01T00:00:00.000Z"},
                         {"identity", "I-new", "2025-03-01T00:00:00.000Z"}};
  LocalVaultState local;
  local.keys = {key("K-old"), key("K-same")};
  local.identities = {identity("I-new")};
  local.knownHosts = {knownHost("KH", "h", 22, "A")};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.deletions, (std::vector<EntityRef>{ref("key", "K-old")}));
  EXPECT_EQ(p.importedTombstones, incoming.tombstones);
}

TEST(VaultMerge, RowPutBackAfterItsDeletionIsNotDeleted) {
  struct Case {
    const char* name;
    std::string incomingRowUpdated;
    bool deleted;
  };
  const Case cases[] = {
      {"row written after the deletion", "2026-04-01T00:00:00.000Z", false},
      {"row written at the deletion", "2026-03-01T00:00:00.000Z", false},
      {"row written before the deletion", "2026-02-01T00:00:00.000Z", true},
  };
  for (const auto& c : cases) {
    VaultPayload incoming = emptyPayload();
    incoming.hosts = {host("H", "V", c.incomingRowUpdated)};
    incoming.tombstones = {{"host", "H", "2026-03-01T00:00:00.000Z"}};
    LocalVaultState local;
    local.vaults = {vault("V")};
    local.hosts = {host("H", "V", "2026-01-01T00:00:00.000Z")};
    const auto p = planOf(incoming, local).plan;
    EXPECT_EQ(p.deletions.size(), c.deleted ? 1u : 0u) << c.name;
    EXPECT_EQ(p.updates, (std::vector<EntityRef>{ref("host", "H")})) << c.name;
    EXPECT_EQ(p.importedTombstones.size(), 1u) << c.name;
  }
}

TEST(VaultMerge, KnownHostsMergeByHostPortAndKeyType) {
  VaultPayload incoming = emptyPayload();
  incoming.knownHosts = {
      knownHost("r-new", "new.example", 22, "N"),
      knownHost("r-conflict", "a.example", 22, "OTHER"),
      knownHost("r-port", "a.example", 2222, "OTHER"),
      knownHost("r-earlier", "b.example", 22, "B", "2025-01-01T00:00:00.000Z"),
      knownHost("r-later", "c.example", 22, "C", "2027-01-01T00:00:00.000Z"),
      knownHost("r-equal", "d.example", 22, "D", "2025-06-01T00:00:00.000Z"),
  };
  LocalVaultState local;
  local.knownHosts = {knownHost("l-a", "a.example", 22, "A"), knownHost("l-b", "b.example", 22, "B"),
                      knownHost("l-c", "c.example", 22, "C"), knownHost("l-d", "d.example", 22, "D")};
  local.knownHosts[1].fingerprint = "SHA256:local";
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.knownHostInserts, (std::vector{incoming.knownHosts[0], incoming.knownHosts[2]}));
  EXPECT_EQ(p.knownHostConflicts, (std::vector{KnownHostConflict{local.knownHosts[0], incoming.knownHosts[1]}}));
  auto earlier = local.knownHosts[1];
  earlier.firstSeen = "2025-01-01T00:00:00.000Z";
  EXPECT_EQ(p.resolvedKnownHosts, (std::vector{incoming.knownHosts[0], incoming.knownHosts[2], earlier}));
  EXPECT_NE((KnownHostConflict{local.knownHosts[0], incoming.knownHosts[1]}),
            (KnownHostConflict{incoming.knownHosts[1], local.knownHosts[0]}));
}

TEST(VaultMerge, ConflictIsReportedEvenWithEqualFingerprints) {
  VaultPayload incoming = emptyPayload();
  incoming.knownHosts = {knownHost("r", "a.example", 22, "OTHER")};
  LocalVaultState local;
  local.knownHosts = {knownHost("l", "a.example", 22, "A")};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.knownHostConflicts.size(), 1u);
  EXPECT_TRUE(p.knownHostInserts.empty());
  EXPECT_TRUE(p.resolvedKnownHosts.empty());
}

TEST(VaultMerge, DanglingReferencesAreRepairedInOrder) {
  VaultPayload incoming = emptyPayload();
  incoming.identities = {identity("I-dangling", "K-gone"), identity("I-rejected", "K-tomb"),
                         identity("I-fine", "K-local")};
  incoming.keys = {key("K-tomb", "2026-01-01T00:00:00.000Z")};
  auto h = host("H", "V-gone");
  h.identityId = "I-gone";
  h.jumpHostId = "H-gone";
  h.groupId = "G-gone";
  incoming.hosts = {h};
  incoming.groups = {group("G", "V-local", "G-gone")};
  incoming.forwardingRules = {rule("R-orphan", "H-gone"), rule("R-kept", "H")};
  LocalVaultState local;
  local.vaults = {vault("V-local")};
  local.keys = {key("K-local")};
  local.tombstones = {{"key", "K-tomb", "2026-06-01T00:00:00.000Z"}};
  const auto [p, calls] = planOf(incoming, local);
  EXPECT_EQ(p.referentialRepairs,
            (std::vector<ReferentialRepair>{
                nulledRepair("identity", "I-dangling", "keyId"), nulledRepair("identity", "I-rejected", "keyId"),
                movedRepair("host", "H"), nulledRepair("host", "H", "identityId"),
                nulledRepair("host", "H", "jumpHostId"), nulledRepair("host", "H", "groupId"),
                nulledRepair("host_group", "G", "parentId"),
                {"forwarding_rule", "R-orphan", "hostId", ReferentialRepair::DroppedMissingParent{}}}));
  EXPECT_EQ(p.resolvedIdentities[2].keyId, "K-local");
  EXPECT_EQ(p.resolvedHosts[0].vaultId, kImported);
  EXPECT_FALSE(p.resolvedHosts[0].identityId || p.resolvedHosts[0].jumpHostId || p.resolvedHosts[0].groupId);
  EXPECT_EQ(p.resolvedForwardingRules, (std::vector{incoming.forwardingRules[1]}));
  const auto orphan = ref("forwarding_rule", "R-orphan");
  EXPECT_EQ(std::count(p.inserts.begin(), p.inserts.end(), orphan), 0);
  EXPECT_EQ(calls, 1);
}

TEST(VaultMerge, OneImportedVaultServesEveryHomelessHostAndGroup) {
  VaultPayload incoming = emptyPayload();
  incoming.hosts = {host("H1", "V-x"), host("H2", "V-y")};
  incoming.groups = {group("G1", "V-z")};
  const auto [p, calls] = planOf(incoming, {});
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(p.importedVault);
  const PayloadVault expected{kImported, "Imported", VaultColor::purple, 0, kNow, kNow};
  EXPECT_EQ(*p.importedVault, expected);
  EXPECT_EQ(p.inserts.back(), ref("vault", kImported));
  EXPECT_EQ(p.resolvedVaults, (std::vector{expected}));
  EXPECT_EQ(p.referentialRepairs, (std::vector<ReferentialRepair>{movedRepair("host", "H1"),
                                                                  movedRepair("host", "H2"),
                                                                  movedRepair("host_group", "G1")}));
  for (const auto& h : p.resolvedHosts) EXPECT_EQ(h.vaultId, kImported);
  EXPECT_EQ(p.resolvedGroups[0].vaultId, kImported);
}

// Short ids live inside their strings, so a view taken from a list that grows later
// would point at freed memory once the "Imported" vault is added to the plan.
TEST(VaultMerge, JumpHostsAmongNewHostsSurviveTheImportedVault) {
  VaultPayload incoming = emptyPayload();
  for (const char* id : {"h0", "h1", "h2", "h3"}) incoming.hosts.push_back(host(id, "v"));
  incoming.hosts[0].jumpHostId = "h1";
  incoming.hosts[1].jumpHostId = "h2";
  incoming.hosts[2].jumpHostId = "h3";
  incoming.hosts[3].jumpHostId = "h9";
  const auto [p, calls] = planOf(incoming, {});
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(p.inserts.back(), ref("vault", kImported));
  EXPECT_EQ(p.referentialRepairs,
            (std::vector<ReferentialRepair>{movedRepair("host", "h0"), movedRepair("host", "h1"),
                                            movedRepair("host", "h2"), movedRepair("host", "h3"),
                                            nulledRepair("host", "h3", "jumpHostId")}));
  EXPECT_EQ(p.resolvedHosts[0].jumpHostId, "h1");
  EXPECT_EQ(p.resolvedHosts[2].jumpHostId, "h3");
  EXPECT_FALSE(p.resolvedHosts[3].jumpHostId);
}

TEST(VaultMerge, HostWhoseVaultIsRejectedByALocalTombstoneMovesToImported) {
  VaultPayload incoming = emptyPayload();
  incoming.vaults = {vault("V")};
  incoming.hosts = {host("H", "V")};
  LocalVaultState local;
  local.tombstones = {{"vault", "V", "2026-09-01T00:00:00.000Z"}};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.skips, (std::vector<EntityRef>{ref("vault", "V")}));
  EXPECT_EQ(p.resolvedHosts[0].vaultId, kImported);
}

TEST(VaultMerge, EmptyPayloadGivesEmptyPlanWithoutMakingAnId) {
  LocalVaultState local;
  local.vaults = {vault("V")};
  local.hosts = {host("H", "V")};
  const auto [p, calls] = planOf(emptyPayload(), local);
  EXPECT_EQ(p, MergePlan{});
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(p.importedVault);
}

TEST(VaultMerge, GroupCyclesLoseTheirParents) {
  VaultPayload incoming = emptyPayload();
  incoming.groups = {group("A", "V", "B"), group("B", "V", "A"), group("C", "V", "A"), group("S", "V", "S"),
                     group("D", "V", "L1"), group("E", "V", "L2"), group("F", "V", "B")};
  LocalVaultState local;
  local.vaults = {vault("V")};
  // L1 sits under a local root; L2 hangs below the incoming cycle.
  local.groups = {group("L0", "V"), group("L1", "V", "L0"), group("L2", "V", "A")};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.referentialRepairs,
            (std::vector<ReferentialRepair>{
                nulledRepair("host_group", "A", "parentId"), nulledRepair("host_group", "B", "parentId"),
                nulledRepair("host_group", "C", "parentId"), nulledRepair("host_group", "S", "parentId"),
                nulledRepair("host_group", "E", "parentId"), nulledRepair("host_group", "F", "parentId")}));
  EXPECT_EQ(p.resolvedGroups[4].parentId, "L1");
}

TEST(VaultMerge, MissingParentIsRepairedOnceNotAgainAsACycle) {
  VaultPayload incoming = emptyPayload();
  incoming.groups = {group("A", "V", "nowhere")};
  LocalVaultState local;
  local.vaults = {vault("V")};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.referentialRepairs, (std::vector{nulledRepair("host_group", "A", "parentId")}));
}

// Rows the same plan deletes, directly or through the schema's cascades, are not
// there for the incoming rows to point at.
TEST(VaultMerge, RowsDeletedByThePlanDoNotCountAsPresent) {
  const char* tomb = "2026-06-01T00:00:00.000Z";
  VaultPayload incoming = emptyPayload();
  incoming.tombstones = {{"vault", "V-dead", tomb},
                         {"host", "H-dead", tomb},
                         {"key", "K-dead", tomb},
                         {"host_group", "G-dead", tomb}};
  auto h = host("H-new", "V-dead");
  h.groupId = "G-in-dead-vault";
  h.jumpHostId = "H-dead";
  auto h2 = host("H-new2", "V-live");
  h2.groupId = "G-under-dead";
  incoming.hosts = {h, h2};
  incoming.identities = {identity("I-new", "K-dead")};
  incoming.groups = {group("G-new", "V-live", "G-dead")};
  incoming.forwardingRules = {rule("R-on-dead", "H-dead"), rule("R-on-cascaded", "H-in-dead-vault"),
                              rule("R-fine", "H-live")};
  LocalVaultState local;
  local.vaults = {vault("V-dead"), vault("V-live")};
  local.hosts = {host("H-dead", "V-live"), host("H-in-dead-vault", "V-dead"), host("H-live", "V-live")};
  local.keys = {key("K-dead")};
  local.groups = {group("G-in-dead-vault", "V-dead"), group("G-dead", "V-live"),
                  group("G-under-dead", "V-live", "G-dead")};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.deletions.size(), 4u);
  EXPECT_EQ(p.referentialRepairs,
            (std::vector<ReferentialRepair>{
                nulledRepair("identity", "I-new", "keyId"), movedRepair("host", "H-new"),
                nulledRepair("host", "H-new", "jumpHostId"), nulledRepair("host", "H-new", "groupId"),
                nulledRepair("host", "H-new2", "groupId"), nulledRepair("host_group", "G-new", "parentId"),
                {"forwarding_rule", "R-on-dead", "hostId", ReferentialRepair::DroppedMissingParent{}},
                {"forwarding_rule", "R-on-cascaded", "hostId", ReferentialRepair::DroppedMissingParent{}}}));
  EXPECT_EQ(p.resolvedForwardingRules, (std::vector{incoming.forwardingRules[2]}));
}

// A local row that the payload updates is written before the deletions, with its new
// parent, so a cascade from its old parent does not reach it.
TEST(VaultMerge, UpdatedRowMovedOutOfADeletedVaultStaysPresent) {
  const char* tomb = "2026-06-01T00:00:00.000Z";
  VaultPayload incoming = emptyPayload();
  incoming.tombstones = {{"vault", "V-dead", tomb}};
  incoming.hosts = {host("H", "V-live", "2026-07-01T00:00:00.000Z")};
  incoming.forwardingRules = {rule("R", "H")};
  LocalVaultState local;
  local.vaults = {vault("V-dead"), vault("V-live")};
  local.hosts = {host("H", "V-dead")};
  const auto p = planOf(incoming, local).plan;
  EXPECT_EQ(p.deletions, (std::vector<EntityRef>{ref("vault", "V-dead")}));
  EXPECT_TRUE(p.referentialRepairs.empty());
  EXPECT_EQ(p.resolvedForwardingRules.size(), 1u);
}

TEST(MergePlanModel, EqualityAndHashingFollowEveryField) {
  EXPECT_NE(ref("host", "X"), ref("vault", "X"));
  EXPECT_NE(EntityRefHash()(ref("host", "X")), EntityRefHash()(ref("vault", "X")));
  EXPECT_NE(ReferentialRepair::Resolution(ReferentialRepair::ReassignedToImportedVault{"A"}),
            ReferentialRepair::Resolution(ReferentialRepair::ReassignedToImportedVault{"B"}));
  EXPECT_NE(ReferentialRepair::Resolution(ReferentialRepair::Nulled{}),
            ReferentialRepair::Resolution(ReferentialRepair::DroppedMissingParent{}));
  MergePlan a;
  a.inserts = {ref("host", "1"), ref("host", "2")};
  MergePlan b = a;
  EXPECT_EQ(a, b);
  std::swap(b.inserts[0], b.inserts[1]);
  EXPECT_NE(a, b);
  EXPECT_EQ(MergePlan{}, MergePlan{});
}

TEST(MergePlanModel, SummaryShowsOptionalLinesOnlyWhenNotZero) {
  MergePlan p;
  p.inserts = {ref("host", "1")};
  EXPECT_EQ(summary(p), (std::vector<PlanSummaryLine>{
                            {"Add", 1}, {"Update", 0}, {"Unchanged / older (skipped)", 0}}));
  p.deletions = {ref("host", "2")};
  p.knownHostConflicts.resize(2, KnownHostConflict{knownHost("a", "h", 1, "x"), knownHost("b", "h", 1, "y")});
  EXPECT_EQ(summary(p), (std::vector<PlanSummaryLine>{{"Add", 1},
                                                     {"Update", 0},
                                                     {"Unchanged / older (skipped)", 0},
                                                     {"Delete (removed remotely)", 1},
                                                     {"Known-host conflicts (local kept)", 2}}));
}

}  // namespace
