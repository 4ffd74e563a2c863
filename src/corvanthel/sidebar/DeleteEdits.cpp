#include "Corvanthel/sidebar/SidebarEdits.h"

namespace corvanthel::sidebar::edits {

vaultstore::Status deleteHost(const Database& db, const std::string& hostId) {
  return db->repository<vaultstore::HostRecord>().remove(hostId);
}

vaultstore::Status deleteVault(const Database& db, const std::string& vaultId) {
  return db->repository<vaultstore::VaultRecord>().remove(vaultId);
}

vaultstore::Status deleteGroup(const Database& db, const std::string& groupId,
                               const std::vector<std::string>& descendantIds) {
  const auto groups = db->repository<vaultstore::HostGroupRecord>();
  vaultstore::Status first = base::Done{};
  auto remove = [&](const std::string& id) {
    auto done = groups.remove(id);
    if (!done && first) first = std::move(done);
  };
  for (const auto& id : descendantIds) remove(id);
  remove(groupId);
  return first;
}

}  // namespace corvanthel::sidebar::edits
