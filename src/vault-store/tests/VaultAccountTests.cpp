// Creating, unlocking, re-keying and erasing a vault folder on disk.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "base/Uuid.h"
#include "vault-store/SecureFiles.h"
#include "vault-store/VaultAccount.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::vault_store;
using namespace vaulttest;
namespace VA = corvanthel::vault_store::VaultAccount;

constexpr std::int64_t smallMemKiB = 8;  // Argon2id kept cheap in tests

// Reads in binary mode so that comparisons are byte for byte. A file that cannot be opened gives
// an empty string and no failure.
std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type bits, leaving the permissions to compare with values such as
  // 0700. Because stat follows symbolic links, a link reports the mode of its target.
  return info.st_mode & 0777;
}

// Every test gets its own fixture object, and so its own temporary folder and no vault at the
// start.
class Account : public ::testing::Test {
 protected:
  // Returns nullptr when the create fails, after recording the error, so a test has to assert the
  // result before using it.
  std::shared_ptr<VaultDatabase> create(const std::string& passphrase = "correct horse") {
    auto db = VA::create(passphrase, folder, smallMemKiB, false);
    EXPECT_TRUE(db) << db.error().message();
    return db ? *db : nullptr;
  }
  testsupport::TempDir dir;
  // Declared after dir because its initialiser calls dir.path(), and members are initialised in
  // the order of declaration.
  std::filesystem::path folder = dir.path() / "support" / "Corvanthel";
};

TEST_F(Account, CreateThenUnlockAgainFindsTheSameVault) {
  EXPECT_FALSE(VA::exists(folder));
  {
    // The inner block gives up this handle before the vault is unlocked, so the row is found
    // through a new unlock and not through the database object that wrote it.
    auto db = create();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->repository<VaultRecord>().insert(vaultRecord("V1")));
  }
  EXPECT_TRUE(VA::exists(folder));
  auto unlocked = VA::unlock("correct horse", folder);
  ASSERT_TRUE(unlocked) << unlocked.error().message();
  // The result has two layers. The outer one fails on an error, and the inner one is empty when
  // the passphrase is wrong.
  ASSERT_TRUE(*unlocked);
  // The three stars pass through the result, the optional and the shared pointer, in that order.
  auto& db = ***unlocked;
  EXPECT_EQ(db.repository<VaultRecord>().all().value().size(), 1u);
  auto installId = db.meta().get("install_id").value();
  ASSERT_TRUE(installId);
  EXPECT_EQ(corvanthel::base::canonicalUuid(*installId), *installId);  // upper-case canonical form
  // A new vault has one meta row, the install id just read.
  EXPECT_EQ(queryInteger(db, "SELECT count(*) FROM meta"), 1);
}

// A umask of 022 would leave a new folder at 0755 and a new file at 0644. The modes 0700 and 0600
// below therefore have to be set on purpose and cannot come from a strict environment. The key
// slot is checked again after a passphrase change, since that puts a new file in its place.
TEST_F(Account, TheFolderAndItsFilesAreForTheOwnerOnly) {
  ::umask(022);
  auto db = create();
  ASSERT_TRUE(db);
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(VA::keyslotURL(folder)), 0600u);
  EXPECT_EQ(modeOf(VA::databaseURL(folder)), 0600u);
  ASSERT_TRUE(VA::changePassphrase("correct horse", "new", folder, smallMemKiB).value());
  EXPECT_EQ(modeOf(VA::keyslotURL(folder)), 0600u);
  // The atomic replacement leaves no temporary file behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    (void)entry;
    ++files;
  }
  // The two files are the key slot and the database.
  EXPECT_EQ(files, 2);
}

// Three situations are kept apart. A wrong passphrase is a successful call with an empty value, a
// slot that cannot be parsed is keyslotUnreadable, and a slot that is gone is a fileSystem error.
// A caller can thus ask for the passphrase again in the first case alone.
TEST_F(Account, AWrongPassphraseOpensNothingAndAnUnreadableSlotIsAnError) {
  ASSERT_TRUE(create());
  auto wrong = VA::unlock("wrong", folder);
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(*wrong);
  EXPECT_FALSE(VA::unlockMasterKey("wrong", folder).value());

  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before unlock reads it.
  std::ofstream(VA::keyslotURL(folder), std::ios::trunc) << "not json";
  auto broken = VA::unlock("correct horse", folder);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().kind, StoreErrorKind::keyslotUnreadable);
  std::filesystem::remove(VA::keyslotURL(folder));
  EXPECT_EQ(VA::unlock("correct horse", folder).error().kind, StoreErrorKind::fileSystem);
}

