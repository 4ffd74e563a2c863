#pragma once
// New SSH key pairs, written as the texts the vault stores: an unencrypted OpenSSH private
// key and the public line with a comment.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace sshengine {

struct GeneratedKey {
  std::string privatePEM;  // armoured openssh-key-v1, unencrypted, ending with a newline
  std::string publicLine;  // "type base64 comment" (the space is there even without a comment)

  std::string keyType() const;
};

class SSHKeyGenerator {
 public:
  enum class Kind { ed25519, ecdsaP256 };

  // A fresh key; nothing only if the crypto library fails, which it does not in practice.
  static std::optional<GeneratedKey> generate(Kind kind, std::string_view comment);

  // The armoured file and public line of a key from its public blob and private record.
  static GeneratedKey writePrivateKeyFile(std::span<const std::uint8_t> publicBlob,
                                          std::span<const std::uint8_t> privateRecord,
                                          std::string_view comment);
};

}  // namespace sshengine
