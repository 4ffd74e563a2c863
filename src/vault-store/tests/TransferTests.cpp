/*
 * Checks how a whole vault is exported, replaced by a payload, and merged with a plan. Tests
 * usually seed one vault, export or alter its content, write it to the same or another vault, and
 * then look at the tables with plain SQL or compare two snapshots. SQL is used where an export
 * would hide a detail, such as which row id survived. The failure tests take a snapshot first and
 * expect the same one afterwards, so a write has to take effect completely or not at all.
 */
#include "vault-store/VaultTransfer.h"

#include "vault-store/tests/TransferSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_format;
using namespace corvanthel::vault_store;
using namespace vaulttest;
using transfertest::seed;
using transfertest::snapshot;

// Returns a pointer into the given vector, valid while that vector lives and is not changed, or
// nullptr when no item has the id.
template <class T>
const T* byId(const std::vector<T>& items, const std::string& id) {
  const auto it = std::find_if(items.begin(), items.end(), [&](const T& t) { return t.id == id; });
  return it == items.end() ? nullptr : &*it;
}

TEST(VaultTransferExport, ReadsEveryTableAsPayloadItems) {
  OpenVault v;
  seed(*v.db);
  const auto p = corvanthel::vault_store::VaultTransfer::exportPayload(*v.db);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->schemaVersion, 1);
  EXPECT_EQ(p->installId, "SOURCE-INSTALL");
  EXPECT_EQ(p->vaults.size(), 2u);
  EXPECT_EQ(p->groups.size(), 2u);
  // Three hosts were inserted but H3 was removed again, so two remain. In the same way KH2 is
  // missing from the known hosts below and appears as a tombstone instead.
  EXPECT_EQ(p->hosts.size(), 2u);
  EXPECT_EQ(p->forwardingRules.size(), 2u);
  EXPECT_EQ(p->knownHosts.size(), 1u);
  const auto* h1 = byId(p->hosts, "H1");
  const auto* h2 = byId(p->hosts, "H2");
  // Both pointers are dereferenced below, so a missing host has to end the test here.
  ASSERT_TRUE(h1 && h2);
  EXPECT_EQ(h1->config, R"({"endpoint":"https:\/\/s3.example","region":"eu-west-1"})");
  EXPECT_EQ(h1->initialCommands, "cd /srv");
  EXPECT_EQ(h1->tags, (std::vector<std::string>{"prod", "eu/west"}));
  EXPECT_FALSE(h2->config) << "the empty settings \"{}\" are left out";
  EXPECT_FALSE(h2->initialCommands);
  EXPECT_EQ(h2->jumpHostId, "H1");
  EXPECT_FALSE(byId(p->forwardingRules, "R2")->destPort);
  EXPECT_EQ(byId(p->keys, "K1")->passphrase, "pass/word");
  // The text "42" looks like a number but must come back as a string: the setting table holds
  // text, and the export does not guess a type.
  EXPECT_EQ(p->settings.at("term.scrollback"), JSONScalar::string("42")) << "settings stay texts";
  std::vector<std::string> tombstones;
  for (const auto& t : p->tombstones) tombstones.push_back(t.entity + "/" + t.id);
  // Sorted so that the check does not depend on the order in which the export lists tombstones.
  std::sort(tombstones.begin(), tombstones.end());
  EXPECT_EQ(tombstones, (std::vector<std::string>{"host/H3", "known_host/KH2"}));
}

TEST(VaultTransferExport, EmptyVaultWithoutInstallIdExportsEmptyLists) {
  OpenVault v;
  const auto p = corvanthel::vault_store::VaultTransfer::exportPayload(*v.db);
  ASSERT_TRUE(p);
  // The initialiser gives schema version 1 and an empty install id, then empty collections. A
  // vault with no install id is therefore exported with empty text and not refused.
  EXPECT_EQ(*p, (VaultPayload{1, "", {}, {}, {}, {}, {}, {}, {}, {}, {}}));
}

// OLD and old.setting exist only in the target and have to be gone afterwards, since the final
// comparison covers the whole payload. The install id is the exception: it belongs to the target
// and must survive.
TEST(VaultTransferReplace, PutsThePayloadInTheVaultsPlaceAndKeepsMeta) {
  OpenVault source, target;
  seed(*source.db);
  ASSERT_TRUE(target.db->repository<VaultRecord>().insert(vaultRecord("OLD")));
  ASSERT_TRUE(target.db->settings().set("old.setting", "x"));
  ASSERT_TRUE(target.db->meta().set("install_id", "TARGET-INSTALL"));
  auto payload = *corvanthel::vault_store::VaultTransfer::exportPayload(*source.db);
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::replace(payload, *target.db));
  auto after = *corvanthel::vault_store::VaultTransfer::exportPayload(*target.db);
  EXPECT_EQ(after.installId, "TARGET-INSTALL");
  // The install ids differ by design. Copying the payload's id over, once the target's own has
  // been checked, lets one == compare everything else.
  after.installId = payload.installId;
  EXPECT_EQ(after, payload);
}

