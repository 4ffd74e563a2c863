/*
 * Hands host and group moves to HostGroupMover and reduces the outcome of a group move to a plain
 * store status.
 */
#include <variant>

#include "corvanthel/sidebar/SidebarEdits.h"
#include "vault-store/HostGroupMover.h"

namespace corvanthel::sidebar::edits {

vault_store::Status moveHost(const Database& db, const std::string& hostId, const Placement& to) {
  return vault_store::HostGroupMover(db).moveHost(hostId, to.vaultId, to.groupId);
}

vault_store::Status moveGroup(const Database& db, const std::string& groupId, const Placement& to) {
  auto moved = vault_store::HostGroupMover(db).moveGroup(groupId, to.vaultId, to.groupId);
  if (moved) return base::Done{};
  // The error is a variant. Only a store error is passed on, so the caller cannot tell a refused
  // move from a completed one.
  if (const auto* store = std::get_if<vault_store::StoreError>(&moved.error()))
    return base::fail(*store);
  return base::Done{};  // a refused cycle wrote nothing
}

}  // namespace corvanthel::sidebar::edits
