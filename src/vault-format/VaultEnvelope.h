#pragma once
// The export file: a short plain header, the key-derivation and cipher parameters, and
// the vault payload sealed under a passphrase (Base64 of ciphertext and tag).

#include "vault-core/KeyslotFile.h"

#include <cstdint>
#include <optional>
#include <string>

namespace corvanthel::vault_format {

struct VaultEnvelope {
  std::string format;  // "corvanthel"
  std::int64_t version;
  std::string exportedAt;  // carried as given, never interpreted
  std::optional<std::string> device;
  std::optional<std::string> appVersion;
  vault_core::KdfParams kdf;
  vault_core::WrapParams cipher;
  std::string payload;
  bool operator==(const VaultEnvelope&) const = default;
};

}  // namespace corvanthel::vault_format
