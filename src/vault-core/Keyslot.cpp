/*
 * Wraps a random master key under a key derived from the passphrase, and unwraps it again. create
 * and rewrap follow one path: fresh salt, deriveKek, seal, then document, which builds the stored
 * record. unlock goes back along it with the salt, nonce and costs read from the record.
 * changePassphrase chains unlock and rewrap, so the master key itself stays the same. A failed
 * derivation or seal ends the program in create, while the other operations return nothing.
 */
#include "vault-core/Keyslot.h"

#include "vault-core/Crypto.h"
#include "vault-core/Fatal.h"
#include "vault-core/Kdf.h"
#include "base/Base64.h"

#include <limits>

namespace corvanthel::vault_core {

namespace Keyslot {
namespace {

// memKiB x 1024, when it fits a signed 64-bit count of bytes.
std::optional<std::int64_t> memoryBytes(std::int64_t memKiB) {
  // The limit is divided instead of multiplying first, because signed overflow is undefined
  // behaviour.
  if (memKiB > std::numeric_limits<std::int64_t>::max() / 1024) {
    return std::nullopt;
  }
  return memKiB * 1024;
}

// Gives nothing both for a size that does not fit and for a failed derivation; callers cannot tell
// them apart.
std::optional<SecureBytes> deriveKek(std::string_view passphrase, ByteView salt,
                                     std::int64_t iterations, std::int64_t memKiB) {
  auto bytes = memoryBytes(memKiB);
  if (!bytes) {
    return std::nullopt;
  }
  return Crypto::argon2idDerive(asBytes(passphrase), salt, iterations, *bytes,
                                Crypto::keyLength);
}

KeyslotFile document(std::int64_t memKiB, ByteView salt, const Crypto::Sealed& sealed,
                     std::string createdAt) {
  KeyslotFile file;
  file.version = 1;
  // The pass count is not a parameter, so callers must have derived the key with
  // writtenIterations. Any other count would be recorded wrongly, and unlock would then derive a
  // different key.
  file.kdf = {"argon2id", memKiB, writtenIterations, 1, base::base64Encode(salt)};
  file.wrap = {"xchacha20-poly1305", base::base64Encode(sealed.nonce)};
  file.wrappedMasterKey = base::base64Encode(sealed.ciphertext);
  file.createdAt = std::move(createdAt);
  return file;
}

}  // namespace

Created create(std::string_view passphrase, std::int64_t memKiB, bool calibrate,
               base::SystemTime now) {
  if (calibrate) {
    // Must come before the derivation: the same memKiB is used to derive and is written into the
    // file, and unlock depends on the two being equal.
    memKiB = Kdf::calibrate(calibrationTargetMs);
  }
  const Bytes salt = Crypto::randomBytes(Crypto::saltLength);
  auto kek = deriveKek(passphrase, salt, writtenIterations, memKiB);
  if (!kek) {
    fatalError("KDF failed during keyslot creation");
  }
  SecureBytes masterKey = Crypto::randomSecret(masterKeyLength);
  // The plain key is visible only inside the callback; what comes out is the sealed form.
  auto sealed = masterKey.withUnsafeBytes([&](ByteView key) { return Crypto::seal(key, *kek); });
  if (!sealed) {
    fatalError("master key wrap failed during keyslot creation");
  }
  return {document(memKiB, salt, *sealed, base::isoSeconds(now)), masterKey};
}

std::optional<SecureBytes> unlock(std::string_view passphrase, const KeyslotFile& file) {
  // Each decode runs only if the one before it succeeded, so testing wrapped alone below covers
  // all three.
  auto salt = base::base64Decode(file.kdf.salt);
  auto nonce = salt ? base::base64Decode(file.wrap.nonce) : std::nullopt;
  auto wrapped = nonce ? base::base64Decode(file.wrappedMasterKey) : std::nullopt;
  // The costs are checked before deriveKek, so a file asking for 4194304 KiB (4 GiB) is turned
  // away without that memory being requested.
  if (!wrapped || !withinFileBounds(file.kdf)) {
    return std::nullopt;
  }
  auto kek = deriveKek(passphrase, *salt, file.kdf.iterations, file.kdf.memKiB);
  if (!kek) {
    return std::nullopt;
  }
  auto masterKey = Crypto::openSecret(*wrapped, *nonce, *kek);
  // A slot that holds anything but a 32-byte key cannot be this vault's.
  if (!masterKey || masterKey->count() != masterKeyLength) {
    return std::nullopt;
  }
  return masterKey;
}

std::optional<KeyslotFile> rewrap(const SecureBytes& masterKey, std::string_view newPassphrase,
                                  const KeyslotFile& current, std::optional<std::int64_t> memKiB) {
  // unlock rejects a slot holding a key of another length, so such a slot is not made in the first
  // place.
  if (masterKey.count() != masterKeyLength) {
    return std::nullopt;
  }
  const std::int64_t mem = memKiB.value_or(current.kdf.memKiB);
  // A fresh salt yields a new wrapping key even when the passphrase has not changed.
  const Bytes salt = Crypto::randomBytes(Crypto::saltLength);
  auto kek = deriveKek(newPassphrase, salt, writtenIterations, mem);
  if (!kek) {
    return std::nullopt;
  }
  auto sealed = masterKey.withUnsafeBytes([&](ByteView key) { return Crypto::seal(key, *kek); });
  if (!sealed) {
    return std::nullopt;
  }
  return document(mem, salt, *sealed, current.createdAt);
}

std::optional<KeyslotFile> changePassphrase(std::string_view oldPassphrase,
                                            std::string_view newPassphrase,
                                            const KeyslotFile& current,
                                            std::optional<std::int64_t> memKiB) {
  // Opening the slot is what proves the old passphrase. current is only read, so after a failure
  // the caller still holds a usable record.
  auto masterKey = unlock(oldPassphrase, current);
  if (!masterKey) {
    return std::nullopt;
  }
  return rewrap(*masterKey, newPassphrase, current, memKiB);
}

}  // namespace Keyslot

}  // namespace corvanthel::vault_core
