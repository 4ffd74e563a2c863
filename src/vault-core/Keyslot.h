#pragma once
// Keyslot: keeps the vault's 32-byte master key at rest, sealed (XChaCha20-Poly1305,
// no associated data) under a key that Argon2id derives from the master password.
// Nothing here touches the disk. Each operation runs one or more Argon2id derivations
// and blocks its thread; none may run on the thread that draws the user interface.
//
// Passphrases are the UTF-8 bytes exactly as entered: no trimming, no normalisation;
// the empty passphrase is a valid one.

#include "vault-core/KeyslotFile.h"
#include "vault-core/SecureBytes.h"
#include "base/IsoTime.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvanthel::vault_core {

namespace Keyslot {

inline constexpr double calibrationTargetMs = 250.0;
inline constexpr std::int64_t masterKeyLength = 32;
inline constexpr std::int64_t writtenIterations = 3;

struct Created {
  KeyslotFile file;
  SecureBytes masterKey;
};

// A new slot around a fresh random master key. With calibrate the memory comes from
// Kdf::calibrate and memKiB is ignored. Never fails: a derivation or seal that does not
// work ends the program.
Created create(std::string_view passphrase, std::int64_t memKiB, bool calibrate,
               base::SystemTime now);

// The master key; nothing for a wrong passphrase and for a damaged or implausible slot
// alike (undecodable Base64, sizes, derivation costs outside withinFileBounds).
std::optional<SecureBytes> unlock(std::string_view passphrase, const KeyslotFile& file);

// The master key sealed anew under newPassphrase with a new salt and nonce, 3 passes,
// memKiB or else the current file's memory; createdAt is kept.
std::optional<KeyslotFile> rewrap(const SecureBytes& masterKey, std::string_view newPassphrase,
                                  const KeyslotFile& current,
                                  std::optional<std::int64_t> memKiB = std::nullopt);

// unlock with the old passphrase, then rewrap with the new one.
std::optional<KeyslotFile> changePassphrase(std::string_view oldPassphrase,
                                            std::string_view newPassphrase,
                                            const KeyslotFile& current,
                                            std::optional<std::int64_t> memKiB = std::nullopt);

}  // namespace Keyslot

}  // namespace corvanthel::vault_core
