/*
 * Prepares what the host benchmarks work on: a temporary folder, the records, a vault opened
 * through the store and a plain connection to the same file. openVault must come before openBare
 * on a path, since openBare doesn't create a missing file, and the records point to the vault "V1"
 * that openVault inserts. A failed step ends the program through require.
 */
#include "vault-store/bench/VaultHostsBench.h"

#include "vault-core/Crypto.h"
#include "vault-store/RecordStore.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace corvanthel::vault_core;

namespace hostbench {

using namespace corvanthel::vault_store;

void require(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "benchmark step failed: %s\n", what);
  std::exit(1);
}

std::vector<HostRecord> makeHosts() {
  std::vector<HostRecord> hosts;
  hosts.reserve(hostCount);
  for (int i = 0; i < hostCount; ++i) {
    const std::string n = std::to_string(i);
    // The number is padded to twelve digits, so host 42 gets an id ending in -000000000042.
    hosts.push_back({"00000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n, "V1",
                     "server-" + n + ".example.net", ConnType::ssh, "10.1." + n, 22, std::nullopt,
                     std::nullopt, std::nullopt, "", "{}", {"prod", "web"}, i, "", ""});
  }
  return hosts;
}

Folder::Folder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvanthel-bench-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so path_ is taken only afterwards.
  require(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

Folder::~Folder() {
  std::error_code error;
  // The error_code overload doesn't throw on a file system error, which matters in a destructor.
  std::filesystem::remove_all(path_, error);
}

std::shared_ptr<VaultDatabase> openVault(const std::filesystem::path& path, const SecureBytes& key) {
  auto db = VaultDatabase::open(path, key, [] { return std::chrono::system_clock::now(); });
  require(db.ok(), "open the vault database");
  auto vault = (*db)->repository<VaultRecord>().insert({"V1", "Bench", VaultColor::blue, 0, "", ""});
  require(vault.ok(), "insert the vault");
  return *db;
}

sqlite3* openBare(const std::filesystem::path& path, const SecureBytes& key) {
  sqlite3* db = nullptr;
  require(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK, "open");
  const SecureBytes text = rawKeyText(key);
  text.withUnsafeBytes([&](ByteView t) {
    // SQLCipher needs the key before the first statement that reads the file.
    require(sqlite3_key(db, t.data(), static_cast<int>(t.size())) == SQLITE_OK, "key");
  });
  // SQLite sets this for each connection separately.
  require(sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) == SQLITE_OK, "fk");
  return db;
}

}  // namespace hostbench
