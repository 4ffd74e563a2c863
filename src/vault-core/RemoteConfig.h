#pragma once
// The kind-specific settings of file-store hosts, kept as one JSON text in the host's
// "config" column, and RemoteConfigCodec, which writes and reads that text. The text
// carries no type tag: the caller names the record type from the host's ConnType.
//
// The JSON is compact with keys in field order and "/" written as "\/". Reading skips
// keys it does not know.

#include "vault-core/Bytes.h"
#include "vault-core/Enums.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::vault_core {

enum class FTPTLSMode : std::uint8_t { none, explicit_, implicit };
enum class S3CredentialKind : std::uint8_t { staticKeys, sessionToken, profile };

CORVANTHEL_ENUM_TEXTS(FTPTLSMode, true, "none", "explicit", "implicit");
// No list of all cases for this one.
CORVANTHEL_ENUM_TEXTS(S3CredentialKind, false, "staticKeys", "sessionToken", "profile");

// ftp and ftps hosts. Both keys are required when reading.
struct FTPConfig {
  FTPTLSMode tlsMode;
  bool passive;
  friend bool operator==(const FTPConfig&, const FTPConfig&) = default;
};

// s3 hosts. Every key is optional when reading; a missing key or null takes the
// default (empty texts, pathStyle false, staticKeys, no folder).
struct S3Config {
  std::string endpoint;
  std::string region;
  std::string bucket;
  bool pathStyle;
  S3CredentialKind credentialKind;
  // The folder holding the shared credentials and config files: its absolute path as
  // bytes (written as Base64). Left out of the text when absent.
  std::optional<Bytes> awsFolderBookmark;
  std::string profileName;
  friend bool operator==(const S3Config&, const S3Config&) = default;
};

// gdrive hosts. The key is required when reading.
struct GDriveConfig {
  std::string accountEmail;
  friend bool operator==(const GDriveConfig&, const GDriveConfig&) = default;
};

namespace RemoteConfigCodec {

// The column text; "{}" should writing ever fail.
std::string encode(const FTPConfig& config);
std::string encode(const S3Config& config);
std::string encode(const GDriveConfig& config);

// Nothing when text is not the JSON of a T; no error escapes.
template <class T>
std::optional<T> decode(std::string_view text);

template <>
std::optional<FTPConfig> decode<FTPConfig>(std::string_view text);
template <>
std::optional<S3Config> decode<S3Config>(std::string_view text);
template <>
std::optional<GDriveConfig> decode<GDriveConfig>(std::string_view text);

}  // namespace RemoteConfigCodec

}  // namespace corvanthel::vault_core
