/*
 * Manages a vault as a pair of files: a key slot that yields the master key, and a database opened
 * with that key. Unlocking reads and decodes the key slot, gets the master key through Keyslot and
 * hands it to openExisting, which refuses a missing database. Creating prepares the folder, clears
 * an empty leftover, makes a new key, opens the database with it and writes the key slot last.
 * Changing the passphrase or rewrapping rewrites only the key slot. No state is held between
 * calls; the fixed file names in the directory tie the functions together.
 */
#include "vault-store/VaultAccount.h"

#include "vault-core/Keyslot.h"
#include "base/Uuid.h"
#include "vault-store/SecureFiles.h"

#include <sys/stat.h>
#include <chrono>

namespace corvanthel::vault_store::VaultAccount {
namespace {

// The returned clock reads the time at each call, not once when the database is opened.
Clock systemClock() {
  return [] { return std::chrono::system_clock::now(); };
}

// SQLite names its rollback journal after the database file, so this name has to change together
// with databaseURL.
std::filesystem::path journalURL(const std::filesystem::path& directory) {
  return directory / "vault.db-journal";
}

// A missing or unreadable file keeps its fileSystem error; only content that does not decode
// becomes keyslotUnreadable.
base::Result<vault_core::KeyslotFile, StoreError> readKeyslot(const std::filesystem::path& directory) {
  auto text = readWholeFile(keyslotURL(directory));
  if (!text) return base::fail(text.error());
  auto file = vault_core::decodeKeyslotFile(*text);
  if (!file) return base::fail(StoreError{StoreErrorKind::keyslotUnreadable, message(file.error())});
  return *file;
}

base::Result<Database, StoreError> openExisting(const vault_core::SecureBytes& masterKey,
                                                const std::filesystem::path& directory) {
  const auto path = databaseURL(directory);
  std::error_code error;
  // The test comes before the open because createDatabase makes a new vault through the same
  // VaultDatabase::open.
  if (!std::filesystem::exists(path, error)) {
    return base::fail(StoreError{StoreErrorKind::databaseMissing, path.string()});
  }
  return VaultDatabase::open(path, masterKey, systemClock());
}

Status writeInstallId(VaultDatabase& db) { return db.meta().set("install_id", base::newUuidText()); }

// Looks at the entry itself, so a dangling symbolic link counts as present. So does a path whose
// status cannot be read, since only not_found gives false.
bool isPresent(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::symlink_status(path, error).type() !=
         std::filesystem::file_type::not_found;
}

// A database this create made and could not finish, so that no part of a vault stays.
void discardNewDatabase(const std::filesystem::path& directory) {
  (void)removeIfPresent(databaseURL(directory));
  (void)removeIfPresent(journalURL(directory));
}

// A database file of no bytes beside no key slot is what a create left when it was killed
// between making the file and writing its first page: it holds no vault, so a new create
// may take its place. A database with content is never touched here.
void discardEmptyDatabaseWithoutKeyslot(const std::filesystem::path& directory) {
  if (isPresent(keyslotURL(directory))) return;
  struct stat info {};
  const auto path = databaseURL(directory);
  // lstat does not follow links, so a symbolic link named vault.db fails the S_ISREG test and
  // stays, whatever it points to.
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) {
    (void)removeIfPresent(path);
    (void)removeIfPresent(journalURL(directory));
  }
}

// The database of a new vault with its install id.
base::Result<Database, StoreError> createDatabase(const vault_core::SecureBytes& masterKey,
                                                  const std::filesystem::path& directory) {
  auto db = VaultDatabase::open(databaseURL(directory), masterKey, systemClock());
  if (!db) return base::fail(db.error());
  if (auto stored = writeInstallId(**db); !stored) return base::fail(stored.error());
  return *db;
}

}  // namespace

std::filesystem::path keyslotURL(const std::filesystem::path& directory) {
  return directory / "keyslot.json";
}

std::filesystem::path databaseURL(const std::filesystem::path& directory) {
  return directory / "vault.db";
}

bool holdsDatabaseWithoutKeyslot(const std::filesystem::path& directory) {
  return !isPresent(keyslotURL(directory)) && isPresent(databaseURL(directory));
}

// Follows links, unlike isPresent: a keyslot.json that is a dangling link is absent here but
// present there. A failed look also gives false.
bool exists(const std::filesystem::path& directory) {
  std::error_code error;
  return std::filesystem::exists(keyslotURL(directory), error);
}

