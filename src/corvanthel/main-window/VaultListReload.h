#pragma once
// The window's copies of the five vault lists, read again after every change the window
// makes to the vault, the numbering that keeps an older reading from replacing a newer
// one, and the forwarding reconcile that follows each reading.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "vault-store/VaultRecords.h"

namespace corvanthel::vault_store {
class VaultDatabase;
}

namespace corvanthel::main_window {

struct VaultLists {
  std::vector<vault_store::VaultRecord> vaults;
  std::vector<vault_store::HostRecord> hosts;
  std::vector<vault_store::HostGroupRecord> groups;
  std::vector<vault_store::IdentityRecord> identities;
  std::vector<vault_store::KeyRecord> keys;
};

// Reads vaults, hosts, groups, identities and keys, in that order, each in the order the
// database yields its rows. A read that fails gives an empty list and the others still
// run. Blocks on the database queue: call it on a worker.
VaultLists readVaultLists(const vault_store::VaultDatabase& database);

// Reloads run side by side and may finish out of order: each takes a number when it
// starts, and a reading is shown only when it is newer than the one shown.
class ReloadSequence {
 public:
  std::uint64_t next() { return ++started_; }
  // True (and `number` becomes the shown reading) when no later reading is shown yet.
  bool show(std::uint64_t number) {
    if (number <= shown_) return false;
    shown_ = number;
    return true;
  }

 private:
  std::uint64_t started_ = 0;
  std::uint64_t shown_ = 0;
};

// What the window asks of the forwarding service: take the window's database, and bring
// the running tunnels in line with the rules, and count them. Any may be empty (no service).
struct ForwardingHooks {
  std::function<void(std::shared_ptr<vault_store::VaultDatabase>)> setDatabase;
  std::function<void()> reconcile;
  // The number of tunnels running now, for the status bar.
  std::function<int()> activeTunnels;
};

}  // namespace corvanthel::main_window
