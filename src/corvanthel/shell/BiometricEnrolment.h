#pragma once
// Fingerprint unlock's side of the keyring: storing the master key once the master
// password has unlocked it, removing that copy, and rewriting the key slot from it.
// Each call derives a key or waits on the keyring, so the application model runs them
// on its workers and keeps what they change (the switch in the preferences) itself.

#include <QString>
#include <filesystem>
#include <functional>
#include <optional>

#include "corvanthel/shell/SecretText.h"

namespace corvanthel::vault_core {
class MasterKeyStore;
}

namespace corvanthel::shell {

struct EnrolmentResult {
  enum class Kind { enabled, wrongPassword, failed };
  Kind kind;
  QString message;  // for failed: the keyring's error
};

// Unlocks the master key with `password` and stores it in the keyring, unless by then
// `stillThisVault` says the vault was reset (failed): a key of an erased vault is never
// left in the keyring for the next one. The caller runs it and the reset's erase one at
// a time.
EnrolmentResult enrolMasterKey(const SecretText& password,
                               const std::filesystem::path& supportDirectory,
                               vault_core::MasterKeyStore& keyring,
                               const std::function<bool()>& stillThisVault);

// Removes the keyring's copy; the keyring's error when it could not. A keyring that
// cannot be reached may still hold the item, so that is no removal either.
std::optional<QString> removeMasterKeyCopy(vault_core::MasterKeyStore& keyring);

// Rewrites the key slot under `newPassword` with the keyring's copy of the master key,
// once that copy has opened the vault's database; why the slot was left as it was
// otherwise (no copy, a copy of another vault's key, a keyring or a file that failed).
std::optional<QString> rewrapWithKeyringCopy(vault_core::MasterKeyStore& keyring,
                                             const SecretText& newPassword,
                                             const std::filesystem::path& supportDirectory);

}  // namespace corvanthel::shell