// Each kind of scalar has one text form: -3 becomes "-3", true becomes "true", 0.5 becomes "0.5".
// The string "07" keeps its leading zero, which it would lose if it were read as a number on the
// way.
TEST(VaultTransferReplace, StoresEverySettingCaseAsText) {
  OpenVault v;
  VaultPayload p{1, "", {}, {}, {}, {}, {}, {}, {}, {}, {}};
  p.settings = {{"a", JSONScalar::integer(-3)},
                {"b", JSONScalar::boolean(true)},
                {"c", JSONScalar::real(0.5)},
                {"d", JSONScalar::string("07")}};
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::replace(p, *v.db));
  EXPECT_EQ(queryText(*v.db, "SELECT group_concat(key || '=' || value, ' ') FROM app_setting"),
            "a=-3 b=true c=0.5 d=07");
}

TEST(VaultTransferReplace, ChildGroupBeforeItsParentIsFine) {
  OpenVault v;
  VaultPayload p{1, "", {}, {}, {}, {}, {}, {}, {}, {}, {}};
  p.vaults = {corvanthel::vault_store::VaultTransfer::toItem(vaultRecord("V"))};
  // CHILD names PARENT before PARENT has been written. The order of groups in a payload is free,
  // so replace must not depend on parents coming first.
  p.groups = {corvanthel::vault_store::VaultTransfer::toItem(groupRecord("CHILD", "V", "PARENT")),
              corvanthel::vault_store::VaultTransfer::toItem(groupRecord("PARENT", "V"))};
  EXPECT_TRUE(corvanthel::vault_store::VaultTransfer::replace(p, *v.db));
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM host_group"), 2);
}

// Each case breaks one rule in a fresh export: unique host ids, references that resolve, or one
// known host per hostname, port and key type. The target is compared after every case, so a
// leftover from one failed replace is reported under that case's name.
TEST(VaultTransferReplace, AnInvalidPayloadLeavesTheVaultAsItWas) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas below capture nothing.
    void (*change)(VaultPayload&);
  };
  const Case cases[] = {
      {"two hosts with one id", [](VaultPayload& p) { p.hosts.push_back(p.hosts.front()); }},
      {"host in a vault the payload lacks", [](VaultPayload& p) { p.hosts.front().vaultId = "NOWHERE"; }},
      {"rule for a missing host", [](VaultPayload& p) { p.forwardingRules.front().hostId = "NOWHERE"; }},
      {"identity with a missing key", [](VaultPayload& p) { p.identities.front().keyId = "NOWHERE"; }},
      {"two known hosts with one triple",
       [](VaultPayload& p) {
         auto twin = p.knownHosts.front();
         // The copy gets an id of its own, so the clash lies in the hostname, port and key type
         // and not in the id.
         twin.id = "KH-twin";
         p.knownHosts.push_back(twin);
       }},
  };
  OpenVault source, target;
  seed(*source.db);
  ASSERT_TRUE(target.db->repository<VaultRecord>().insert(vaultRecord("KEEP")));
  ASSERT_TRUE(target.db->settings().set("keep", "1"));
  // The target holds a vault and a setting of its own. If replace cleared the tables and then
  // failed without rolling back, their absence would show in the comparison.
  const auto before = snapshot(*target.db);
  for (const auto& c : cases) {
    auto payload = *corvanthel::vault_store::VaultTransfer::exportPayload(*source.db);
    c.change(payload);
    EXPECT_FALSE(corvanthel::vault_store::VaultTransfer::replace(payload, *target.db)) << c.name;
    EXPECT_EQ(snapshot(*target.db), before) << c.name;
  }
}

MergePlan emptyPlan() { return MergePlan{}; }

