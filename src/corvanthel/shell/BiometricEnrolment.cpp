#include "corvanthel/shell/BiometricEnrolment.h"

#include "vault-core/MasterKeyStore.h"
#include "vault-store/VaultAccount.h"

namespace corvanthel::shell {

EnrolmentResult enrolMasterKey(const SecretText& password,
                               const std::filesystem::path& supportDirectory,
                               vault_core::MasterKeyStore& keyring) {
  auto key = vault_store::VaultAccount::unlockMasterKey(password.view(), supportDirectory);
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

bool rewrapWithKeyringCopy(vault_core::MasterKeyStore& keyring, const SecretText& newPassword,
                           const std::filesystem::path& supportDirectory) {
  auto loaded = keyring.load();
  if (!loaded || !*loaded) {
    return false;
  }
  auto rewritten = vault_store::VaultAccount::rewrap(**loaded, newPassword.view(), supportDirectory);
  return rewritten && *rewritten;
}

}  // namespace corvanthel::shell
