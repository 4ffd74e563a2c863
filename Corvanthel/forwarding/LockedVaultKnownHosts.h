#pragma once
// The trusted host keys of an unattended connection: the vault's "known_host" table,
// with the database held for as long as any connection may ask, and no access while the
// vault is locked (a lookup then waits for the unlock).

#include <memory>

#include "Corvanthel/forwarding/ReconnectWaits.h"
#include "SSHEngine/VaultKnownHostStore.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::forwarding {

class LockedVaultKnownHosts : public sshengine::KnownHostStore {
 public:
  LockedVaultKnownHosts(std::shared_ptr<vaultstore::VaultDatabase> database,
                        std::shared_ptr<const VaultLockGate> lockGate);

  base::Result<std::optional<sshengine::KnownHostEntry>, sshengine::KnownHostStoreError> lookup(
      const std::string& hostname, int port, const std::string& keyType) override;
  base::Status<sshengine::KnownHostStoreError> save(
      const sshengine::KnownHostEntry& entry) override;
  base::Status<sshengine::KnownHostStoreError> replace(
      const sshengine::KnownHostEntry& entry) override;

 private:
  base::Status<sshengine::KnownHostStoreError> waitForUnlock() const;

  const std::shared_ptr<vaultstore::VaultDatabase> database_;
  const std::shared_ptr<const VaultLockGate> lockGate_;
  sshengine::VaultKnownHostStore store_;
};

}  // namespace corvanthel::forwarding