// Hosts hang on their vault, and rules on their host, by cascading references. Writing a changed
// row by deleting and inserting it again would take those dependants along, so the update has to
// happen in place. The counts of one for H1 and R1, and the jump host still set on H2, show that
// it does.
TEST(VaultTransferMerge, UpdatingAVaultKeepsItsHostsAndRules) {
  OpenVault v;
  seed(*v.db);
  auto plan = emptyPlan();
  auto renamed = corvanthel::vault_store::VaultTransfer::toItem(v.db->repository<VaultRecord>().find("V1")->value());
  renamed.name = "Renamed";
  renamed.color = VaultColor::amber;
  renamed.updatedAt = "2030-01-01T00:00:00.000Z";
  plan.resolvedVaults = {renamed};
  auto host = corvanthel::vault_store::VaultTransfer::toItem(v.db->repository<HostRecord>().find("H1")->value());
  host.label = "renamed host";
  plan.resolvedHosts = {host};
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::merge(plan, *v.db));
  EXPECT_EQ(queryText(*v.db, "SELECT name || ' ' || color FROM vault WHERE id = 'V1'"), "Renamed amber");
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM host WHERE vault_id = 'V1'"), 1);
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM forwarding_rule WHERE host_id = 'H1'"), 1);
  EXPECT_EQ(queryText(*v.db, "SELECT jump_host_id FROM host WHERE id = 'H2'"), "H1");
  EXPECT_EQ(queryText(*v.db, "SELECT group_id FROM host WHERE id = 'H1'"), "G2");
}

// The first incoming row has another id than KH1 but the same hostname, port and key type. It is
// treated as the same trusted key: the local id KH1 stays and first_seen takes the incoming 2020
// value.
TEST(VaultTransferMerge, KnownHostWithANewIdUpdatesTheTrustedTriple) {
  OpenVault v;
  seed(*v.db);
  auto plan = emptyPlan();
  plan.resolvedKnownHosts = {{"KH-other-id", "git.example", 22, "ssh-ed25519", "SHA256:abc/def", "AAAAC3Nza",
                              "2020-01-01T00:00:00.000Z"},
                             {"KH-new", "new.example", 2222, "ssh-ed25519", "fp", "key", "2020-01-01T00:00:00.000Z"}};
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::merge(plan, *v.db));
  EXPECT_EQ(queryText(*v.db, "SELECT id || ' ' || first_seen FROM known_host WHERE hostname = 'git.example'"),
            "KH1 2020-01-01T00:00:00.000Z");
  // KH1 and KH-new make two. KH2 was forgotten during seeding, and no second row was added for
  // git.example.
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM known_host"), 2);
}

// Deleting V1 takes its groups G1 and G2, its host H1 and that host's rule R1 with it. H2 lives in
// V2, so it stays and merely loses its jump host.
TEST(VaultTransferMerge, DeletionCascadesAndOnlyThePlansTombstonesAreWritten) {
  OpenVault v;
  seed(*v.db);
  const auto tombstonesBefore = queryInteger(*v.db, "SELECT count(*) FROM tombstone");
  auto plan = emptyPlan();
  plan.deletions = {{"vault", "V1"}};
  plan.importedTombstones = {{"vault", "V1", "2030-01-01T00:00:00.000Z"}};
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::merge(plan, *v.db));
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM host WHERE vault_id = 'V1'"), 0);
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM host_group"), 0);
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM forwarding_rule WHERE host_id = 'H1'"), 0);
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM host WHERE id = 'H2' AND jump_host_id IS NULL"), 1);
  // Seeding left two tombstones, so three are expected. The rows removed by the cascade add none
  // of their own; a local deletion's bookkeeping must not run during a merge.
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM tombstone"), tombstonesBefore + 1);
}

// The plan both writes K1 and deletes it. The key is gone at the end, so deletions have to come
// after upserts; the other way round would bring the row back. The identity that used the key
// stays, with its key_id cleared.
TEST(VaultTransferMerge, RowBothUpsertedAndDeletedEndsDeleted) {
  OpenVault v;
  seed(*v.db);
  auto plan = emptyPlan();
  plan.resolvedKeys = {corvanthel::vault_store::VaultTransfer::toItem(v.db->repository<KeyRecord>().find("K1")->value())};
  plan.deletions = {{"key", "K1"}};
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::merge(plan, *v.db));
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM key"), 0);
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM identity WHERE key_id IS NULL"), 1);
}

// For a tombstone on both sides the later time wins: LATER keeps its local 2030 over the imported
// 2025, and EARLIER moves from 2020 to 2025. NEW has no local row and is simply added.
TEST(VaultTransferMerge, TombstonesKeepTheLaterDeletionTime) {
  OpenVault v;
  execute(*v.db,
          "INSERT INTO tombstone VALUES ('host', 'LATER', '2030-01-01T00:00:00.000Z'),"
          " ('host', 'EARLIER', '2020-01-01T00:00:00.000Z')");
  auto plan = emptyPlan();
  plan.importedTombstones = {{"host", "LATER", "2025-01-01T00:00:00.000Z"},
                             {"host", "EARLIER", "2025-01-01T00:00:00.000Z"},
                             {"known_host", "NEW", "2025-01-01T00:00:00.000Z"}};
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::merge(plan, *v.db));
  // The inner query orders by id so that the joined text has a predictable order.
  EXPECT_EQ(queryText(*v.db, "SELECT group_concat(id || '=' || deleted_at, ' ') FROM "
                             "(SELECT * FROM tombstone ORDER BY id)"),
            "EARLIER=2025-01-01T00:00:00.000Z LATER=2030-01-01T00:00:00.000Z NEW=2025-01-01T00:00:00.000Z");
}

