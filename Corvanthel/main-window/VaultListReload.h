#pragma once
// The window's copies of the five vault lists, read again after every change the window
// makes to the vault, and the forwarding reconcile that follows each reading.

#include <functional>
#include <memory>
#include <vector>

#include "vault-store/VaultRecords.h"

namespace vaultstore {
class VaultDatabase;
}

namespace mainwindow {

struct VaultLists {
  std::vector<vaultstore::VaultRecord> vaults;
  std::vector<vaultstore::HostRecord> hosts;
  std::vector<vaultstore::HostGroupRecord> groups;
  std::vector<vaultstore::IdentityRecord> identities;
  std::vector<vaultstore::KeyRecord> keys;
};

// Reads vaults, hosts, groups, identities and keys, in that order, each in the order the
// database yields its rows. A read that fails gives an empty list and the others still
// run. Blocks on the database queue: call it on a worker.
VaultLists readVaultLists(const vaultstore::VaultDatabase& database);

// What the window asks of the forwarding service: take the window's database, and bring
// the running tunnels in line with the rules, and count them. Any may be empty (no service).
struct ForwardingHooks {
  std::function<void(std::shared_ptr<vaultstore::VaultDatabase>)> setDatabase;
  std::function<void()> reconcile;
  // The number of tunnels running now, for the status bar.
  std::function<int()> activeTunnels;
};

}  // namespace mainwindow
