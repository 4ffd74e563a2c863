/*
 * Reads the five vault lists one after another through a single template, each from the repository
 * of its record type. A failed read looks the same to the caller as an empty table.
 */
#include "Corvanthel/main-window/VaultListReload.h"

#include "vault-store/VaultDatabase.h"

namespace mainwindow {

namespace {

template <class T>
std::vector<T> readAll(const vaultstore::VaultDatabase& database) {
  auto rows = database.repository<T>().all();
  if (!rows) return {};
  // Moves the rows out of the result instead of copying them.
  return std::move(rows).value();
}

}  // namespace

VaultLists readVaultLists(const vaultstore::VaultDatabase& database) {
  VaultLists lists;
  lists.vaults = readAll<vaultstore::VaultRecord>(database);
  lists.hosts = readAll<vaultstore::HostRecord>(database);
  lists.groups = readAll<vaultstore::HostGroupRecord>(database);
  lists.identities = readAll<vaultstore::IdentityRecord>(database);
  lists.keys = readAll<vaultstore::KeyRecord>(database);
  return lists;
}

}  // namespace mainwindow
