/*
 * Copies vault store records into the sidebar's own items, list by list and in the order given,
 * and finds single items again by id.
 */
#include "corvanthel/sidebar/SidebarLists.h"

#include "corvanthel/shell/RecordQueries.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::sidebar {

SidebarLists listsFromRecords(const std::vector<vault_store::VaultRecord>& vaults,
                              const std::vector<vault_store::HostGroupRecord>& groups,
                              const std::vector<vault_store::HostRecord>& hosts,
                              const std::vector<vault_store::IdentityRecord>& identities,
                              const std::vector<vault_store::KeyRecord>& keys) {
  SidebarLists lists;
  for (const auto& v : vaults) lists.vaults.push_back({v.id, v.name, v.color});
  for (const auto& g : groups) {
    lists.groups.push_back({g.id, g.vaultId, g.parentId, g.name, g.sortOrder});
  }
  for (const auto& h : hosts) {
    // Items are filled by position, so the values must follow the member order of HostItem; label
    // and address are both strings, and swapping them would still compile.
    lists.hosts.push_back({h.id, h.vaultId, h.groupId, h.label, h.connType, h.address, h.port,
                           h.identityId, h.jumpHostId});
  }
  for (const auto& i : identities) {
    lists.identities.push_back({i.id, i.label, i.authMethod, i.keyId});
  }
  for (const auto& k : keys) lists.keyIds.push_back(k.id);
  return lists;
}

// The result is a plain pointer, not a copy, so it should not be held across a change of the
// lists. Callers such as activateHost test it for null.
const VaultItem* findVault(const SidebarLists& lists, const std::string& id) {
  return shell::recordWithId(lists.vaults, id);
}
const GroupItem* findGroup(const SidebarLists& lists, const std::string& id) {
  return shell::recordWithId(lists.groups, id);
}
const HostItem* findHost(const SidebarLists& lists, const std::string& id) {
  return shell::recordWithId(lists.hosts, id);
}

}  // namespace corvanthel::sidebar
