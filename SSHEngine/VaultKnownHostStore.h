/*
 * Offers rows of the vault as a KnownHostStore, so code written against that interface can use
 * them unchanged. Each call returns either a result or a store error, and a lookup that finds
 * nothing is a result, not an error.
 */
#pragma once
// The trusted host keys kept in the vault's "known_host" table.

#include "SSHEngine/HostKeyVerifier.h"
#include "vault-store/KnownHostRepository.h"

namespace sshengine {

class VaultKnownHostStore : public KnownHostStore {
 public:
  explicit VaultKnownHostStore(vaultstore::KnownHostRepository repository) : repository_(std::move(repository)) {}

  base::Result<std::optional<KnownHostEntry>, KnownHostStoreError> lookup(const std::string& hostname, int port,
                                                                         const std::string& keyType) override;
  base::Status<KnownHostStoreError> save(const KnownHostEntry& entry) override;
  base::Status<KnownHostStoreError> replace(const KnownHostEntry& entry) override;

 private:
  vaultstore::KnownHostRepository repository_;
};

}  // namespace sshengine
