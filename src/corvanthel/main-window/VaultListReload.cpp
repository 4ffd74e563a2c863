#include "corvanthel/main-window/VaultListReload.h"

#include "vault-store/VaultDatabase.h"

namespace corvanthel::main_window {

VaultLists readVaultLists(const vault_store::VaultDatabase& database) {
  // A list that cannot be read is empty; the others are read all the same.
  VaultLists lists;
  lists.vaults = vault_store::readAll<vault_store::VaultRecord>(database).value_or({});
  lists.hosts = vault_store::readAll<vault_store::HostRecord>(database).value_or({});
  lists.groups = vault_store::readAll<vault_store::HostGroupRecord>(database).value_or({});
  lists.identities = vault_store::readAll<vault_store::IdentityRecord>(database).value_or({});
  lists.keys = vault_store::readAll<vault_store::KeyRecord>(database).value_or({});
  return lists;
}

}  // namespace corvanthel::main_window
