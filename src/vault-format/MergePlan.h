#pragma once
// The values a merge import works with: the local side, the references it names and
// the plan that the planner makes and the merge application writes.

#include "vault-format/VaultPayload.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corvanthel::vault_format {

// Every row of the local vault in payload form; list order carries no meaning.
struct LocalVaultState {
  std::vector<PayloadVault> vaults;
  std::vector<PayloadIdentity> identities;
  std::vector<PayloadKey> keys;
  std::vector<PayloadHost> hosts;
  std::vector<PayloadHostGroup> groups;
  std::vector<PayloadForwardingRule> forwardingRules;
  std::vector<PayloadKnownHost> knownHosts;
  std::vector<PayloadTombstone> tombstones;
};

// One row of one table: `entity` is the table name ("vault", "key", "identity",
// "host", "host_group" or "forwarding_rule").
struct EntityRef {
  std::string entity;
  std::string id;
  bool operator==(const EntityRef&) const = default;
};

struct EntityRefHash {
  std::size_t operator()(const EntityRef& ref) const;
};

// An incoming trusted host key whose host name, port and key type exist locally with
// another public key; the local one stays.
struct KnownHostConflict {
  PayloadKnownHost local;
  PayloadKnownHost remote;
  bool operator==(const KnownHostConflict&) const = default;
};

// A reference the plan changed because its target would not exist after the merge.
struct ReferentialRepair {
  struct ReassignedToImportedVault {
    std::string vaultId;
    bool operator==(const ReassignedToImportedVault&) const = default;
  };
  struct Nulled {
    bool operator==(const Nulled&) const = default;
  };
  struct DroppedMissingParent {
    bool operator==(const DroppedMissingParent&) const = default;
  };
  using Resolution = std::variant<ReassignedToImportedVault, Nulled, DroppedMissingParent>;

  std::string entity;
  std::string id;
  std::string field;  // the reference's name as the payload JSON spells it
  Resolution resolution;
  bool operator==(const ReferentialRepair&) const = default;
};

struct MergePlan {
  std::vector<EntityRef> inserts;
  std::vector<EntityRef> updates;
  std::vector<EntityRef> skips;
  std::vector<EntityRef> deletions;
  std::vector<PayloadTombstone> importedTombstones;
  std::vector<PayloadKnownHost> knownHostInserts;
  std::vector<KnownHostConflict> knownHostConflicts;
  std::vector<ReferentialRepair> referentialRepairs;
  std::optional<PayloadVault> importedVault;
  std::vector<PayloadVault> resolvedVaults;
  std::vector<PayloadIdentity> resolvedIdentities;
  std::vector<PayloadKey> resolvedKeys;
  std::vector<PayloadHost> resolvedHosts;
  std::vector<PayloadHostGroup> resolvedGroups;
  std::vector<PayloadForwardingRule> resolvedForwardingRules;
  std::vector<PayloadKnownHost> resolvedKnownHosts;
  bool operator==(const MergePlan&) const = default;
};

// One line of the import preview: its label and count.
struct PlanSummaryLine {
  std::string label;
  std::size_t count;
  bool operator==(const PlanSummaryLine&) const = default;
};

// "Add", "Update" and "Unchanged / older (skipped)" always; deletions, repairs and
// known-host conflicts only when there are any.
std::vector<PlanSummaryLine> summary(const MergePlan& plan);

}  // namespace corvanthel::vault_format
