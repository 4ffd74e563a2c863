#pragma once
// Seals a vault payload into an export envelope and opens it again. parse reads the
// plain header without the passphrase, so a caller can show it before asking; decode
// then needs the passphrase. No file input or output happens here.

#include "vault-format/VaultEnvelope.h"
#include "vault-format/VaultPayload.h"

#include "vault-core/Bytes.h"
#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::vault_format::VaultFormatCodec {

class CodecError {
 public:
  enum class Kind {
    unsupportedVersion,        // written by a newer format version (see version())
    notCorvanthel,             // the format name is not ours
    wrongPassphraseOrCorrupt,  // authenticated decryption failed
    malformed,                 // unreadable JSON or Base64, refused derivation, undecodable payload
    tooLarge,                  // more bytes than any export file of ours can have
    notEncodable,              // the payload holds a number JSON cannot express
  };

  static CodecError unsupportedVersion(std::int64_t version) { return CodecError(Kind::unsupportedVersion, version); }
  static CodecError notCorvanthel() { return CodecError(Kind::notCorvanthel); }
  static CodecError wrongPassphraseOrCorrupt() { return CodecError(Kind::wrongPassphraseOrCorrupt); }
  static CodecError malformed() { return CodecError(Kind::malformed); }
  static CodecError tooLarge() { return CodecError(Kind::tooLarge); }
  static CodecError notEncodable() { return CodecError(Kind::notEncodable); }

  Kind kind() const { return kind_; }
  std::int64_t version() const { return version_; }  // for unsupportedVersion
  // The text the import and export screens show.
  std::string message() const;
  bool operator==(const CodecError&) const = default;

 private:
  explicit CodecError(Kind kind, std::int64_t version = 0) : kind_(kind), version_(version) {}
  Kind kind_;
  std::int64_t version_;
};

// Export files larger than this are refused before they are parsed.
inline constexpr std::size_t maxFileBytes = std::size_t(64) << 20;

// The fixed 11 bytes given to the cipher as associated data in every export file.
vault_core::ByteView exportAssociatedData();

// Salt and nonce are drawn at random unless given (given values make the output
// reproducible). memKiB is the Argon2id memory; the passes are always 3.
base::Result<vault_format::VaultEnvelope, CodecError> encode(
    const vault_format::VaultPayload& payload, std::string_view passphrase, std::int64_t memKiB,
    const std::string& exportedAt, const std::optional<std::string>& device,
    const std::optional<std::string>& appVersion, std::optional<vault_core::ByteView> salt = std::nullopt,
    std::optional<vault_core::ByteView> nonce = std::nullopt);

// The file bytes: compact JSON, keys sorted, "/" unescaped.
base::Result<std::string, CodecError> serialize(const vault_format::VaultEnvelope& envelope);

// The envelope of file bytes; looks at neither format name nor version.
base::Result<vault_format::VaultEnvelope, CodecError> parse(std::string_view bytes);

base::Result<vault_format::VaultPayload, CodecError> decode(const vault_format::VaultEnvelope& envelope,
                                                          std::string_view passphrase);

}  // namespace corvanthel::vault_format::VaultFormatCodec
