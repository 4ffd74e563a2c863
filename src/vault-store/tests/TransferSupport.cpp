/*
 * Fills an open vault database with one linked set of rows, and reads a vault back into a value
 * that two tests can compare with ==. Rows are written through the same repositories and stores
 * the program uses, so removals here leave real tombstones. The snapshot joins the export payload
 * with the raw meta rows, because an import may replace the first while the second has to stay.
 */
#include "vault-store/tests/TransferSupport.h"

#include "vault-store/VaultTransfer.h"

#include <gtest/gtest.h>

using namespace corvanthel::vault_core;

namespace transfertest {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// Rows go in after the rows they refer to: vaults, groups, key, identity, hosts, rules. The
// function returns void because ASSERT_TRUE can only return from a void function.
void seed(VaultDatabase& db) {
  ASSERT_TRUE(db.repository<VaultRecord>().insert(vaultRecord("V1")));
  ASSERT_TRUE(db.repository<VaultRecord>().insert(vaultRecord("V2")));
  ASSERT_TRUE(db.repository<HostGroupRecord>().insert(groupRecord("G1", "V1")));
  ASSERT_TRUE(db.repository<HostGroupRecord>().insert(groupRecord("G2", "V1", "G1")));
  auto key = keyRecord("K1");
  key.passphrase = "pass/word";
  key.passphrasePolicy = PassphrasePolicy::stored;
  ASSERT_TRUE(db.repository<KeyRecord>().insert(key));
  auto identity = identityRecord("I1", "K1");
  identity.password = "hunter2";
  ASSERT_TRUE(db.repository<IdentityRecord>().insert(identity));
  auto h1 = hostRecord("H1", "V1");
  h1.groupId = "G2";
  h1.identityId = "I1";
  h1.connType = ConnType::s3;
  // The raw string keeps the backslash before each slash. The export test compares this text byte
  // for byte, so a config that was parsed and written again would show up there.
  h1.config = R"({"endpoint":"https:\/\/s3.example","region":"eu-west-1"})";
  h1.initialCommands = "cd /srv";
  h1.tags = {"prod", "eu/west"};
  ASSERT_TRUE(db.repository<HostRecord>().insert(h1));
  auto h2 = hostRecord("H2", "V2");
  // This reference crosses vaults, from H2 in V2 to H1 in V1, so deleting V1 can be seen to clear
  // it while H2 itself stays.
  h2.jumpHostId = "H1";
  ASSERT_TRUE(db.repository<HostRecord>().insert(h2));
  ASSERT_TRUE(db.repository<HostRecord>().insert(hostRecord("H3", "V2")));
  ASSERT_TRUE(db.repository<HostRecord>().remove("H3"));
  ASSERT_TRUE(db.repository<ForwardingRuleRecord>().insert(ruleRecord("R1", "H1")));
  auto r2 = ruleRecord("R2", "H2");
  r2.type = ForwardingType::dynamic;
  r2.destAddr.reset();
  r2.destPort.reset();
  r2.enabled = false;
  ASSERT_TRUE(db.repository<ForwardingRuleRecord>().insert(r2));
  ASSERT_TRUE(db.knownHosts().save(knownHostRecord("KH1", "git.example", 22, "ssh-ed25519")));
  ASSERT_TRUE(db.knownHosts().save(knownHostRecord("KH2", "old.example", 22, "ssh-rsa")));
  ASSERT_TRUE(db.knownHosts().remove("KH2"));
  ASSERT_TRUE(db.settings().set("ui.theme", "dark"));
  ASSERT_TRUE(db.settings().set("term.scrollback", "42"));
  ASSERT_TRUE(db.meta().set("install_id", "SOURCE-INSTALL"));
}

// A failed read is recorded with EXPECT and leaves its part of the snapshot empty, so the caller
// still gets a value to compare.
Snapshot snapshot(VaultDatabase& db) {
  Snapshot s;
  auto payload = corvanthel::vault_store::VaultTransfer::exportPayload(db);
  EXPECT_TRUE(payload) << payload.error().message();
  if (payload) s.payload = *payload;
  auto meta = db.dbQueue().read([&](Connection& c) -> corvanthel::base::Result<std::vector<std::string>, StoreError> {
    // Sorting by key keeps the comparison independent of the order in which rows are stored.
    auto query = c.prepare("SELECT key || '=' || value FROM meta ORDER BY key");
    if (!query) return corvanthel::base::fail(query.error());
    std::vector<std::string> rows;
    for (;;) {
      // A step has three outcomes: an error, false once the rows are used up, or true with a row
      // to read.
      auto row = (*query)->step();
      if (!row) return corvanthel::base::fail(row.error());
      if (!*row) return rows;
      rows.emplace_back((*query)->text(0));
    }
  });
  EXPECT_TRUE(meta);
  if (meta) s.meta = *meta;
  return s;
}

}  // namespace transfertest
