/*
 * Wraps libsodium calls behind length checks, since the C functions take bare pointers for key,
 * nonce and salt and cannot see a wrong size. Sealing draws a nonce and goes through sealWithNonce
 * to encryptInto. The two opening functions share openable and decryptInto and differ in where the
 * plaintext lands: an ordinary vector or SecureBytes. Each public path reaches base::ensureSodium
 * before its first libsodium call.
 */
#include "vault-core/Crypto.h"

#include "vault-core/Fatal.h"
#include "base/Sodium.h"

#include <sodium.h>

namespace corvanthel::vault_core {

namespace Crypto {
namespace {

// Absent and empty associated data both become a null pointer with size 0, so text sealed without
// any also opens with an empty view.
const unsigned char* adData(const std::optional<ByteView>& ad) {
  return ad && !ad->empty() ? ad->data() : nullptr;
}
unsigned long long adSize(const std::optional<ByteView>& ad) { return ad ? ad->size() : 0; }

// Encrypts into out, which must hold plaintext.size() + tagLength bytes.
bool encryptInto(std::uint8_t* out, ByteView plaintext, const SecureBytes& key,
                 const std::optional<ByteView>& ad, ByteView nonce) {
  unsigned long long written = 0;
  // The key bytes are used only inside this callback, so k must not be kept after it returns.
  return key.withUnsafeBytes([&](ByteView k) {
    return crypto_aead_xchacha20poly1305_ietf_encrypt(out, &written, plaintext.data(),
                                                      plaintext.size(), adData(ad), adSize(ad),
                                                      nullptr, nonce.data(), k.data()) == 0 &&
           written == plaintext.size() + tagLength;
  });
}

// Must pass before any size arithmetic: a 10-byte ciphertext minus the 16-byte tag would wrap to a
// huge unsigned length. Exactly 16 bytes is valid and opens to an empty plaintext.
bool openable(ByteView ciphertext, ByteView nonce, const SecureBytes& key) {
  return ciphertext.size() >= std::size_t(tagLength) && nonce.size() == std::size_t(nonceLength) &&
         key.count() == keyLength;
}

// out must hold ciphertext.size() - tagLength bytes. On false the tag did not verify, and the
// caller must discard out.
bool decryptInto(std::uint8_t* out, ByteView ciphertext, ByteView nonce, const SecureBytes& key,
                 const std::optional<ByteView>& ad) {
  unsigned long long written = 0;
  return key.withUnsafeBytes([&](ByteView k) {
    return crypto_aead_xchacha20poly1305_ietf_decrypt(out, &written, nullptr, ciphertext.data(),
                                                      ciphertext.size(), adData(ad), adSize(ad),
                                                      nonce.data(), k.data()) == 0;
  });
}

}  // namespace

Bytes randomBytes(std::int64_t n) {
  base::ensureSodium();
  // Tested while still signed, because -1 converted to size_t would ask for an enormous vector.
  if (n < 0) {
    fatalError("randombytes_buf failed");
  }
  Bytes out(std::size_t(n), 0);
  if (n > 0) {
    randombytes_buf(out.data(), out.size());
  }
  return out;
}

SecureBytes randomSecret(std::int64_t n) {
  base::ensureSodium();
  if (n < 0) {
    fatalError("randombytes_buf failed");
  }
  return *SecureBytes::filledBy(n, [](std::span<std::uint8_t> out) {
    randombytes_buf(out.data(), out.size());
    return true;
  });
}

// Forwards its arguments unchanged, so the checks and results are those of argon2idDerive.
std::optional<SecureBytes> deriveKey(ByteView passphrase, ByteView salt, std::int64_t opsLimit,
                                     std::int64_t memLimitBytes, std::int64_t outputLength) {
  return argon2idDerive(passphrase, salt, opsLimit, memLimitBytes, outputLength);
}

std::optional<SecureBytes> argon2idDerive(ByteView passphrase, ByteView salt,
                                          std::int64_t opsLimit, std::int64_t memLimitBytes,
                                          std::int64_t outputLength) {
  base::ensureSodium();
  // Negative values are refused before the unsigned casts below, where an opsLimit of -1 would
  // become the largest possible count.
  if (salt.size() != std::size_t(saltLength) || opsLimit < 0 || memLimitBytes < 0 ||
      outputLength < 0) {
    return std::nullopt;
  }
  return SecureBytes::filledBy(outputLength, [&](std::span<std::uint8_t> out) {
    // A nonzero return covers limits out of range and also failure to obtain the requested memory,
    // so an absent result does not prove bad arguments.
    return crypto_pwhash(out.data(), out.size(), reinterpret_cast<const char*>(passphrase.data()),
                         passphrase.size(), salt.data(), static_cast<unsigned long long>(opsLimit),
                         static_cast<std::size_t>(memLimitBytes),
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
  });
}

std::optional<Sealed> seal(ByteView plaintext, const SecureBytes& key,
                           std::optional<ByteView> associatedData) {
  if (key.count() != keyLength) {
    return std::nullopt;
  }
  // Repeating a nonce under one key breaks the cipher's secrecy, so each call draws its own and
  // returns it for opening.
  Bytes nonce = randomBytes(nonceLength);
  auto ciphertext = sealWithNonce(plaintext, key, associatedData, nonce);
  if (!ciphertext) {
    return std::nullopt;
  }
  return Sealed{std::move(*ciphertext), std::move(nonce)};
}

std::optional<Bytes> sealWithNonce(ByteView plaintext, const SecureBytes& key,
                                   std::optional<ByteView> associatedData, ByteView nonce) {
  base::ensureSodium();
  if (nonce.size() != std::size_t(nonceLength) || key.count() != keyLength) {
    return std::nullopt;
  }
  // Room for the text plus its tag: 5 bytes of plaintext give 21 bytes out.
  Bytes out(plaintext.size() + tagLength, 0);
  if (!encryptInto(out.data(), plaintext, key, associatedData, nonce)) {
    return std::nullopt;
  }
  return out;
}

std::optional<Bytes> open(ByteView ciphertext, ByteView nonce, const SecureBytes& key,
                          std::optional<ByteView> associatedData) {
  base::ensureSodium();
  if (!openable(ciphertext, nonce, key)) {
    return std::nullopt;
  }
  // Reverses the sizing in sealWithNonce: 21 bytes of ciphertext leave 5 of plaintext.
  Bytes out(ciphertext.size() - tagLength, 0);
  if (!decryptInto(out.data(), ciphertext, nonce, key, associatedData)) {
    return std::nullopt;
  }
  return out;
}

std::optional<SecureBytes> openSecret(ByteView ciphertext, ByteView nonce, const SecureBytes& key,
                                      std::optional<ByteView> associatedData) {
  base::ensureSodium();
  if (!openable(ciphertext, nonce, key)) {
    return std::nullopt;
  }
  // The size is made signed to match the length type used here; openable has already ruled out a
  // negative result.
  return SecureBytes::filledBy(std::int64_t(ciphertext.size()) - tagLength,
                               [&](std::span<std::uint8_t> out) {
                                 return decryptInto(out.data(), ciphertext, nonce, key,
                                                    associatedData);
                               });
}

}  // namespace Crypto

}  // namespace corvanthel::vault_core
