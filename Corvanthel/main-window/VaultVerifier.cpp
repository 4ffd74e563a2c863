/*
 * Builds a host-key verifier over the vault's known hosts. An adapter forwards lookup, save and
 * replace unchanged to the vault's store, and holds a share of the database for as long as the
 * verifier keeps the adapter.
 */
#include "Corvanthel/main-window/VaultVerifier.h"

#include "SSHEngine/VaultKnownHostStore.h"
#include "vault-store/VaultDatabase.h"

namespace mainwindow {

namespace {

// A connection outlives the window that opened it (tabs survive a lock), so its store
// shares ownership of the database rather than pointing into it.
class SharedVaultStore : public sshengine::KnownHostStore {
 public:
  // The database must not be null, as it is dereferenced at once. The store is built from the
  // member because the parameter has already been moved from.
  explicit SharedVaultStore(std::shared_ptr<vaultstore::VaultDatabase> database)
      : database_(std::move(database)), store_(database_->knownHosts()) {}

  base::Result<std::optional<sshengine::KnownHostEntry>, sshengine::KnownHostStoreError> lookup(
      const std::string& hostname, int port, const std::string& keyType) override {
    return store_.lookup(hostname, port, keyType);
  }
  base::Status<sshengine::KnownHostStoreError> save(
      const sshengine::KnownHostEntry& entry) override {
    return store_.save(entry);
  }
  base::Status<sshengine::KnownHostStoreError> replace(
      const sshengine::KnownHostEntry& entry) override {
    return store_.replace(entry);
  }

 private:
  // Declared before the store, so it is initialised first and released last.
  std::shared_ptr<vaultstore::VaultDatabase> database_;
  sshengine::VaultKnownHostStore store_;
};

}  // namespace

sshengine::HostKeyVerifier makeVaultVerifier(std::shared_ptr<vaultstore::VaultDatabase> database,
                                             std::shared_ptr<sshengine::HostKeyPrompt> prompt) {
  return sshengine::HostKeyVerifier::make(std::make_shared<SharedVaultStore>(std::move(database)),
                                          std::move(prompt));
}

}  // namespace mainwindow
