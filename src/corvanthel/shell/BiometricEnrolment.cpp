/*
 * Carries the master key between the key slot and the keyring: enrolment opens the slot with the
 * password and stores the key, and the rewrap later loads that copy to rewrite the slot under a
 * new password. The functions keep no state of their own and hand failures back as values or text.
 */
#include "corvanthel/shell/BiometricEnrolment.h"

#include "vault-core/MasterKeyStore.h"
#include "vault-store/VaultAccount.h"

namespace corvanthel::shell {

EnrolmentResult enrolMasterKey(const SecretText& password,
                               const std::filesystem::path& supportDirectory,
                               vault_core::MasterKeyStore& keyring,
                               const std::function<bool()>& stillThisVault) {
  auto key = vault_store::VaultAccount::unlockMasterKey(password.view(), supportDirectory);
  // Asked after the unlock, since a reset may have come during it, and before the key is tested,
  // so that an erased vault is not reported as a wrong password.
  if (!stillThisVault()) {
    return EnrolmentResult{EnrolmentResult::Kind::failed, QStringLiteral("the vault was reset")};
  }
  if (!key || !*key) {
    return EnrolmentResult{EnrolmentResult::Kind::wrongPassword, {}};
  }
  if (auto stored = keyring.store(**key); !stored) {
    return EnrolmentResult{EnrolmentResult::Kind::failed,
                           QString::fromStdString(stored.error().message())};
  }
  return EnrolmentResult{EnrolmentResult::Kind::enabled, {}};
}

std::optional<QString> removeMasterKeyCopy(vault_core::MasterKeyStore& keyring) {
  if (auto removed = keyring.remove(); !removed) {
    return QString::fromStdString(removed.error().message());
  }
  return std::nullopt;
}

std::optional<QString> rewrapWithKeyringCopy(vault_core::MasterKeyStore& keyring,
                                             const SecretText& newPassword,
                                             const std::filesystem::path& supportDirectory) {
  auto loaded = keyring.load();
  if (!loaded) {
    return QStringLiteral("Couldn't read the master key from the keyring (%1).")
        .arg(QString::fromStdString(loaded.error().message()));
  }
  // Two layers: the outer result says whether the keyring answered, the inner one whether it holds
  // a key.
  if (!*loaded) {
    return QStringLiteral("The keyring holds no master key for this vault.");
  }
  auto rewritten = vault_store::VaultAccount::rewrap(**loaded, newPassword.view(), supportDirectory);
  if (!rewritten) {
    return QStringLiteral("Couldn't change the password: %1")
        .arg(QString::fromStdString(rewritten.error().message()));
  }
  // Here the call itself went through, but the key was turned down.
  if (!*rewritten) {
    return QStringLiteral(
        "The master key in the keyring does not open this vault; the password was not changed.");
  }
  return std::nullopt;
}

}  // namespace corvanthel::shell
