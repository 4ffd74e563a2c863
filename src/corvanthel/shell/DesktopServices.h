#pragma once
// The real services behind the application model's interfaces on this desktop.

#include <memory>

namespace corvanthel::vault_core {
class MasterKeyStore;
}

namespace corvanthel::shell {

class AutoBackupStarter;

// The desktop keyring (Secret Service) copy of the master key.
std::shared_ptr<vault_core::MasterKeyStore> makeKeyring();
// The daily automatic backup into the support folder's "backups".
std::unique_ptr<AutoBackupStarter> makeAutoBackup();

}  // namespace corvanthel::shell
