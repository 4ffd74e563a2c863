/*
 * Gives the vault-store tests a database they can open in one line, record makers whose unasked
 * fields hold fixed values, and direct SQL access. OpenVault hands the store the clock of its own
 * TestClock, so a test that advances that clock moves the time the store is given. The SQL helpers
 * go through the database's queue, statements in write() and queries in read(), and turn errors
 * into test failures.
 */
#include "vault-store/tests/VaultTestSupport.h"

#include "vault-core/Crypto.h"

#include <gtest/gtest.h>

using namespace corvanthel::vault_core;

namespace vaulttest {

using namespace corvanthel::vault_store;

SecureBytes randomKey() { return SecureBytes(corvanthel::vault_core::Crypto::randomBytes(32)); }

std::string hexOf(const SecureBytes& key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  key.withUnsafeBytes([&](ByteView bytes) {
    for (auto b : bytes) {
      // The high half comes first: byte 0xa7 gives 'a', then '7'.
      hex += digits[b >> 4];
      hex += digits[b & 0xf];
    }
  });
  return hex;
}

// The closure shares the counter instead of pointing at the TestClock, so it sees later advance()
// calls and outlives the object.
Clock TestClock::clock() const {
  auto ms = ms_;
  return [ms] { return corvanthel::base::SystemTime(std::chrono::milliseconds(ms->load())); };
}

std::string TestClock::text() const { return nowText(clock()); }

OpenVault::OpenVault() : path(dir.path() / "vault.db"), key(randomKey()) {
  // Runs after dir, path, key and clock are built in that declared order. A constructor cannot use
  // ASSERT_TRUE, so after a failure the test goes on with db null.
  auto opened = VaultDatabase::open(path, key, clock.clock());
  if (!opened) ADD_FAILURE() << opened.error().message();
  else db = *opened;
}

VaultRecord vaultRecord(const std::string& id) {
  return {id, "Vault " + id, VaultColor::teal, 1, "", ""};
}

HostRecord hostRecord(const std::string& id, const std::string& vaultId) {
  return {id, vaultId, "Host " + id, ConnType::ssh, "10.0.0.1", 22, std::nullopt, std::nullopt,
          std::nullopt, "", "{}", {}, 0, "", ""};
}

HostGroupRecord groupRecord(const std::string& id, const std::string& vaultId,
                            std::optional<std::string> parentId) {
  return {id, vaultId, std::move(parentId), "Group " + id, 0, "", ""};
}

KeyRecord keyRecord(const std::string& id) {
  return {id, "Key " + id, KeyType::ed25519, "-----BEGIN-----", "ssh-ed25519 AAAA", std::nullopt,
          PassphrasePolicy::none, std::nullopt, "", ""};
}

IdentityRecord identityRecord(const std::string& id, std::optional<std::string> keyId) {
  return {id, "Login " + id, "admin", AuthMethod::key, std::move(keyId), std::nullopt,
          std::nullopt, std::nullopt, "", ""};
}

ForwardingRuleRecord ruleRecord(const std::string& id, const std::string& hostId) {
  return {id, hostId, ForwardingType::local, "127.0.0.1", 8080, "10.0.0.5", 5432, true, "", ""};
}

KnownHostRecord knownHostRecord(const std::string& id, const std::string& hostname,
                                std::int64_t port, const std::string& keyType) {
  return {id, hostname, port, keyType, "SHA256:abc/def", "AAAAC3Nza", ""};
}

void execute(VaultDatabase& db, const std::string& sql) {
  auto done = db.dbQueue().write([&](Connection& c) { return c.execute(sql); });
  // A fatal failure leaves only this helper; the calling test continues.
  ASSERT_TRUE(done) << done.error().message();
}

namespace {

// Reads the first row and ignores later ones. A failed prepare, a failed step and an empty result
// each fail the test and return T{}, so 0 or an empty string.
template <class T, class Read>
T queryOne(VaultDatabase& db, const std::string& sql, Read read) {
  auto answer = db.dbQueue().read([&](Connection& c) -> corvanthel::base::Result<T, StoreError> {
    auto query = c.prepare(sql);
    if (!query) return corvanthel::base::fail(query.error());
    auto row = (*query)->step();
    if (!row) return corvanthel::base::fail(row.error());
    if (!*row) return corvanthel::base::fail(StoreError{StoreErrorKind::recordNotFound, sql});
    return read(**query);
  });
  EXPECT_TRUE(answer) << answer.error().message();
  return answer ? *answer : T{};
}

}  // namespace

std::int64_t queryInteger(VaultDatabase& db, const std::string& sql) {
  return queryOne<std::int64_t>(db, sql, [](Statement& s) { return s.integer(0); });
}

std::string queryText(VaultDatabase& db, const std::string& sql) {
  return queryOne<std::string>(db, sql, [](Statement& s) { return std::string(s.text(0)); });
}

}  // namespace vaulttest
