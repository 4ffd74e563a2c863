/*
 * Deletes hosts, vaults and groups through their repositories. A group is removed after the
 * descendants that the caller lists.
 */
#include "corvanthel/sidebar/SidebarEdits.h"

namespace corvanthel::sidebar::edits {

vault_store::Status deleteHost(const Database& db, const std::string& hostId) {
  return db->repository<vault_store::HostRecord>().remove(hostId);
}

vault_store::Status deleteVault(const Database& db, const std::string& vaultId) {
  return db->repository<vault_store::VaultRecord>().remove(vaultId);
}

vault_store::Status deleteGroup(const Database& db, const std::string& groupId,
                               const std::vector<std::string>& descendantIds) {
  const auto groups = db->repository<vault_store::HostGroupRecord>();
  vault_store::Status first = base::Done{};
  auto remove = [&](const std::string& id) {
    auto done = groups.remove(id);
    // A failure does not stop the rest. If the first of two descendants fails, the second and the
    // group are still tried, and the first error is returned.
    if (!done && first) first = std::move(done);
  };
  for (const auto& id : descendantIds) remove(id);
  remove(groupId);
  return first;
}

}  // namespace corvanthel::sidebar::edits
