#pragma once
// The vault lists the sidebar draws, as its owner hands them in: the few fields of each
// record that the tree, the host rows and their warnings read. No login secret is kept.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vault-core/Enums.h"

namespace corvanthel::vault_store {
struct VaultRecord;
struct HostGroupRecord;
struct HostRecord;
struct IdentityRecord;
struct KeyRecord;
}  // namespace corvanthel::vault_store

namespace corvanthel::sidebar {

struct VaultItem {
  std::string id;
  std::string name;
  vault_core::VaultColor color = vault_core::VaultColor::purple;
};

struct GroupItem {
  std::string id;
  std::string vaultId;
  std::optional<std::string> parentId;  // none: the top level of the vault
  std::string name;
  std::int64_t sortOrder = 0;
};

struct HostItem {
  std::string id;
  std::string vaultId;
  std::optional<std::string> groupId;  // none: the vault root
  std::string label;
  vault_core::ConnType connType = vault_core::ConnType::ssh;
  std::string address;
  std::int64_t port = 22;
  std::optional<std::string> identityId;
  std::optional<std::string> jumpHostId;
};

struct IdentityItem {
  std::string id;
  std::string label;
  vault_core::AuthMethod authMethod = vault_core::AuthMethod::password;
  std::optional<std::string> keyId;
};

// Each list in the order its owner read it; hosts keep that order in the tree.
struct SidebarLists {
  std::vector<VaultItem> vaults;
  std::vector<GroupItem> groups;
  std::vector<HostItem> hosts;
  std::vector<IdentityItem> identities;
  std::vector<std::string> keyIds;
};

SidebarLists listsFromRecords(const std::vector<vault_store::VaultRecord>& vaults,
                              const std::vector<vault_store::HostGroupRecord>& groups,
                              const std::vector<vault_store::HostRecord>& hosts,
                              const std::vector<vault_store::IdentityRecord>& identities,
                              const std::vector<vault_store::KeyRecord>& keys);

const VaultItem* findVault(const SidebarLists& lists, const std::string& id);
const GroupItem* findGroup(const SidebarLists& lists, const std::string& id);
const HostItem* findHost(const SidebarLists& lists, const std::string& id);

}  // namespace corvanthel::sidebar
