// The schema as SQLCipher's own shell sees it, keying, and files the key does not open.

#include "vault-store/RecordStore.h"
#include "vault-store/VaultSchema.h"
#include "vault-store/tests/VaultTestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <sys/stat.h>

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;

// Checks the database file from outside as well as through the library. shellSchema runs the
// sqlcipher program on a closed file, and its listing must equal a stored text. The other tests
// cover raw keys, files that cannot be opened, migration of an older file, the effects of deletes
// on related rows, and file modes. Where a test reads or replaces the file itself, it closes the
// database first, so that the bytes on disk are complete. This table list fixes the order in which
// the shell prints the tables.
const char* const tables[] = {"app_setting", "forwarding_rule", "host", "host_group", "identity",
                              "key", "known_host", "meta", "tombstone", "vault"};

// Binary mode, because the callers also compare encrypted files byte for byte. A file that cannot
// be opened gives empty text.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What the sqlcipher shell prints for the schema of the file under the given raw key.
testsupport::CommandResult shellSchema(const std::filesystem::path& db, const std::string& hex) {
  // The script lies beside the database and so goes into the same directory.
  const auto script = db.parent_path() / "schema.sql";
  std::ofstream out(script);
  // Leaves out the table in which migrations are recorded, and through tbl_name its indexes too.
  out << "SELECT type, name, tbl_name FROM sqlite_master WHERE tbl_name <> 'schema_migrations' "
         "ORDER BY type, name;\n";
  for (const char* index : {"idx_host_vault", "idx_fwd_host", "idx_group_vault", "idx_group_parent",
                            "sqlite_autoindex_known_host_2", "sqlite_autoindex_tombstone_1"}) {
    out << ".print " << index << "\n"
        << "PRAGMA index_info(" << index << ");\n";
  }
  for (const char* table : tables) {
    out << ".print " << table << "\n"
        << "PRAGMA table_info(\"" << table << "\");\n"
        << "PRAGMA foreign_key_list(\"" << table << "\");\n"
        << "PRAGMA index_list(\"" << table << "\");\n";
  }
  // The shell reads this file next, so the buffered text has to be on disk by then.
  out.close();
  return testsupport::runCommand("sqlcipher -batch '" + db.string() + "' -cmd \"PRAGMA key = \\\"x'" +
                                 hex + "'\\\";\" '.read " + script.string() + "' 2>&1");
}

std::filesystem::path expectedSchemaFile() {
  return testsupport::sourceDir() / "src/vault-store/tests/data/v5-schema.txt";
}

TEST(Schema, TheShellGivenTheRawKeyListsExactlyTheCurrentSchema) {
  OpenVault v;
  v.db.reset();  // closed, so the shell reads the committed file
  const auto shown = shellSchema(v.path, hexOf(v.key));
  ASSERT_EQ(shown.status, 0) << shown.output;
  EXPECT_EQ(shown.output, readText(expectedSchemaFile()));
}

TEST(Schema, TheShellWithAnyOtherKeyReadsNothing) {
  OpenVault v;
  ASSERT_TRUE(v.db->repository<VaultRecord>().insert(vaultRecord("V1")));
  v.db.reset();
  const auto shown = shellSchema(v.path, hexOf(randomKey()));
  EXPECT_NE(shown.status, 0);
  EXPECT_NE(shown.output.find("file is encrypted or is not a database"), std::string::npos);
  // Not one row of any table or pragma was printed.
  EXPECT_EQ(shown.output.find("|"), std::string::npos) << shown.output;
}

TEST(Schema, TheLibraryIsSqlcipherOverTheExpectedEngine) {
  // The stored file format depends on SQLCipher's defaults, which differ between its major
  // versions, so linking another library must be noticed here.
  EXPECT_EQ(cipherVersion(), "3.4.1");
  EXPECT_STREQ(sqlite3_libversion(), "3.15.2");
}

TEST(Schema, TheRawKeyTextIsSixtyFourLowercaseHexDigits) {
  // The first byte is 00 and the second has letters, which shows that leading zeros stay and that
  // the letters are lowercase. These four bytes replace the start of a key of 32, leaving 28 of
  // c3, and 32 bytes make 64 digits.
  const Bytes bytes{0x00, 0xab, 0x10, 0xff};
  std::vector<std::uint8_t> key(32, 0xc3);
  std::copy(bytes.begin(), bytes.end(), key.begin());
  const SecureBytes text = rawKeyText(SecureBytes(ByteView(key)));
  std::string shown;
  text.withUnsafeBytes([&](ByteView b) { shown.assign(b.begin(), b.end()); });
  std::string c3;
  for (int i = 0; i < 28; ++i) c3 += "c3";
  EXPECT_EQ(shown, "x'00ab10ff" + c3 + "'");
}

