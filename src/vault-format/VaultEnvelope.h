#pragma once
// The export file: a short plain header, the key-derivation and cipher parameters, and
// the vault payload sealed under a passphrase (Base64 of ciphertext and tag).

#include "VaultCore/KeyslotFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace VaultFormat {

struct VaultEnvelope {
  std::string format;  // "corvanthel"
  std::int64_t version;
  std::string exportedAt;  // carried as given, never interpreted
  std::optional<std::string> device;
  std::optional<std::string> appVersion;
  KdfParams kdf;
  WrapParams cipher;
  std::string payload;
  bool operator==(const VaultEnvelope&) const = default;
};

}  // namespace VaultFormat
