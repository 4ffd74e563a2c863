#pragma once
// A master-key store in memory, for tests and benchmarks (never linked into the
// application). It can be made to answer as an unavailable keyring; its calls may
// come from any thread.

#include <mutex>

#include "vault-core/MasterKeyStore.h"

namespace corvanthel::vault_core {

class InMemoryMasterKeyStore : public MasterKeyStore {
 public:
  base::Status<MasterKeyStoreError> store(const SecureBytes& masterKey) override;
  base::Result<std::optional<SecureBytes>, MasterKeyStoreError> load() override;
  base::Status<MasterKeyStoreError> remove() override;
  bool exists() override;

  void setAvailable(bool available);
  // How often store and remove were called, whatever they answered.
  int storeCalls();
  int removeCalls();

 private:
  std::mutex mutex_;
  std::optional<SecureBytes> key_;
  bool available_ = true;
  int storeCalls_ = 0;
  int removeCalls_ = 0;
};

}  // namespace corvanthel::vault_core
