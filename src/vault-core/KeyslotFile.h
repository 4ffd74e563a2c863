#pragma once
// The records of the key-slot document and their JSON form. KdfParams and WrapParams
// also travel inside export files, under other keys.
//
// Reading is strict: every member must be present with its JSON type (integers as
// JSON integers that fit 64 bits); members not named here are ignored; nothing has a
// default.

#include "base/Result.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::vault_core {

struct KdfParams {
  std::string algo;          // written "argon2id"
  std::int64_t memKiB = 0;   // Argon2id memory; libsodium receives memKiB x 1024 bytes
  std::int64_t iterations = 0;
  std::int64_t parallelism = 0;
  std::string salt;          // Base64 of the 16-byte salt
  friend bool operator==(const KdfParams&, const KdfParams&) = default;
};

struct WrapParams {
  std::string algo;   // written "xchacha20-poly1305"
  std::string nonce;  // Base64 of the 24-byte nonce
  friend bool operator==(const WrapParams&, const WrapParams&) = default;
};

struct KeyslotFile {
  std::int64_t version = 0;
  KdfParams kdf;
  WrapParams wrap;
  std::string wrappedMasterKey;  // Base64 of the sealed 32-byte key and its 16-byte tag
  std::string createdAt;         // whole-second ISO 8601 UTC text; carried, never parsed
  friend bool operator==(const KeyslotFile&, const KeyslotFile&) = default;
};

// Derivation costs a file may ask for: 8 KiB to 1 GiB of memory, 1 to 10 passes.
// Anything else in a file is refused before any derivation runs.
inline constexpr std::int64_t minFileMemKiB = 8;
inline constexpr std::int64_t maxFileMemKiB = 1024 * 1024;
inline constexpr std::int64_t maxFileIterations = 10;
bool withinFileBounds(const KdfParams& kdf);

nlohmann::ordered_json toJson(const KdfParams& kdf);
nlohmann::ordered_json toJson(const WrapParams& wrap);
nlohmann::ordered_json toJson(const KeyslotFile& file);

// Nothing when a member is missing or has the wrong JSON type.
std::optional<KdfParams> kdfParamsFromJson(const nlohmann::ordered_json& value);
std::optional<WrapParams> wrapParamsFromJson(const nlohmann::ordered_json& value);
std::optional<KeyslotFile> keyslotFileFromJson(const nlohmann::ordered_json& value);

enum class KeyslotFileError {
  notJson,         // the text is not one JSON value
  malformed,       // a member is missing or has the wrong type
  kdfOutOfBounds,  // the derivation costs lie outside withinFileBounds
};
std::string message(KeyslotFileError error);

// The document text: pretty-printed, keys sorted.
std::string encodeKeyslotFile(const KeyslotFile& file);
base::Result<KeyslotFile, KeyslotFileError> decodeKeyslotFile(std::string_view text);

}  // namespace corvanthel::vault_core
