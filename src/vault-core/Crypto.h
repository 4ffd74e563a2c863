#pragma once
// Crypto: stateless functions over libsodium - Argon2id key derivation,
// XChaCha20-Poly1305 (IETF) sealing and opening, random bytes. Every failure is an
// absent result without a reason; callers turn it into their own outcome. All
// functions may be called from any thread at once.

#include "vault-core/Bytes.h"
#include "vault-core/SecureBytes.h"

#include <cstdint>
#include <optional>

namespace corvanthel::vault_core {

namespace Crypto {

inline constexpr std::int64_t keyLength = 32;    // XChaCha20-Poly1305 key
inline constexpr std::int64_t nonceLength = 24;  // XChaCha20-Poly1305 nonce
inline constexpr std::int64_t tagLength = 16;    // appended to every ciphertext
inline constexpr std::int64_t saltLength = 16;   // Argon2id salt

// n bytes from the system's random source. A request it cannot serve (a negative
// count) ends the program.
Bytes randomBytes(std::int64_t n);
// As randomBytes, drawn straight into guarded memory (for new keys).
SecureBytes randomSecret(std::int64_t n);

// Argon2id (version 1.3, one lane) of passphrase and a 16-byte salt into outputLength
// guarded bytes; memLimitBytes is in bytes (KiB x 1024). Nothing for a salt of another
// length, negative arguments or limits libsodium refuses.
std::optional<SecureBytes> deriveKey(ByteView passphrase, ByteView salt, std::int64_t opsLimit,
                                     std::int64_t memLimitBytes, std::int64_t outputLength);
std::optional<SecureBytes> argon2idDerive(ByteView passphrase, ByteView salt,
                                          std::int64_t opsLimit, std::int64_t memLimitBytes,
                                          std::int64_t outputLength);

struct Sealed {
  Bytes ciphertext;  // the encrypted bytes followed by the 16-byte tag
  Bytes nonce;       // 24 random bytes
};

// Seals plaintext under a 32-byte key with a fresh random nonce.
std::optional<Sealed> seal(ByteView plaintext, const SecureBytes& key,
                           std::optional<ByteView> associatedData = std::nullopt);

// Seals with a caller-chosen 24-byte nonce; the same inputs always give the same bytes.
std::optional<Bytes> sealWithNonce(ByteView plaintext, const SecureBytes& key,
                                   std::optional<ByteView> associatedData, ByteView nonce);

// The plaintext of ciphertext (tag appended); nothing when authentication fails
// (wrong key, nonce or associated data, altered bytes) or a size is wrong.
std::optional<Bytes> open(ByteView ciphertext, ByteView nonce, const SecureBytes& key,
                          std::optional<ByteView> associatedData = std::nullopt);

// As open, with the plaintext written straight into guarded memory (for keys).
std::optional<SecureBytes> openSecret(ByteView ciphertext, ByteView nonce, const SecureBytes& key,
                                      std::optional<ByteView> associatedData = std::nullopt);

}  // namespace Crypto

}  // namespace corvanthel::vault_core
