#include "Corvanthel/shell/BiometricEnrolment.h"

#include "VaultCore/MasterKeyStore.h"
#include "vault-store/VaultAccount.h"

namespace corvanthel::shell {

EnrolmentResult enrolMasterKey(const SecretText& password,
                               const std::filesystem::path& supportDirectory,
                               MasterKeyStore& keyring) {
  auto key = vaultstore::VaultAccount::unlockMasterKey(password.view(), supportDirectory);
  if (!key || !*key) {
    return EnrolmentResult{EnrolmentResult::Kind::wrongPassword, {}};
  }
  if (auto stored = keyring.store(**key); !stored) {
    return EnrolmentResult{EnrolmentResult::Kind::failed,
                           QString::fromStdString(stored.error().message())};
  }
  return EnrolmentResult{EnrolmentResult::Kind::enabled, {}};
}

std::optional<QString> removeMasterKeyCopy(MasterKeyStore& keyring) {
  if (auto removed = keyring.remove(); !removed) {
    return QString::fromStdString(removed.error().message());
  }
  return std::nullopt;
}

bool rewrapWithKeyringCopy(MasterKeyStore& keyring, const SecretText& newPassword,
                           const std::filesystem::path& supportDirectory) {
  auto loaded = keyring.load();
  if (!loaded || !*loaded) {
    return false;
  }
  auto rewritten = vaultstore::VaultAccount::rewrap(**loaded, newPassword.view(), supportDirectory);
  return rewritten && *rewritten;
}

}  // namespace corvanthel::shell
