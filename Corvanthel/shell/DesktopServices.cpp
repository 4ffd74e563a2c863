#include "Corvanthel/shell/DesktopServices.h"

#include "Corvanthel/shell/AutoBackup.h"
#include "VaultCore/MasterKeyStore.h"

namespace shell {
namespace {

// Until the keyring store is wired in, fingerprint unlock has no key to read.
std::unique_ptr<MasterKeyStore> unavailableKeyring() {
  auto store = std::make_unique<InMemoryMasterKeyStore>();
  store->setAvailable(false);
  return store;
}

class NoAutoBackup : public AutoBackupStarter {
 public:
  void start(std::shared_ptr<vaultstore::VaultDatabase>, const QString&,
             const std::filesystem::path&) override {}
};

}  // namespace

std::unique_ptr<MasterKeyStore> makeKeyring() { return unavailableKeyring(); }

std::unique_ptr<AutoBackupStarter> makeAutoBackup() { return std::make_unique<NoAutoBackup>(); }

}  // namespace shell
