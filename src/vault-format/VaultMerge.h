#pragma once
// The merge planner: decides, without touching the database, how an incoming payload
// merges into the local vault (last writer wins, tombstones both ways, trusted host
// keys by host name, port and key type, and repairs of references that would dangle).

#include "vault-format/MergePlan.h"
#include "vault-format/VaultPayload.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace corvanthel::vault_format::VaultMerge {

// The identity of a trusted host key, as the known-host table's uniqueness has it.
struct KHKey {
  std::string hostname;
  std::int64_t port;
  std::string keyType;
  bool operator==(const KHKey&) const = default;
};

struct KHKeyHash {
  std::size_t operator()(const KHKey& key) const;
};

using IdGenerator = std::function<std::string()>;

// `now` becomes the creation and update time of the "Imported" vault; `newID` is called
// at most once, only when that vault is needed. Never fails.
vault_format::MergePlan plan(const vault_format::VaultPayload& incoming,
                            const vault_format::LocalVaultState& localState, const std::string& now,
                            const IdGenerator& newID);

}  // namespace corvanthel::vault_format::VaultMerge
