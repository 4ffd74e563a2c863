#include <variant>

#include "Corvanthel/sidebar/SidebarEdits.h"
#include "vault-store/HostGroupMover.h"

namespace corvanthel::sidebar::edits {

vaultstore::Status moveHost(const Database& db, const std::string& hostId, const Placement& to) {
  return vaultstore::HostGroupMover(db).moveHost(hostId, to.vaultId, to.groupId);
}

vaultstore::Status moveGroup(const Database& db, const std::string& groupId, const Placement& to) {
  auto moved = vaultstore::HostGroupMover(db).moveGroup(groupId, to.vaultId, to.groupId);
  if (moved) return base::Done{};
  if (const auto* store = std::get_if<vaultstore::StoreError>(&moved.error()))
    return base::fail(*store);
  return base::Done{};  // a refused cycle wrote nothing
}

}  // namespace corvanthel::sidebar::edits