base::Result<Database, StoreError> create(std::string_view passphrase,
                                          const std::filesystem::path& directory,
                                          std::int64_t memKiB, bool calibrate) {
  if (auto folder = makePrivateFolder(directory); !folder) return base::fail(folder.error());
  // A database of its own there is another vault whose key slot went: no new key opens
  // it, and it is never touched.
  discardEmptyDatabaseWithoutKeyslot(directory);
  if (holdsDatabaseWithoutKeyslot(directory)) {
    return base::fail(StoreError{StoreErrorKind::notADatabase,
                                 "a database without its key slot is already at " +
                                     databaseURL(directory).string()});
  }
  vault_core::Keyslot::Created created =
      vault_core::Keyslot::create(passphrase, memKiB, calibrate, std::chrono::system_clock::now());
  // The key slot is what makes a vault exist, so it is written last, beside a database
  // that has opened; a failure on the way takes back what this create made.
  auto db = createDatabase(created.masterKey, directory);
  if (db) {
    if (auto written = writeKeyslot(created.file, keyslotURL(directory)); !written) {
      // Replacing the result drops the database pointer held here before the files are removed
      // below, and carries the key slot's error to the caller.
      db = base::fail(written.error());
    }
  }
  if (!db) discardNewDatabase(directory);
  return db;
}

base::Result<std::optional<Database>, StoreError> unlock(std::string_view passphrase,
                                                         const std::filesystem::path& directory) {
  auto key = unlockMasterKey(passphrase, directory);
  if (!key) return base::fail(key.error());
  // The result has two layers: a failure, returned above, is an error such as an unreadable key
  // slot, while an empty optional means the passphrase did not open it.
  if (!*key) return std::optional<Database>();
  auto db = openExisting(**key, directory);
  if (!db) return base::fail(db.error());
  return std::optional<Database>(*db);
}

// Needs only the key slot, so a key can come back even where vault.db is missing.
base::Result<std::optional<vault_core::SecureBytes>, StoreError> unlockMasterKey(
    std::string_view passphrase, const std::filesystem::path& directory) {
  auto file = readKeyslot(directory);
  if (!file) return base::fail(file.error());
  return vault_core::Keyslot::unlock(passphrase, *file);
}

std::optional<Database> openWithMasterKey(const vault_core::SecureBytes& masterKey,
                                          const std::filesystem::path& directory) {
  auto db = openExisting(masterKey, directory);
  if (!db) return std::nullopt;
  return *db;
}

// The database is neither opened nor checked here; the old passphrase is tried on the key slot
// alone.
base::Result<bool, StoreError> changePassphrase(std::string_view oldPassphrase,
                                                std::string_view newPassphrase,
                                                const std::filesystem::path& directory,
                                                std::optional<std::int64_t> memKiB) {
  auto file = readKeyslot(directory);
  if (!file) return base::fail(file.error());
  auto changed = vault_core::Keyslot::changePassphrase(oldPassphrase, newPassphrase, *file, memKiB);
  if (!changed) return false;
  if (auto written = writeKeyslot(*changed, keyslotURL(directory)); !written) {
    return base::fail(written.error());
  }
  return true;
}

base::Result<bool, StoreError> rewrap(const vault_core::SecureBytes& masterKey, std::string_view newPassphrase,
                                      const std::filesystem::path& directory,
                                      std::optional<std::int64_t> memKiB) {
  auto file = readKeyslot(directory);
  if (!file) return base::fail(file.error());
  // Opening the database is the proof of the key. The result lives only for this if statement, so
  // its pointer is released before the key slot is rewritten.
  if (auto opened = openExisting(masterKey, directory); !opened) {
    // Only this kind is taken as a key that does not fit; the others, databaseMissing among them,
    // reach the caller as errors.
    if (opened.error().kind == StoreErrorKind::notADatabase) return false;
    return base::fail(opened.error());
  }
  auto rewrapped = vault_core::Keyslot::rewrap(masterKey, newPassphrase, *file, memKiB);
  if (!rewrapped) return false;
  if (auto written = writeKeyslot(*rewrapped, keyslotURL(directory)); !written) {
    return base::fail(written.error());
  }
  return true;
}

Status reset(const std::filesystem::path& directory) {
  // Once the key slot is gone, exists gives false even if a later removal fails and leaves the
  // database behind.
  for (const auto& path : {keyslotURL(directory), databaseURL(directory), journalURL(directory)}) {
    // This tests for an error, not for the bool inside: a file that is already missing is fine, so
    // a reset that stopped halfway can be run again.
    if (auto removed = removeIfPresent(path); !removed) return base::fail(removed.error());
  }
  return base::Done{};
}

Status writeKeyslot(const vault_core::KeyslotFile& file, const std::filesystem::path& location) {
  return writeFileAtomically(location, vault_core::encodeKeyslotFile(file));
}

}  // namespace corvanthel::vault_store::VaultAccount
