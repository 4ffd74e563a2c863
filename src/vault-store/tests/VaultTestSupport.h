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

corvanthel::vault_core::SecureBytes randomKey();
std::string hexOf(const corvanthel::vault_core::SecureBytes& key);

// Starts at 2025-01-31T23:59:58.123Z; advance() moves it on.
class TestClock {
 public:
  corvanthel::vault_store::Clock clock() const;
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
  corvanthel::vault_core::SecureBytes key;
  TestClock clock;
  std::shared_ptr<corvanthel::vault_store::VaultDatabase> db;
};

corvanthel::vault_store::VaultRecord vaultRecord(const std::string& id);
corvanthel::vault_store::HostRecord hostRecord(const std::string& id, const std::string& vaultId);
corvanthel::vault_store::HostGroupRecord groupRecord(const std::string& id, const std::string& vaultId,
                                        std::optional<std::string> parentId = std::nullopt);
corvanthel::vault_store::KeyRecord keyRecord(const std::string& id);
corvanthel::vault_store::IdentityRecord identityRecord(const std::string& id,
                                          std::optional<std::string> keyId = std::nullopt);
corvanthel::vault_store::ForwardingRuleRecord ruleRecord(const std::string& id, const std::string& hostId);
corvanthel::vault_store::KnownHostRecord knownHostRecord(const std::string& id, const std::string& hostname,
                                            std::int64_t port, const std::string& keyType);

// Runs statements in one write access and fails the test when they fail.
void execute(corvanthel::vault_store::VaultDatabase& db, const std::string& sql);
// The single integer or text answer of a query.
std::int64_t queryInteger(corvanthel::vault_store::VaultDatabase& db, const std::string& sql);
std::string queryText(corvanthel::vault_store::VaultDatabase& db, const std::string& sql);

}  // namespace vaulttest