TEST_F(Account, AMissingDatabaseIsReportedNotReplacedByAnEmptyVault) {
  ASSERT_TRUE(create());
  // Taken while the vault is still complete, so that the later open fails for want of the database
  // and not for want of the right key.
  auto key = VA::unlockMasterKey("correct horse", folder).value().value();
  std::filesystem::remove(VA::databaseURL(folder));
  // The key slot by itself is enough for a vault to count as existing, which keeps a lost database
  // from looking like a first start.
  EXPECT_TRUE(VA::exists(folder));
  auto unlocked = VA::unlock("correct horse", folder);
  ASSERT_FALSE(unlocked);
  EXPECT_EQ(unlocked.error().kind, StoreErrorKind::databaseMissing);
  EXPECT_EQ(unlocked.error().message(), "The vault database is missing (" +
                                            VA::databaseURL(folder).string() + ").");
  EXPECT_FALSE(VA::openWithMasterKey(key, folder));
  // SQLite creates a missing file by default when it opens a database. Neither attempt above may
  // do that, or the loss would turn into an empty vault.
  EXPECT_FALSE(std::filesystem::exists(VA::databaseURL(folder)));
}

// A create killed between making the database file and writing its first page leaves a
// file of no bytes and no key slot; the next create must not be stopped by it. A database
// with content and no key slot is somebody's data and stays as it is.
TEST_F(Account, AnEmptyDatabaseWithoutKeySlotIsReplacedAndOneWithContentIsKept) {
  ASSERT_TRUE(corvanthel::vault_store::makePrivateFolder(folder));
  { std::ofstream(VA::databaseURL(folder), std::ios::binary); }
  ASSERT_EQ(std::filesystem::file_size(VA::databaseURL(folder)), 0u);
  // Create succeeds although a database file is already there, because that file has no bytes and
  // no key slot stands beside it.
  ASSERT_TRUE(create());
  ASSERT_TRUE(VA::exists(folder));
  auto unlocked = VA::unlock("correct horse", folder);
  ASSERT_TRUE(unlocked && *unlocked);

  // The second half uses another folder, since the first one now holds a complete vault.
  testsupport::TempDir other;
  const auto keptFolder = other.path() / "Corvanthel";
  ASSERT_TRUE(corvanthel::vault_store::makePrivateFolder(keptFolder));
  { std::ofstream(VA::databaseURL(keptFolder), std::ios::binary) << "not yours to replace"; }
  EXPECT_FALSE(VA::create("correct horse", keptFolder, smallMemKiB, false));
  EXPECT_EQ(readText(VA::databaseURL(keptFolder)), "not yours to replace");
  // A database file without a key slot does not count as a vault.
  EXPECT_FALSE(VA::exists(keptFolder));
}

TEST_F(Account, OpenWithMasterKeyOpensOnlyWithTheRightKey) {
  ASSERT_TRUE(create());
  auto key = VA::unlockMasterKey("correct horse", folder).value().value();
  EXPECT_TRUE(VA::openWithMasterKey(key, folder));
  // A key that does not fit gives a failed result here, unlike a wrong passphrase, which gives an
  // empty one.
  EXPECT_FALSE(VA::openWithMasterKey(randomKey(), folder));
}

// The passphrase only wraps the master key, so changing it rewrites the key slot and leaves the
// database's own key as it was. That is why the key read before the change has to equal the one
// unlocked with the new passphrase.
TEST_F(Account, ChangingThePassphraseKeepsTheMasterKey) {
  ASSERT_TRUE(create());
  const auto key = VA::unlockMasterKey("correct horse", folder).value().value();
  const std::string before = readText(VA::keyslotURL(folder));
  // A wrong old passphrase is reported as a successful call holding false. The slot must then be
  // unchanged to the byte, since a slot wrapped again would differ even if it held the same key.
  EXPECT_FALSE(VA::changePassphrase("wrong", "new", folder, smallMemKiB).value());
  EXPECT_EQ(readText(VA::keyslotURL(folder)), before);

  ASSERT_TRUE(VA::changePassphrase("correct horse", "new", folder, smallMemKiB).value());
  EXPECT_FALSE(VA::unlock("correct horse", folder).value());
  auto unlocked = VA::unlockMasterKey("new", folder).value();
  ASSERT_TRUE(unlocked);
  EXPECT_TRUE(*unlocked == key);
  EXPECT_TRUE(VA::unlock("new", folder).value());

  // Rewrap takes the master key in place of the old passphrase, so a new passphrase can be set
  // without knowing the previous one.
  ASSERT_TRUE(VA::rewrap(key, "third", folder, smallMemKiB).value());
  EXPECT_FALSE(VA::unlock("new", folder).value());
  EXPECT_TRUE(VA::unlock("third", folder).value());
}

