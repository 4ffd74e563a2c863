#include "Corvanthel/shell/DesktopServices.h"

#include "Corvanthel/shell/AutoBackup.h"
#include "VaultCore/MasterKeyStore.h"
#include "platform/SecretServiceMasterKeyStore.h"

namespace shell {
namespace {

class NoAutoBackup : public AutoBackupStarter {
 public:
  void start(std::shared_ptr<vaultstore::VaultDatabase>, const QString&,
             const std::filesystem::path&) override {}
};

}  // namespace

std::unique_ptr<MasterKeyStore> makeKeyring() {
  return std::make_unique<SecretServiceMasterKeyStore>(masterKeyService);
}

std::unique_ptr<AutoBackupStarter> makeAutoBackup() { return std::make_unique<NoAutoBackup>(); }

}  // namespace shell
