#pragma once
// New SSH key pairs, written as the texts the vault stores: an OpenSSH private key (plain,
// or protected by a passphrase) and the public line with a comment.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvanthel::ssh_engine {

struct GeneratedKey {
  std::string privatePEM;  // armoured openssh-key-v1, ending with a newline
  std::string publicLine;  // "type base64 comment" (the space is there even without a comment)

  std::string keyType() const;
};

class SSHKeyGenerator {
 public:
  enum class Kind { ed25519, ecdsaP256 };

  // A fresh key; nothing only if the crypto library fails, which it does not in practice.
  static std::optional<GeneratedKey> generate(Kind kind, std::string_view comment);
  // Encrypted with aes256-ctr under bcrypt_pbkdf (kPassphraseRounds rounds, a fresh salt)
  // when the passphrase is not empty; plain otherwise. Runs the key derivation on the
  // calling thread.
  static std::optional<GeneratedKey> generate(Kind kind, std::string_view comment,
                                              std::string_view passphrase);
  // What key tools write by default.
  static constexpr std::uint32_t kPassphraseRounds = 16;

  // The armoured file and public line of a key from its public blob and private record.
  static GeneratedKey writePrivateKeyFile(std::span<const std::uint8_t> publicBlob,
                                          std::span<const std::uint8_t> privateRecord,
                                          std::string_view comment);
};

}  // namespace corvanthel::ssh_engine
