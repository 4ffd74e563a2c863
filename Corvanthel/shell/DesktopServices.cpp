#include "Corvanthel/shell/DesktopServices.h"

#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/AutoBackup.h"
#include "VaultCore/MasterKeyStore.h"
#include "platform/SecretServiceMasterKeyStore.h"
#include "vault-store/VaultAutoBackup.h"

#include <QThread>
#include <QThreadPool>

#include <sodium.h>

namespace shell {
namespace {

// One sealed backup per UTC day, run at low priority on a worker that holds its own
// references; its result and any error are discarded. A lock meanwhile does not stop it.
class DailyAutoBackup : public AutoBackupStarter {
 public:
  void start(std::shared_ptr<vaultstore::VaultDatabase> database, const QString& password,
             const std::filesystem::path& folder) override {
    QThreadPool::globalInstance()->start(
        [database = std::move(database), secret = password.toStdString(), folder]() mutable {
          QThread::currentThread()->setPriority(QThread::LowPriority);
          (void)VaultAutoBackup::run(*database, secret, folder, std::chrono::system_clock::now(),
                                     AppModel::kAutoBackupMemoryKiB);
          sodium_memzero(secret.data(), secret.size());
          QThread::currentThread()->setPriority(QThread::NormalPriority);
        },
        -1);
  }
};

}  // namespace

std::unique_ptr<MasterKeyStore> makeKeyring() {
  return std::make_unique<SecretServiceMasterKeyStore>(masterKeyService);
}

std::unique_ptr<AutoBackupStarter> makeAutoBackup() { return std::make_unique<DailyAutoBackup>(); }

}  // namespace shell