// Writing a slot around a key that does not open the database would lock the owner out of the
// data. Rewrap therefore tries the key first: a key that does not fit gives false, and a missing
// database gives an error, with the slot untouched in both situations.
TEST_F(Account, ARewrapIsRefusedUnlessItsKeyOpensTheDatabase) {
  // Another vault's key: the one a keyring kept for a vault erased before this one.
  testsupport::TempDir otherDir;
  ASSERT_TRUE(VA::create("earlier vault", otherDir.path() / "Corvanthel", smallMemKiB, false));
  const auto earlier =
      VA::unlockMasterKey("earlier vault", otherDir.path() / "Corvanthel").value().value();
  struct Case {
    const char* name;
    // A function and not a value, because the third case needs the key of a vault that is created
    // anew inside the loop.
    std::function<SecureBytes()> key;
    std::function<void()> prepare;
    std::optional<StoreErrorKind> error;  // nothing: refused as not this vault's key
  };
  const Case cases[] = {
      {"an erased vault's key", [&] { return earlier; }, [] {}, std::nullopt},
      {"a random key", [] { return randomKey(); }, [] {}, std::nullopt},
      {"this vault's key beside no database",
       [&] { return VA::unlockMasterKey("correct horse", folder).value().value(); },
       [&] { std::filesystem::remove(VA::databaseURL(folder)); }, StoreErrorKind::databaseMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Erases what the previous case left, so each case starts with a new vault and a new master
    // key.
    ASSERT_TRUE(VA::reset(folder));
    ASSERT_TRUE(create());
    const std::string before = readText(VA::keyslotURL(folder));
    // Has to come before prepare, which in the third case removes the database.
    const SecureBytes key = c.key();
    c.prepare();
    const auto rewrapped = VA::rewrap(key, "new", folder, smallMemKiB);
    if (c.error) {
      ASSERT_FALSE(rewrapped);
      EXPECT_EQ(rewrapped.error().kind, *c.error);
    } else {
      ASSERT_TRUE(rewrapped) << rewrapped.error().message();
      EXPECT_FALSE(*rewrapped);
    }
    EXPECT_EQ(readText(VA::keyslotURL(folder)), before) << "the key slot is untouched";
    // In the third case unlock ends in an error because the database is gone. value_or turns that
    // into an empty value, so one check serves all three cases.
    EXPECT_FALSE(VA::unlock("new", folder).value_or(std::nullopt));
  }
}

TEST_F(Account, ResetRemovesTheVaultFilesOnly) {
  // Resetting a folder that does not exist counts as success, so a caller need not check first.
  ASSERT_TRUE(VA::reset(folder));  // nothing there yet
  ASSERT_TRUE(create());
  // SQLite may replay a journal left beside a database of the same name. If reset kept this file,
  // it could be applied to the next vault created here.
  std::ofstream(folder / "vault.db-journal") << "hot journal";
  std::ofstream(folder / "notes.txt") << "mine";
  std::filesystem::create_directory(folder / "backups");
  ASSERT_TRUE(VA::reset(folder));
  EXPECT_FALSE(VA::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(VA::databaseURL(folder)));
  EXPECT_FALSE(std::filesystem::exists(folder / "vault.db-journal"));
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt"));
  EXPECT_TRUE(std::filesystem::exists(folder / "backups"));
}

TEST_F(Account, AResetThatCannotRemoveAFileSaysWhichAndStops) {
  ASSERT_TRUE(create());
  // A folder in the key slot's place cannot be unlinked, even by root.
  std::filesystem::remove(VA::keyslotURL(folder));
  std::filesystem::create_directory(VA::keyslotURL(folder));
  // The entry inside matters: std::filesystem::remove does delete an empty folder.
  std::ofstream(VA::keyslotURL(folder) / "inside") << "x";
  auto reset = VA::reset(folder);
  ASSERT_FALSE(reset);
  EXPECT_EQ(reset.error().kind, StoreErrorKind::fileSystem);
  EXPECT_NE(reset.error().message().find("keyslot.json"), std::string::npos);
  // The database is still there, so reset takes the key slot first and stops at the first failure.
  EXPECT_TRUE(std::filesystem::exists(VA::databaseURL(folder)));
}

TEST_F(Account, AFailedKeySlotWriteLeavesTheOldDocument) {
  ASSERT_TRUE(create());
  const std::string before = readText(VA::keyslotURL(folder));
  auto file = decodeKeyslotFile(before).value();
  // The temporary file cannot be made in a folder that does not exist.
  EXPECT_FALSE(VA::writeKeyslot(file, folder / "missing" / "keyslot.json"));
  EXPECT_EQ(readText(VA::keyslotURL(folder)), before);
  EXPECT_EQ(decodeKeyslotFile(readText(VA::keyslotURL(folder))).value(), file);
}

}  // namespace

