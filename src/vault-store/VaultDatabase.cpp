#include "vault-store/VaultDatabase.h"

#include "vault-store/SecureFiles.h"
#include "vault-store/VaultSchema.h"

namespace corvanthel::vault_store {
namespace {

// A write of many rows (an import, hosts added in bulk) keeps its changed pages in memory
// up to the commit rather than spilling them to the file early, which costs a journal
// sync and a second write of every spilled page. The vault's pages are few; this is the
// most the cache may take, not what it holds (KiB when negative).
constexpr std::string_view kPageCacheLimit = "PRAGMA cache_size = -8192";

// A damaged file can pass the key proof when only later pages are lost.
Status checkIntegrity(DatabaseQueue& queue) {
  return queue.read([](Connection& c) -> Status {
    auto query = c.prepare("PRAGMA quick_check(1)");
    if (!query) return base::fail(query.error());
    auto row = (*query)->step();
    if (!row) return base::fail(row.error());
    if (!*row || (*query)->text(0) != "ok") {
      return base::fail(StoreError{StoreErrorKind::notADatabase, "the integrity check failed"});
    }
    return base::Done{};
  });
}

}  // namespace

vault_core::SecureBytes rawKeyText(const vault_core::SecureBytes& masterKey) {
  static constexpr char digits[] = "0123456789abcdef";
  const std::int64_t size = 2 * masterKey.count() + 3;
  auto text = masterKey.withUnsafeBytes([&](vault_core::ByteView key) {
    return vault_core::SecureBytes::filledBy(size, [&](std::span<std::uint8_t> out) {
      std::size_t at = 0;
      out[at++] = 'x';
      out[at++] = '\'';
      for (const std::uint8_t byte : key) {
        out[at++] = static_cast<std::uint8_t>(digits[byte >> 4]);
        out[at++] = static_cast<std::uint8_t>(digits[byte & 0xf]);
      }
      out[at] = '\'';
      return true;
    });
  });
  return std::move(*text);
}

base::Result<std::shared_ptr<VaultDatabase>, StoreError> VaultDatabase::open(
    const std::filesystem::path& path, const vault_core::SecureBytes& masterKey, Clock clock) {
  if (auto file = prepareDatabaseFile(path); !file) return base::fail(file.error());
  auto connection = Connection::open(path);
  if (!connection) return base::fail(connection.error());
  const vault_core::SecureBytes keyText = rawKeyText(masterKey);
  auto keyed = keyText.withUnsafeBytes([&](vault_core::ByteView text) { return (*connection)->key(text); });
  if (!keyed) {
    StoreError error = keyed.error();
    if (error.kind == StoreErrorKind::databaseFailure) error.kind = StoreErrorKind::notADatabase;
    return base::fail(std::move(error));
  }
  // After the key: the engine reads the schema for this setting.
  if (auto sized = (*connection)->execute(kPageCacheLimit); !sized) return base::fail(sized.error());
  auto queue = std::make_unique<DatabaseQueue>(std::move(*connection));
  if (auto proven = checkIntegrity(*queue); !proven) return base::fail(proven.error());
  if (auto migrated = Migrator(vaultMigrations()).migrate(*queue); !migrated) {
    return base::fail(migrated.error());
  }
  return std::make_shared<VaultDatabase>(std::move(queue), std::move(clock));
}

}  // namespace corvanthel::vault_store
