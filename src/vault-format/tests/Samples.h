#pragma once
// Small payload rows for the format and planner tests.

#include "vault-format/MergePlan.h"
#include "vault-format/VaultPayload.h"

#include <string>

namespace samples {

using namespace corvanthel::vault_format;

inline PayloadVault vault(std::string id, std::string updatedAt = "2026-01-01T00:00:00.000Z") {
  return {std::move(id), "Work", corvanthel::vault_core::VaultColor::teal, 1, "2025-01-01T00:00:00.000Z", std::move(updatedAt)};
}

inline PayloadKey key(std::string id, std::string updatedAt = "2026-01-01T00:00:00.000Z") {
  return {std::move(id), "laptop", corvanthel::vault_core::KeyType::ed25519, "-----BEGIN OPENSSH PRIVATE KEY-----\n", "ssh-ed25519 AAAA",
          std::nullopt, corvanthel::vault_core::PassphrasePolicy::none, std::nullopt, "2025-01-01T00:00:00.000Z", std::move(updatedAt)};
}

inline PayloadIdentity identity(std::string id, std::optional<std::string> keyId = std::nullopt,
                                std::string updatedAt = "2026-01-01T00:00:00.000Z") {
  return {std::move(id), "deploy", "deploy", corvanthel::vault_core::AuthMethod::key, std::move(keyId), std::nullopt, std::nullopt,
          std::nullopt, "2025-01-01T00:00:00.000Z", std::move(updatedAt)};
}

inline PayloadHost host(std::string id, std::string vaultId, std::string updatedAt = "2026-01-01T00:00:00.000Z") {
  return {std::move(id), std::move(vaultId), "web", corvanthel::vault_core::ConnType::ssh, "10.0.0.1", 22, std::nullopt, std::nullopt,
          std::nullopt, std::nullopt, std::nullopt, {}, 0, "2025-01-01T00:00:00.000Z", std::move(updatedAt)};
}

inline PayloadHostGroup group(std::string id, std::string vaultId, std::optional<std::string> parentId = std::nullopt,
                              std::string updatedAt = "2026-01-01T00:00:00.000Z") {
  return {std::move(id), std::move(vaultId), std::move(parentId), "servers", 0, "2025-01-01T00:00:00.000Z",
          std::move(updatedAt)};
}

inline PayloadForwardingRule rule(std::string id, std::string hostId,
                                  std::string updatedAt = "2026-01-01T00:00:00.000Z") {
  return {std::move(id), std::move(hostId), corvanthel::vault_core::ForwardingType::local, "127.0.0.1", 8080, "10.0.0.5", 5432, true,
          "2025-01-01T00:00:00.000Z", std::move(updatedAt)};
}

inline PayloadKnownHost knownHost(std::string id, std::string hostname, std::int64_t port, std::string publicKey,
                                  std::string firstSeen = "2025-06-01T00:00:00.000Z") {
  return {std::move(id), std::move(hostname), port, "ssh-ed25519", "SHA256:fp", std::move(publicKey),
          std::move(firstSeen)};
}

inline VaultPayload emptyPayload() {
  return VaultPayload{1, "", {}, {}, {}, {}, {}, {}, {}, {}, {}};
}

}  // namespace samples
