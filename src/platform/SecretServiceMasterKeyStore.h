#pragma once
// The master-key store over the desktop keyring (the Secret Service, through
// libsecret). The key is one item of our schema whose "service" attribute is the
// store's service name, so one service name holds at most one item. A session
// without a keyring, or with its keyring locked, makes the store "unavailable".
//
// The keyring, not a fingerprint, protects the item: any program of the user's
// session can read it while the keyring is unlocked.

#include "vault-core/MasterKeyStore.h"

#include <string>

namespace corvanthel::platform {

class SecretServiceMasterKeyStore : public vault_core::MasterKeyStore {
 public:
  explicit SecretServiceMasterKeyStore(std::string service) : service_(std::move(service)) {}

  // Removes any item of this service first, then adds the new one.
  corvanthel::base::Status<vault_core::MasterKeyStoreError> store(const vault_core::SecureBytes& masterKey) override;
  // May make the keyring ask the user to unlock it.
  corvanthel::base::Result<std::optional<vault_core::SecureBytes>, vault_core::MasterKeyStoreError> load() override;
  corvanthel::base::Status<vault_core::MasterKeyStoreError> remove() override;
  // True also for an item in a locked keyring; never prompts.
  bool exists() override;

  const std::string& service() const { return service_; }

 private:
  std::string service_;
};

}  // namespace corvanthel::platform
