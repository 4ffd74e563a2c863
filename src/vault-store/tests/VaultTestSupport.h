#pragma once
// What the vault-store tests share: keys, a clock the test moves, an open database in a
// temporary folder, and small record makers.

#include "tests/support/PeerInfo.h"
#include "vault-store/VaultDatabase.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

namespace vaulttest {

SecureBytes randomKey();
std::string hexOf(const SecureBytes& key);

// Starts at 2025-01-31T23:59:58.123Z; advance() moves it on.
class TestClock {
 public:
  vaultstore::Clock clock() const;
  void advance(std::chrono::milliseconds step) { *ms_ += step.count(); }
  std::string text() const;

 private:
  std::shared_ptr<std::atomic<std::int64_t>> ms_ =
      std::make_shared<std::atomic<std::int64_t>>(1738367998123);
};

// A database opened in a temporary folder with a random key and a test clock.
struct OpenVault {
  OpenVault();
  testsupport::TempDir dir;
  std::filesystem::path path;
  SecureBytes key;
  TestClock clock;
  std::shared_ptr<vaultstore::VaultDatabase> db;
};

vaultstore::VaultRecord vaultRecord(const std::string& id);
vaultstore::HostRecord hostRecord(const std::string& id, const std::string& vaultId);
vaultstore::HostGroupRecord groupRecord(const std::string& id, const std::string& vaultId,
                                        std::optional<std::string> parentId = std::nullopt);
vaultstore::KeyRecord keyRecord(const std::string& id);
vaultstore::IdentityRecord identityRecord(const std::string& id,
                                          std::optional<std::string> keyId = std::nullopt);
vaultstore::ForwardingRuleRecord ruleRecord(const std::string& id, const std::string& hostId);
vaultstore::KnownHostRecord knownHostRecord(const std::string& id, const std::string& hostname,
                                            std::int64_t port, const std::string& keyType);

// Runs statements in one write access and fails the test when they fail.
void execute(vaultstore::VaultDatabase& db, const std::string& sql);
// The single integer or text answer of a query.
std::int64_t queryInteger(vaultstore::VaultDatabase& db, const std::string& sql);
std::string queryText(vaultstore::VaultDatabase& db, const std::string& sql);

}  // namespace vaulttest
