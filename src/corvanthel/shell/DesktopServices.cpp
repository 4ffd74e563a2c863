#include "corvanthel/shell/DesktopServices.h"

#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/AutoBackup.h"
#include "vault-core/MasterKeyStore.h"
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

  void start(std::shared_ptr<vault_store::VaultDatabase> database, SecretText password,
             const std::filesystem::path& folder, Finished finished) override {
    pool_.start([database = std::move(database), password = std::move(password), folder,
                 finished = std::move(finished)] {
      QThread::currentThread()->setPriority(QThread::LowPriority);
      auto written =
          vault_store::VaultAutoBackup::run(*database, password.view(), folder, std::chrono::system_clock::now(),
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

std::shared_ptr<vault_core::MasterKeyStore> makeKeyring() {
  return std::make_shared<platform::SecretServiceMasterKeyStore>(vault_core::masterKeyService);
}

std::unique_ptr<AutoBackupStarter> makeAutoBackup() { return std::make_unique<DailyAutoBackup>(); }

}  // namespace corvanthel::shell
