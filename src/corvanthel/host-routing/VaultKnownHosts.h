#pragma once
// The trusted host keys of every SSH connection of the application: the vault's
// "known_host" table, with the database held (shared) for as long as any connection may
// ask, and nothing read or written while the vault is locked - a lookup or a save then
// waits for the unlock, and fails once the application quits.

#include <memory>

#include "Corvanthel/host-routing/VaultLockGate.h"
#include "SSHEngine/HostKeyVerifier.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::host_routing {

class VaultKnownHosts : public sshengine::KnownHostStore {
 public:
  // Without a gate the vault counts as never locked.
  VaultKnownHosts(std::shared_ptr<vaultstore::VaultDatabase> database,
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
  vaultstore::KnownHostRepository repository_;
};

// A fresh verifier over the vault's trusted keys and the application's prompt.
sshengine::HostKeyVerifier makeVaultVerifier(std::shared_ptr<vaultstore::VaultDatabase> database,
                                             std::shared_ptr<const VaultLockGate> lockGate,
                                             std::shared_ptr<sshengine::HostKeyPrompt> prompt);

}  // namespace corvanthel::host_routing
