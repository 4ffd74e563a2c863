/*
 * Erases a vault in two independent steps, the keyring item and then the files, and reports each
 * failure separately, so a refusing keyring does not stop the files from going.
 */
#include "corvanthel/shell/VaultReset.h"

#include "vault-core/MasterKeyStore.h"
#include "vault-store/VaultAccount.h"

namespace corvanthel::shell {
namespace {

std::optional<QString> removeKeyringItem(vault_core::MasterKeyStore& keyring, bool itemExpected) {
  auto removed = keyring.remove();
  // Only an unavailable keyring is excused, and only when no item was expected; with fingerprint
  // unlock on, the same error is returned as a problem.
  if (removed ||
      (removed.error().kind == vault_core::MasterKeyStoreError::Kind::unavailable && !itemExpected)) {
    return std::nullopt;
  }
  return QString::fromStdString(removed.error().message());
}

}  // namespace

VaultResetOutcome eraseVault(const std::filesystem::path& supportDirectory, vault_core::MasterKeyStore& keyring,
                             bool keyringItemExpected) {
  VaultResetOutcome outcome;
  // The keyring first: a reset cut short while the keyring answers leaves the vault's
  // files whole.
  outcome.keyringProblem = removeKeyringItem(keyring, keyringItemExpected);
  if (auto removed = vault_store::VaultAccount::reset(supportDirectory); !removed) {
    outcome.fileProblem = QString::fromStdString(removed.error().message());
  }
  return outcome;
}

}  // namespace corvanthel::shell
