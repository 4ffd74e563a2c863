#include "Corvanthel/shell/DesktopServices.h"

#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/AutoBackup.h"
#include "VaultCore/MasterKeyStore.h"
#include "platform/SecretServiceMasterKeyStore.h"
#include "vault-store/VaultAutoBackup.h"

#include <QThread>
#include <QThreadPool>

namespace corvanthel::shell {
namespace {

// One sealed backup per UTC day, run at low priority on a worker that holds its own
// references. A lock meanwhile does not stop it; the end of the process waits for it,
// so a backup is never cut off half written.
class DailyAutoBackup : public AutoBackupStarter {
 public:
  DailyAutoBackup() { pool_.setMaxThreadCount(1); }
  ~DailyAutoBackup() override { pool_.waitForDone(); }

  void start(std::shared_ptr<vaultstore::VaultDatabase> database, SecretText password,
             const std::filesystem::path& folder, Finished finished) override {
    pool_.start([database = std::move(database), password = std::move(password), folder,
                 finished = std::move(finished)] {
      QThread::currentThread()->setPriority(QThread::LowPriority);
      auto written =
          VaultAutoBackup::run(*database, password.view(), folder, std::chrono::system_clock::now(),
                               AppModel::kAutoBackupMemoryKiB);
      QThread::currentThread()->setPriority(QThread::NormalPriority);
      if (finished) {
        finished(written ? std::nullopt : std::optional(written.error().message()));
      }
    });
  }

 private:
  QThreadPool pool_;
};

}  // namespace

std::shared_ptr<MasterKeyStore> makeKeyring() {
  return std::make_shared<SecretServiceMasterKeyStore>(masterKeyService);
}

std::unique_ptr<AutoBackupStarter> makeAutoBackup() { return std::make_unique<DailyAutoBackup>(); }

}  // namespace corvanthel::shell