TEST(Schema, AnotherKeyOpensNothingAndLeavesTheFileUnchanged) {
  OpenVault v;
  ASSERT_TRUE(v.db->repository<VaultRecord>().insert(vaultRecord("V1")));
  v.db.reset();
  const std::string before = readText(v.path);
  auto wrong = VaultDatabase::open(v.path, randomKey(), v.clock.clock());
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, StoreErrorKind::notADatabase);
  EXPECT_EQ(readText(v.path), before);
  // The right key still opens the file, so the refusal above was due to the key alone.
  EXPECT_TRUE(VaultDatabase::open(v.path, v.key, v.clock.clock()));
}

TEST(Schema, DamagedFilesGiveAClearErrorAndAreNotOverwritten) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string&)> damage;
  };
  // Each function gets the bytes of a good file and returns those that replace it. The cut at 1500
  // leaves one page of 1024 bytes and 476 bytes of the next.
  const Case cases[] = {
      {"garbage", [](const std::string& good) { return std::string(good.size(), 'x'); }},
      {"truncated", [](const std::string& good) { return good.substr(0, good.size() / 2); }},
      {"first page only", [](const std::string& good) { return good.substr(0, 1024); }},
      {"cut inside a page", [](const std::string& good) { return good.substr(0, 1500); }},
      {"empty", [](const std::string&) { return std::string(); }},
      {"plain SQLite", [](const std::string&) {
         // The header of an unencrypted SQLite file is 15 characters and a zero byte. The zero is
         // added on its own because a string built from a literal ends before it. With 4080 more
         // bytes the file is 4096 long.
         return std::string("SQLite format 3") + std::string(1, '\0') + std::string(4080, 'a');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenVault v;
    auto hosts = v.db->repository<HostRecord>();
    ASSERT_TRUE(v.db->repository<VaultRecord>().insert(vaultRecord("V1")));
    // Enough rows that the cuts fall well inside the file.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(hosts.insert(hostRecord("H" + std::to_string(i), "V1")));
    v.db.reset();
    const std::string damaged = c.damage(readText(v.path));
    std::ofstream(v.path, std::ios::binary | std::ios::trunc) << damaged;
    auto opened = VaultDatabase::open(v.path, v.key, v.clock.clock());
    ASSERT_FALSE(opened);
    // The empty file is refused as well, not taken for a new database and filled with a schema.
    EXPECT_EQ(opened.error().kind, StoreErrorKind::notADatabase) << opened.error().message();
    EXPECT_EQ(readText(v.path), damaged);
    EXPECT_FALSE(std::filesystem::exists(v.path.string() + "-journal"));
  }
}

TEST(Schema, AVersionTwoFileIsBroughtToVersionFive) {
  testsupport::TempDir dir;
  const auto path = dir.path() / "vault.db";
  const SecureBytes key = randomKey();
  {
    // Build a "v2" file with the first two migrations only.
    auto connection = Connection::open(path);
    ASSERT_TRUE(connection);
    const SecureBytes text = rawKeyText(key);
    // The key must be set before anything is read or written, or the new file would not be
    // encrypted with it.
    ASSERT_TRUE(text.withUnsafeBytes([&](ByteView t) { return (*connection)->key(t); }));
    DatabaseQueue queue(std::move(*connection));
    auto all = vaultMigrations();
    // The same first two steps that a full run takes, so the later open finds them recorded and
    // goes on with the third.
    ASSERT_TRUE(Migrator({all[0], all[1]}).migrate(queue));
    // The insert names just a few columns. The block then ends and closes the queue with its
    // connection before the file is opened again.
    auto written = queue.write([](Connection& c) {
      return c.execute(
          "INSERT INTO vault (id, name, created_at, updated_at) VALUES ('V1', 'v', 'a', 'b');"
          "INSERT INTO host (id, vault_id, label, created_at, updated_at) VALUES ('H1', 'V1', 'h', 'a', 'b')");
    });
    ASSERT_TRUE(written);
  }
  TestClock clock;
  auto db = VaultDatabase::open(path, key, clock.clock());
  ASSERT_TRUE(db) << db.error().message();
  auto host = (*db)->repository<HostRecord>().find("H1");
  ASSERT_TRUE(host && *host);
  // None of these columns was named in the insert, so the values come from the defaults in the
  // schema.
  EXPECT_EQ((*host)->groupId, std::nullopt);
  EXPECT_EQ((*host)->initialCommands, "");
  EXPECT_EQ((*host)->config, "{}");
  EXPECT_EQ((*host)->connType, ConnType::ssh);
  // Two migrations were recorded by the block above and three by the open.
  EXPECT_EQ(queryInteger(**db, "SELECT count(*) FROM schema_migrations"), 5);
}

TEST(Schema, CascadesFollowTheForeignKeys) {
  OpenVault v;
  auto& db = *v.db;
  ASSERT_TRUE(db.repository<VaultRecord>().insert(vaultRecord("V1")));
  ASSERT_TRUE(db.repository<VaultRecord>().insert(vaultRecord("V2")));
  ASSERT_TRUE(db.repository<KeyRecord>().insert(keyRecord("K1")));
  ASSERT_TRUE(db.repository<IdentityRecord>().insert(identityRecord("I1", "K1")));
  auto groups = db.repository<HostGroupRecord>();
  ASSERT_TRUE(groups.insert(groupRecord("G1", "V1")));
  ASSERT_TRUE(groups.insert(groupRecord("G2", "V1", "G1")));
  ASSERT_TRUE(groups.insert(groupRecord("G3", "V1", "G2")));
  auto hosts = db.repository<HostRecord>();
  // H1 belongs to V2 but sits in a group of V1, which the foreign keys allow. Deleting the group
  // must therefore free the host and not delete it.
  auto inGroup = hostRecord("H1", "V2");
  inGroup.groupId = "G3";
  inGroup.identityId = "I1";
  ASSERT_TRUE(hosts.insert(inGroup));
  auto jumper = hostRecord("H2", "V1");
  jumper.jumpHostId = "H1";
  ASSERT_TRUE(hosts.insert(jumper));
  ASSERT_TRUE(db.repository<ForwardingRuleRecord>().insert(ruleRecord("R1", "H2")));

  // A group delete takes its descendants and frees their hosts.
  ASSERT_TRUE(groups.remove("G2"));
  // G3 went with G2, which leaves G1. H1 has lost its group and H2 never had one, hence two hosts
  // without a group.
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM host_group"), 1);
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM host WHERE group_id IS NULL"), 2);
  // A key delete clears the identities' key; an identity delete clears the hosts'.
  ASSERT_TRUE(db.repository<KeyRecord>().remove("K1"));
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM identity WHERE key_id IS NULL"), 1);
  ASSERT_TRUE(db.repository<IdentityRecord>().remove("I1"));
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM host WHERE identity_id IS NULL"), 2);
  // A host delete clears the jump host of others.
  ASSERT_TRUE(hosts.remove("H1"));
  // H2 is the only host left, and it no longer names H1.
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM host WHERE jump_host_id IS NULL"), 1);
  // A vault delete takes its hosts, groups and the hosts' rules.
  ASSERT_TRUE(db.repository<VaultRecord>().remove("V1"));
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM host"), 0);
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM host_group"), 0);
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM forwarding_rule"), 0);
  // Only the rows deleted by name have tombstones.
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM tombstone"), 5);
}

TEST(Schema, FilesAreForTheOwnerOnly) {
  OpenVault v;
  struct stat info {};
  ASSERT_EQ(::stat(v.path.c_str(), &info), 0);
  // The mask removes the file type bits, leaving the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The rollback journal exists while a write runs; it takes the database's mode.
  const std::string journal = v.path.string() + "-journal";
  auto written = v.db->dbQueue().write([&](Connection& c) -> Status {
    // The insert comes first because SQLite creates the journal when a transaction makes its first
    // change. The look at the journal has to happen inside this callback, since the commit removes
    // the file.
    if (auto done = insertRecord(c, vaultRecord("V1")); !done) return done;
    struct stat j {};
    EXPECT_EQ(::stat(journal.c_str(), &j), 0);
    EXPECT_EQ(j.st_mode & 0777, 0600u);
    return corvanthel::base::Done{};
  });
  EXPECT_TRUE(written);
  EXPECT_FALSE(std::filesystem::exists(journal));
}

}  // namespace
