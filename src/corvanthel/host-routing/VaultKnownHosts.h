#pragma once
// The trusted host keys of every SSH connection of the application: the vault's
// "known_host" table, with the database held (shared) for as long as any connection may
// ask, and nothing read or written while the vault is locked - a lookup or a save then
// waits for the unlock, and fails once the application quits.

#include <memory>

#include "corvanthel/host-routing/VaultLockGate.h"
#include "ssh-engine/HostKeyVerifier.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::host_routing {

class VaultKnownHosts : public ssh_engine::KnownHostStore {
 public:
  // Without a gate the vault counts as never locked.
  VaultKnownHosts(std::shared_ptr<vault_store::VaultDatabase> database,
                  std::shared_ptr<const VaultLockGate> lockGate);

  base::Result<std::optional<ssh_engine::KnownHostEntry>, ssh_engine::KnownHostStoreError> lookup(
      const std::string& hostname, int port, const std::string& keyType) override;
  base::Status<ssh_engine::KnownHostStoreError> save(
      const ssh_engine::KnownHostEntry& entry) override;
  base::Status<ssh_engine::KnownHostStoreError> replace(
      const ssh_engine::KnownHostEntry& entry) override;

 private:
  base::Status<ssh_engine::KnownHostStoreError> waitForUnlock() const;

  const std::shared_ptr<vault_store::VaultDatabase> database_;
  const std::shared_ptr<const VaultLockGate> lockGate_;
  vault_store::KnownHostRepository repository_;
};

// A fresh verifier over the vault's trusted keys and the application's prompt.
ssh_engine::HostKeyVerifier makeVaultVerifier(std::shared_ptr<vault_store::VaultDatabase> database,
                                             std::shared_ptr<const VaultLockGate> lockGate,
                                             std::shared_ptr<ssh_engine::HostKeyPrompt> prompt);

}  // namespace corvanthel::host_routing
