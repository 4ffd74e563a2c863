#pragma once
// The daily automatic backup, started after the master password has been entered.

#include <QString>

#include <filesystem>
#include <memory>

namespace vaultstore {
class VaultDatabase;
}

namespace shell {

class AutoBackupStarter {
 public:
  virtual ~AutoBackupStarter() = default;
  // Starts a backup of the open vault, sealed with the master password, into `folder`
  // and returns at once. Its result and any error are discarded.
  virtual void start(std::shared_ptr<vaultstore::VaultDatabase> database, const QString& password,
                     const std::filesystem::path& folder) = 0;
};

}  // namespace shell
