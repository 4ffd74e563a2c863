#pragma once
// The daily automatic backup, started after the master password has been entered.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/shell/SecretText.h"

namespace corvanthel::vault_store {
class VaultDatabase;
}

namespace corvanthel::shell {

class AutoBackupStarter {
 public:
  // Runs on the backup's own thread with nothing when the backup was written (or the
  // day was done already), or with why it failed.
  using Finished = std::function<void(std::optional<std::string> error)>;

  virtual ~AutoBackupStarter() = default;
  // Starts a backup of the open vault, sealed with the master password, into `folder`
  // and returns at once.
  virtual void start(std::shared_ptr<vault_store::VaultDatabase> database, SecretText password,
                     const std::filesystem::path& folder, Finished finished) = 0;
};

}  // namespace corvanthel::shell
