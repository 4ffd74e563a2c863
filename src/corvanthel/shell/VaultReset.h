#pragma once
// Erasing the vault: the keyring's copy of the master key, then the key slot and the
// database with its journal; the backups and the preferences stay. It deletes files and
// may wait on the keyring, so the application model runs it on a worker and changes its
// own state (phase, fingerprint switch, pane memory) itself.

#include <QString>
#include <filesystem>
#include <optional>

namespace corvanthel::vault_core {
class MasterKeyStore;
}

namespace corvanthel::shell {

struct VaultResetOutcome {
  std::optional<QString> fileProblem;     // the file that could not be removed
  std::optional<QString> keyringProblem;  // why the keyring kept its item
};

// keyringItemExpected: fingerprint unlock was on. Without it an unavailable keyring
// holds no item of ours, and its refusal is no problem.
VaultResetOutcome eraseVault(const std::filesystem::path& supportDirectory, vault_core::MasterKeyStore& keyring,
                             bool keyringItemExpected);

}  // namespace corvanthel::shell
