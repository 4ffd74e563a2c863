#include "Corvanthel/main-window/VaultListReload.h"

#include "vault-store/VaultDatabase.h"

namespace corvanthel::main_window {

VaultLists readVaultLists(const vaultstore::VaultDatabase& database) {
  // A list that cannot be read is empty; the others are read all the same.
  VaultLists lists;
  lists.vaults = vaultstore::readAll<vaultstore::VaultRecord>(database).value_or({});
  lists.hosts = vaultstore::readAll<vaultstore::HostRecord>(database).value_or({});
  lists.groups = vaultstore::readAll<vaultstore::HostGroupRecord>(database).value_or({});
  lists.identities = vaultstore::readAll<vaultstore::IdentityRecord>(database).value_or({});
  lists.keys = vaultstore::readAll<vaultstore::KeyRecord>(database).value_or({});
  return lists;
}

}  // namespace corvanthel::main_window
