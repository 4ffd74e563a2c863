// How each record type maps to its row: key order, value forms and strict reading.

#include "vault-store/RecordStore.h"
#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// Checks the mapping between record structs and table rows in both directions. Rows built by toRow
// must follow the column list of their type, and values written through a repository are compared
// with what plain SQL sees. In the other direction, rows altered by SQL are read back through the
// repository to show which forms the reader accepts and which make it fail. RecordRows supplies
// the vault and host that other rows refer to.
template <class T>
void expectKeyOrder(const T& record) {
  const Row row = toRow(record);
  // Stops here on a difference in size, because the loop uses the row's indices on columnNames as
  // well.
  ASSERT_EQ(row.size(), T::columnNames.size()) << T::tableName;
  for (std::size_t i = 0; i < row.size(); ++i) {
    EXPECT_EQ(row[i].column, T::columnNames[i]) << T::tableName << " key " << i;
  }
}

TEST(Records, RowsListEveryKeyInKeyOrder) {
  expectKeyOrder(vaultRecord("V"));
  expectKeyOrder(keyRecord("K"));
  expectKeyOrder(identityRecord("I"));
  expectKeyOrder(hostRecord("H", "V"));
  expectKeyOrder(groupRecord("G", "V"));
  expectKeyOrder(ruleRecord("R", "H"));
  expectKeyOrder(knownHostRecord("N", "h", 22, "ssh-ed25519"));
  expectKeyOrder(TombstoneRecord{"host", "H", "t"});
  // Two positions are given literally, since the comparison above would still hold if the column
  // list and toRow were reordered together.
  EXPECT_EQ(HostRecord::columnNames.front(), "id");
  EXPECT_EQ(HostRecord::columnNames[4], "tags");
}

// Each test starts with vault V1 and host H1 in it, because hosts need an existing vault and
// forwarding rules an existing host.
class RecordRows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(v.db->repository<VaultRecord>().insert(vaultRecord("V1")));
    ASSERT_TRUE(v.db->repository<HostRecord>().insert(hostRecord("H1", "V1")));
  }
  OpenVault v;
};

TEST_F(RecordRows, TagsAreCompactJsonWithEscapedSolidus) {
  auto hosts = v.db->repository<HostRecord>();
  // A host without tags stores an empty array, not NULL or empty text.
  EXPECT_EQ(queryText(*v.db, "SELECT tags FROM host WHERE id = 'H1'"), "[]");
  auto host = hostRecord("H2", "V1");
  host.tags = {"web/prod", "ünïcode", "q\"uote"};
  ASSERT_TRUE(hosts.insert(host));
  // The slash and the quote are escaped, while the letters outside ASCII stay as UTF-8.
  EXPECT_EQ(queryText(*v.db, "SELECT tags FROM host WHERE id = 'H2'"),
            "[\"web\\/prod\",\"ünïcode\",\"q\\\"uote\"]");
  // This text has a plain slash and a space after the comma, forms the writer does not produce.
  // The reader must take them all the same.
  execute(*v.db, "UPDATE host SET tags = '[\"a/b\", \"c\"]' WHERE id = 'H1'");
  auto read = hosts.find("H1");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->tags, (std::vector<std::string>{"a/b", "c"}));
  EXPECT_EQ((*hosts.find("H2"))->tags, host.tags);
}

TEST_F(RecordRows, ForwardingRulesStoreFlagsAndAbsentDestinations) {
  auto rules = v.db->repository<ForwardingRuleRecord>();
  auto enabled = ruleRecord("R1", "H1");
  auto dynamic = ruleRecord("R2", "H1");
  dynamic.type = ForwardingType::dynamic;
  dynamic.destAddr.reset();
  dynamic.destPort.reset();
  dynamic.enabled = false;
  dynamic.bindPort = -5;  // no range limit
  ASSERT_TRUE(rules.insert(enabled));
  ASSERT_TRUE(rules.insert(dynamic));
  EXPECT_EQ(queryInteger(*v.db, "SELECT enabled FROM forwarding_rule WHERE id = 'R1'"), 1);
  EXPECT_EQ(queryInteger(*v.db, "SELECT enabled FROM forwarding_rule WHERE id = 'R2'"), 0);
  // Absent destinations must be NULL in the row, not an empty address or port 0.
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM forwarding_rule WHERE id = 'R2' AND "
                                "dest_addr IS NULL AND dest_port IS NULL"), 1);
  // The writer stores 0 or 1, but a 2 in the column also reads as enabled.
  execute(*v.db, "UPDATE forwarding_rule SET enabled = 2 WHERE id = 'R2'");
  auto read = rules.find("R2");
  ASSERT_TRUE(read && *read);
  EXPECT_TRUE((*read)->enabled);
  EXPECT_EQ((*read)->destAddr, std::nullopt);
  EXPECT_EQ((*read)->destPort, std::nullopt);
  EXPECT_EQ((*read)->bindPort, -5);
  EXPECT_EQ((*read)->type, ForwardingType::dynamic);
}