// A create that fails half way leaves no vault: no key slot without its database and
// no database of its own without a key slot; a file that was there before stays.
TEST_F(Account, ACreateThatFailsHalfWayLeavesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    // True when something stood at the database path before the create and has to survive it.
    // False when any database there was made by the create itself and has to be removed again.
    bool databaseWasThere;
  };
  const Case cases[] = {
      {"the database path is a folder",
       [&] { std::filesystem::create_directories(VA::databaseURL(folder) / "inside"); }, true},
      {"a file that is not a database is in the way",
       [&] { std::ofstream(VA::databaseURL(folder)) << "not a database"; }, true},
      {"the key slot cannot be written",
       [&] { std::filesystem::create_directories(VA::keyslotURL(folder) / "inside"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(makePrivateFolder(folder));
    c.arrange();
    // Holds the old content if the path is a regular file. In the first case it is a folder with
    // nothing to read, so only its existence is checked later.
    const auto before = std::filesystem::is_regular_file(VA::databaseURL(folder))
                            ? std::optional(readText(VA::databaseURL(folder)))
                            : std::nullopt;
    auto db = VA::create("correct horse", folder, smallMemKiB, false);
    ASSERT_FALSE(db);
    // Asks for a regular file and not for mere existence, because the third case puts a folder at
    // this path and that folder remains.
    EXPECT_FALSE(std::filesystem::is_regular_file(VA::keyslotURL(folder)));
    EXPECT_FALSE(std::filesystem::exists(folder / "vault.db-journal"));
    if (c.databaseWasThere) {
      EXPECT_TRUE(std::filesystem::exists(VA::databaseURL(folder)));
      if (before) {
        EXPECT_EQ(readText(VA::databaseURL(folder)), *before);
      }
    } else {
      EXPECT_FALSE(std::filesystem::exists(VA::databaseURL(folder)));
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      // Temporary key slot files begin with a dot. The slot's own name, keyslot.json, does not, so
      // the folder from the third case is not caught by this check.
      EXPECT_FALSE(entry.path().filename().string().starts_with(".keyslot")) << entry.path();
    }
  }
}

TEST(PrivateFolder, IsCreatedPrivateAndAnExistingOneIsNarrowed) {
  testsupport::TempDir dir;
  // The parents a and b do not exist yet, so the call has to create the whole chain.
  const auto fresh = dir.path() / "a" / "b" / "Corvanthel";
  ASSERT_TRUE(makePrivateFolder(fresh));
  EXPECT_EQ(modeOf(fresh), 0700u);

  const auto open = dir.path() / "open";
  // The mode given by create_directory depends on the umask, so the chmod that follows fixes the
  // starting point at 0755.
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  ASSERT_TRUE(makePrivateFolder(open));
  EXPECT_EQ(modeOf(open), 0700u);
}

TEST(PrivateFolder, AFileInTheWayIsReportedWithThePath) {
  testsupport::TempDir dir;
  const auto blocked = dir.path() / "file";
  std::ofstream(blocked) << "x";
  // The first path has a file where a parent folder should be, and the second is that file itself.
  // Both messages must contain the file's path, so the user can see what is in the way.
  for (const auto& path : {blocked / "Corvanthel", blocked}) {
    const auto result = makePrivateFolder(path);
    ASSERT_FALSE(result) << path;
    EXPECT_NE(result.error().message().find(blocked.string()), std::string::npos)
        << result.error().message();
  }
}

TEST(PrivateFolder, ARelativePathIsRefused) {
  // The empty path counts as relative too, and so does one that starts with a dot.
  for (const char* relative : {"", "Corvanthel", "data/Corvanthel", "./Corvanthel"}) {
    const auto result = makePrivateFolder(relative);
    ASSERT_FALSE(result) << relative;
    EXPECT_NE(result.error().message().find("the path is not absolute"), std::string::npos)
        << relative;
  }
}

// Since chmod follows symbolic links, narrowing the link would in fact narrow the folder behind
// it, which others may be using. The link is therefore refused, and the target must still have
// 0755 afterwards.
TEST(PrivateFolder, ASymbolicLinkIsRefusedAndItsTargetKeepsItsMode) {
  testsupport::TempDir dir;
  const auto target = dir.path() / "shared";
  std::filesystem::create_directory(target);
  ::chmod(target.c_str(), 0755);
  const auto link = dir.path() / "Corvanthel";
  std::filesystem::create_directory_symlink(target, link);
  const auto result = makePrivateFolder(link);
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message().find("symbolic link"), std::string::npos)
      << result.error().message();
  EXPECT_EQ(modeOf(target), 0755u);
  // Nor through a create into it.
  EXPECT_FALSE(VA::create("correct horse", link, smallMemKiB, false));
  EXPECT_EQ(modeOf(target), 0755u);
  EXPECT_FALSE(std::filesystem::exists(target / "keyslot.json"));
}