// The snapshot includes settings, tombstones and meta rows, so a merge that merely touched one of
// those would be noticed too.
TEST(VaultTransferMerge, EmptyPlanChangesNothing) {
  OpenVault v;
  seed(*v.db);
  const auto before = snapshot(*v.db);
  ASSERT_TRUE(corvanthel::vault_store::VaultTransfer::merge(emptyPlan(), *v.db));
  EXPECT_EQ(snapshot(*v.db), before);
}

// A merge that fails half way, after vaults and groups are written and while hosts are,
// leaves every table as it was.
TEST(VaultTransferMerge, WriteThatFailsHalfWayLeavesEveryTableUnchanged) {
  OpenVault source, target;
  seed(*source.db);
  ASSERT_TRUE(target.db->repository<VaultRecord>().insert(vaultRecord("LOCAL")));
  ASSERT_TRUE(target.db->repository<HostRecord>().insert(hostRecord("LOCAL-H", "LOCAL")));
  ASSERT_TRUE(target.db->settings().set("keep", "1"));
  // Gives the target a tombstone as well, so that the comparison at the end covers that table with
  // a row in it.
  execute(*target.db, "INSERT INTO tombstone VALUES ('vault', 'V9', '2020-01-01T00:00:00.000Z')");
  const auto before = snapshot(*target.db);

  const auto incoming = *corvanthel::vault_store::VaultTransfer::exportPayload(*source.db);
  auto local = corvanthel::vault_store::VaultTransfer::localState(*target.db);
  ASSERT_TRUE(local);
  auto plan = corvanthel::vault_format::VaultMerge::plan(incoming, *local, "2026-12-14T08:05:09Z", [] { return std::string("IMPORTED"); });
  // Adds a deletion to the upserts, so that the failing plan contains both kinds of change.
  plan.deletions.push_back({"host", "LOCAL-H"});
  // The trigger below fires on host inserts. With no hosts in the plan the merge would succeed and
  // the test would prove nothing.
  ASSERT_FALSE(plan.resolvedHosts.empty());
  // RAISE(ABORT) undoes the failing statement but leaves the surrounding transaction open. Vaults
  // and groups written earlier therefore disappear only if merge itself rolls everything back. The
  // trigger is temporary, so it belongs to this connection and not to the database file.
  execute(*target.db,
          "CREATE TEMP TRIGGER fail_hosts BEFORE INSERT ON host BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  const auto merged = corvanthel::vault_store::VaultTransfer::merge(plan, *target.db);
  ASSERT_FALSE(merged);
  EXPECT_NE(merged.error().detail.find("disk full"), std::string::npos) << merged.error().detail;
  execute(*target.db, "DROP TRIGGER fail_hosts");
  EXPECT_EQ(snapshot(*target.db), before);
}

// The imported hosts carry a time of June 2026. H1 is then edited locally with a time of January
// 2027, so the import loses for H1 and wins for H2. The plan that comes back must list H2 as its
// one update, which shows that it was computed from the rows as they stood at the call.
TEST(VaultTransferMerge, PlanAndMergeSeesTheVaultAsItIsWhenWriting) {
  OpenVault v;
  seed(*v.db);
  auto incoming = *corvanthel::vault_store::VaultTransfer::exportPayload(*v.db);
  for (auto& h : incoming.hosts) {
    h.label = "from the file";
    h.updatedAt = "2026-06-01T00:00:00.000Z";
  }
  // Edited locally after the file was made: the local row is newer and stays.
  execute(*v.db, "UPDATE host SET label = 'edited here', updated_at = '2027-01-01T00:00:00.000Z' WHERE id = 'H1'");
  auto plan = corvanthel::vault_store::VaultTransfer::planAndMerge(incoming, *v.db, "2026-12-14T08:05:09Z", [] { return std::string("X"); });
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->updates, (std::vector<EntityRef>{{"host", "H2"}}));
  EXPECT_EQ(queryText(*v.db, "SELECT label FROM host WHERE id = 'H1'"), "edited here");
  EXPECT_EQ(queryText(*v.db, "SELECT label FROM host WHERE id = 'H2'"), "from the file");
}

}  // namespace
