#pragma once
// The vault writes the sidebar makes, each a blocking call for a worker thread. Every
// one is a single write transaction of the vault store: it happens whole or not at all.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel/sidebar/SidebarDrag.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::sidebar::edits {

using Database = std::shared_ptr<vault_store::VaultDatabase>;

// An unknown host changes nothing; moving to the present place refreshes its update time.
vault_store::Status moveHost(const Database& db, const std::string& hostId, const Placement& to);
// The group with its subtree; a place inside the subtree is refused without a write and
// counts as no failure (nothing to report: the tree stays as it is).
vault_store::Status moveGroup(const Database& db, const std::string& groupId, const Placement& to);

// Only the label (name) and the update time change; a record gone meanwhile fails.
vault_store::Status renameHost(const Database& db, const std::string& hostId,
                              const std::string& label);
vault_store::Status renameGroup(const Database& db, const std::string& groupId,
                               const std::string& name);

// A group named "New Group" with sortOrder 0 under the parent (none: the vault's top level).
inline constexpr const char* kNewGroupName = "New Group";
vault_store::Status createGroup(const Database& db, const std::string& groupId,
                               const std::string& vaultId,
                               const std::optional<std::string>& parentId);

// A copy of the host under a free label of its vault, with its connection settings, its
// own copy of a login no other host uses, and its forwarding rules switched off.
struct DuplicatedHost {
  std::string id;
  std::string label;
};
base::Result<DuplicatedHost, vault_store::StoreError> duplicateHost(const Database& db,
                                                                   const std::string& hostId);

// Each delete leaves a tombstone for the row it names; the schema removes what depends on
// it (a host's rules, a vault's groups, hosts and rules) and clears what pointed at it.
vault_store::Status deleteHost(const Database& db, const std::string& hostId);
vault_store::Status deleteVault(const Database& db, const std::string& vaultId);
// The descendants first, in the order given (each after its own), then the group; a
// failure on one does not stop the others; the first failure is returned. The hosts of
// the removed groups stay, at the vault root.
vault_store::Status deleteGroup(const Database& db, const std::string& groupId,
                               const std::vector<std::string>& descendantIds);

}  // namespace corvanthel::sidebar::edits
