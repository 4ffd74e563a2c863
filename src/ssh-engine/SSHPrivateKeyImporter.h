#pragma once
// Reading OpenSSH keys: private-key files (openssh-key-v1, plain or encrypted with
// bcrypt_pbkdf and AES), their public lines, and OpenSSH certificates. Only ed25519 and
// ECDSA on P-256, P-384 and P-521 are read.
//
// Every operation is stateless and may run on any thread. `parse` of an encrypted key
// runs the key derivation, which blocks the calling thread for as long as the file's
// round count asks (bounded by bcrypt::kMaxBcryptRounds, about a second at a few
// hundred rounds): an application calls it from a worker thread, never the UI thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh-engine/ConnectionRecords.h"
#include "base/Result.h"
#include "base/WipedBytes.h"

namespace corvanthel::ssh_engine {

enum class PrivateKeyParseErrorKind {
  unsupportedKeyType,       // detail: the key type name from the private section
  malformed,                // detail: what breaks the layout (texts below)
  unsupportedFormat,        // no armour, not base64, or a blank certificate text
  encryptedKeyUnsupported,  // a KDF other than bcrypt, or a cipher outside the table
  passphraseRequired,
  wrongPassphrase,
};

// A case and a short detail; callers write their own user texts.
struct PrivateKeyParseError {
  PrivateKeyParseErrorKind kind;
  std::string detail;

  static PrivateKeyParseError of(PrivateKeyParseErrorKind kind) { return {kind, {}}; }
  static PrivateKeyParseError malformed(std::string detail) {
    return {PrivateKeyParseErrorKind::malformed, std::move(detail)};
  }
  static PrivateKeyParseError unsupportedKeyType(std::string type) {
    return {PrivateKeyParseErrorKind::unsupportedKeyType, std::move(type)};
  }
  bool operator==(const PrivateKeyParseError&) const = default;
};

// The complete list of `malformed` details.
namespace malformedDetail {
inline constexpr const char* truncatedUInt32 = "truncated uint32";
inline constexpr const char* truncatedString = "truncated string";
inline constexpr const char* badMagic = "bad openssh-key-v1 magic";
inline constexpr const char* keyCount = "expected exactly one key";
inline constexpr const char* checkintMismatch = "private-key checkint mismatch";
inline constexpr const char* ed25519SecretSize = "ed25519 secret size";
inline constexpr const char* ed25519SeedRejected = "ed25519 seed rejected";
inline constexpr const char* nistp256Rejected = "nistp256 scalar rejected";
inline constexpr const char* nistp384Rejected = "nistp384 scalar rejected";
inline constexpr const char* nistp521Rejected = "nistp521 scalar rejected";
inline constexpr const char* notACertificate = "not an OpenSSH certificate";
// A bcrypt round count of zero, or one far beyond what key tools write.
inline constexpr const char* roundsOutOfRange = "bcrypt rounds out of range";
}  // namespace malformedDetail

template <class T>
using KeyResult = base::Result<T, PrivateKeyParseError>;

struct ParsedPrivateKey {
  SSHPrivateKey sshKey;
  std::string openSSHPublicKey;  // "type base64", never the file's comment

  std::string keyType() const;
};

struct KeyInfo {
  std::string openSSHPublicKey;
  bool isEncrypted = false;

  bool operator==(const KeyInfo&) const = default;
};

// The armour and the outer fields of a key file.
struct OpenSSHEnvelope {
  std::string cipherName;
  std::string kdfName;
  std::vector<std::uint8_t> kdfOptions;
  base::WipedBytes privateSection;  // as stored: plain when the cipher is "none"
  std::string publicLine;
};

class SSHPrivateKeyImporter {
 public:
  // The private signing key of a key text; the passphrase is ignored for a plain key.
  static KeyResult<SSHPrivateKey> parse(std::string_view text,
                                        std::optional<std::string_view> passphrase);
  static KeyResult<ParsedPrivateKey> parseWithPublicLine(
      std::string_view text, std::optional<std::string_view> passphrase);
  // Public line and whether the key is encrypted; never decrypts.
  static KeyResult<KeyInfo> info(std::string_view text);
  // The first space-separated word of a public line, or empty text.
  static std::string keyType(std::string_view publicLine);
  // One OpenSSH certificate line ("<type>-cert-v01@openssh.com base64 [comment]").
  static KeyResult<SSHCertificate> parseCertificate(std::string_view text);

  // The steps the operations above are made of (key-folder discovery uses them too).
  static KeyResult<OpenSSHEnvelope> readEnvelope(std::string_view text);
  static KeyResult<SSHPrivateKey> readPrivateSection(const OpenSSHEnvelope& envelope,
                                                     std::optional<std::string_view> passphrase);
};

}  // namespace corvanthel::ssh_engine
