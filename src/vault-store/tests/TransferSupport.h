#pragma once
// A seeded vault for the transfer and backup tests, and a snapshot of every table.

#include "vault-format/VaultPayload.h"
#include "vault-store/tests/VaultTestSupport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace transfertest {

constexpr std::int64_t kTestMemKiB = 8;  // the smallest Argon2id memory: fast tests

// Two vaults, nested groups, a key, an identity, hosts (one with settings text and
// commands, one without), two forwarding rules, a trusted key, settings, an install id
// and two tombstones (a deleted host, a forgotten known host).
void seed(corvanthel::vault_store::VaultDatabase& db);

// Everything a vault holds: the export payload plus the "meta" rows.
struct Snapshot {
  corvanthel::vault_format::VaultPayload payload;
  std::vector<std::string> meta;
  bool operator==(const Snapshot&) const = default;
};
Snapshot snapshot(corvanthel::vault_store::VaultDatabase& db);

}  // namespace transfertest
