#include "Corvanthel/forwarding/LockedVaultKnownHosts.h"

namespace corvanthel::forwarding {

LockedVaultKnownHosts::LockedVaultKnownHosts(std::shared_ptr<vaultstore::VaultDatabase> database,
                                             std::shared_ptr<const VaultLockGate> lockGate)
    : database_(std::move(database)),
      lockGate_(std::move(lockGate)),
      store_(database_->knownHosts()) {}

base::Status<sshengine::KnownHostStoreError> LockedVaultKnownHosts::waitForUnlock() const {
  if (lockGate_ && !lockGate_->waitUnlocked())
    return base::fail(sshengine::KnownHostStoreError{"the vault is locked"});
  return base::Done{};
}

base::Result<std::optional<sshengine::KnownHostEntry>, sshengine::KnownHostStoreError>
LockedVaultKnownHosts::lookup(const std::string& hostname, int port, const std::string& keyType) {
  if (auto open = waitForUnlock(); !open) return base::fail(open.error());
  return store_.lookup(hostname, port, keyType);
}

base::Status<sshengine::KnownHostStoreError> LockedVaultKnownHosts::save(
    const sshengine::KnownHostEntry& entry) {
  if (auto open = waitForUnlock(); !open) return open;
  auto saved = store_.save(entry);
  if (saved) return saved;
  // Two connections to one server can both ask about its new key; once the first answer
  // stored it, the second finds the very same key there, which is not a failure.
  auto stored = store_.lookup(entry.hostname, entry.port, entry.keyType);
  if (stored && *stored && (*stored)->publicKey == entry.publicKey) return base::Done{};
  return saved;
}

base::Status<sshengine::KnownHostStoreError> LockedVaultKnownHosts::replace(
    const sshengine::KnownHostEntry& entry) {
  if (auto open = waitForUnlock(); !open) return open;
  return store_.replace(entry);
}

}  // namespace corvanthel::forwarding
