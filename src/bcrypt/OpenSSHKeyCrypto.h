#pragma once
// Decryption of the private section of a passphrase-protected OpenSSH key: the cipher
// table, key and IV from bcrypt_pbkdf, AES in CTR or CBC mode.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/Result.h"
#include "base/WipedBytes.h"

namespace corvanthel::bcrypt {

enum class AESMode { ctr, cbc };

struct CipherParameters {
  std::size_t keyLength;
  std::size_t ivLength;
  AESMode mode;
};

enum class CryptoErrorKind { unsupportedCipher, decryptFailed, roundsOutOfRange };

struct CryptoError {
  CryptoErrorKind kind;
  std::string cipherName;    // unsupportedCipher: the name as given
  std::uint32_t rounds = 0;  // roundsOutOfRange

  bool operator==(const CryptoError&) const = default;
};

// Key files carry their own round count. Key tools write 16 by default and rarely more
// than a few hundred; a count past this bound is refused before any derivation, so that a
// hostile file cannot keep a thread busy for hours.
inline constexpr std::uint32_t kMaxBcryptRounds = 4096;

class OpenSSHKeyCrypto {
 public:
  // The plaintext of a private section. Looks the cipher up first (an unknown name is
  // refused before any work), then checks 1 <= rounds <= kMaxBcryptRounds, then derives.
  // Blocks the calling thread for the whole derivation (about a second at a few hundred
  // rounds): callers with a user interface run it on a worker thread.
  static base::Result<base::WipedBytes, CryptoError> decrypt(
      std::string_view cipherName, std::span<const std::uint8_t> salt, std::uint32_t rounds,
      std::string_view passphrase, std::span<const std::uint8_t> privateSection);

  // The private section of a key written with a passphrase, in a cipher of the table; the
  // plaintext is a whole number of AES blocks. Blocks for the derivation as decrypt does.
  static base::Result<base::WipedBytes, CryptoError> encrypt(
      std::string_view cipherName, std::span<const std::uint8_t> salt, std::uint32_t rounds,
      std::string_view passphrase, std::span<const std::uint8_t> plainSection);

  static base::Result<CipherParameters, CryptoError> cipherParameters(std::string_view cipherName);

  // AES without padding and without a final step: a CBC input's trailing partial block
  // gives no output.
  static base::Result<base::WipedBytes, CryptoError> aesDecrypt(std::span<const std::uint8_t> input,
                                                                std::span<const std::uint8_t> key,
                                                                std::span<const std::uint8_t> iv,
                                                                AESMode mode);

  // Same length and same bytes, every byte pair examined.
  static bool constantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);
};

}  // namespace corvanthel::bcrypt