TEST_F(RecordRows, UpdatingClearsAnOptionalThatBecameAbsent) {
  auto groups = v.db->repository<HostGroupRecord>();
  auto hosts = v.db->repository<HostRecord>();
  ASSERT_TRUE(groups.insert(groupRecord("G1", "V1")));
  auto host = *hosts.find("H1").value();
  host.groupId = "G1";
  // Larger than any TCP port, and it comes back unchanged below: the store does not check the
  // range.
  host.port = 70000;
  ASSERT_TRUE(hosts.update(host));
  EXPECT_EQ(queryText(*v.db, "SELECT group_id FROM host WHERE id = 'H1'"), "G1");
  host.groupId.reset();
  // An update must write absent fields as NULL. If it skipped them, the host would keep its old
  // group G1.
  ASSERT_TRUE(hosts.update(host));
  EXPECT_EQ(queryInteger(*v.db, "SELECT count(*) FROM host WHERE id = 'H1' AND group_id IS NULL"), 1);
  EXPECT_EQ((*hosts.find("H1").value()).port, 70000);
}

TEST_F(RecordRows, KeysReadAbsentPassphraseAndCertificateFromNull) {
  auto keys = v.db->repository<KeyRecord>();
  auto key = keyRecord("K1");
  key.type = KeyType::rsa4096;
  key.passphrasePolicy = PassphrasePolicy::stored;
  key.passphrase = "secret";
  key.certificate = "ssh-ed25519-cert-v01@openssh.com AAAA";
  ASSERT_TRUE(keys.insert(key));
  // The key type is stored as its text. The table name is quoted because KEY is a word of SQL.
  EXPECT_EQ(queryText(*v.db, "SELECT type FROM \"key\""), "rsa-4096");
  // Needs no WHERE, as K1 is the only row.
  execute(*v.db, "UPDATE \"key\" SET passphrase = NULL, certificate = NULL");
  auto read = keys.find("K1");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->passphrase, std::nullopt);
  EXPECT_EQ((*read)->certificate, std::nullopt);
  EXPECT_EQ((*read)->type, KeyType::rsa4096);
}

TEST_F(RecordRows, AnUnreadableRowFailsTheWholeFetchNamingTheColumn) {
  // The damage is one SQL statement, and column is the "table.column" text the error message must
  // contain.
  struct Case {
    const char* name;
    const char* damage;
    const char* column;
  };
  // 'web' does not parse as JSON, while '[1]' parses but holds a number where text belongs. SQLite
  // keeps 'x' as text even in a numeric column, so the reader has to notice the wrong type.
  const Case cases[] = {
      {"colour outside the stored texts", "UPDATE vault SET color = 'Purple'", "vault.color"},
      {"tags not JSON", "UPDATE host SET tags = 'web'", "host.tags"},
      {"tags not strings", "UPDATE host SET tags = '[1]'", "host.tags"},
      {"text where a number belongs", "UPDATE host SET port = 'x'", "host.port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new database for each case, so the damage of one does not show up in the next.
    OpenVault fresh;
    ASSERT_TRUE(fresh.db->repository<VaultRecord>().insert(vaultRecord("V1")));
    ASSERT_TRUE(fresh.db->repository<VaultRecord>().insert(vaultRecord("V2")));
    ASSERT_TRUE(fresh.db->repository<HostRecord>().insert(hostRecord("H1", "V1")));
    execute(*fresh.db, c.damage);
    auto vaults = fresh.db->repository<VaultRecord>().all();
    auto hosts = fresh.db->repository<HostRecord>().all();
    // Holds ok() of the fetch that met the damage, so false is the expected value. The start of
    // the column name chooses between the vaults and the hosts.
    const auto& failed = std::string(c.column).starts_with("vault") ? vaults.ok() : hosts.ok();
    ASSERT_FALSE(failed);
    const StoreError error =
        std::string(c.column).starts_with("vault") ? vaults.error() : hosts.error();
    EXPECT_EQ(error.kind, StoreErrorKind::rowDecoding);
    EXPECT_NE(error.message().find(c.column), std::string::npos) << error.message();
  }
}

TEST_F(RecordRows, ColumnsTheRecordDoesNotKnowAreIgnored) {
  // The added column is filled in the existing row too, so the fetch below meets a value it has no
  // field for.
  execute(*v.db, "ALTER TABLE host ADD COLUMN colour_hint TEXT DEFAULT 'x'");
  auto hosts = v.db->repository<HostRecord>().all();
  ASSERT_TRUE(hosts) << hosts.error().message();
  ASSERT_EQ(hosts->size(), 1u);
  EXPECT_EQ(hosts->front().label, "Host H1");
}

}  // namespace
