#pragma once
// Moves a whole vault between the database and a vault payload: the export, the local
// side of a merge, and the two ways an import is written (in the vault's place, or a
// merge plan). Writers that take a Connection run inside the caller's write access and
// neither begin nor end it; the others run their own access on the queue.

#include "vault-format/MergePlan.h"
#include "vault-format/VaultMerge.h"
#include "vault-format/VaultPayload.h"
#include "vault-store/VaultDatabase.h"

#include <string>

namespace VaultTransfer {

using vaultstore::Connection;
using vaultstore::StoreError;
using vaultstore::VaultDatabase;

// Record to payload item: plain copies, except that a host's empty initial commands and
// its configuration "{}" become absent.
VaultFormat::PayloadVault toItem(const vaultstore::VaultRecord& r);
VaultFormat::PayloadKey toItem(const vaultstore::KeyRecord& r);
VaultFormat::PayloadIdentity toItem(const vaultstore::IdentityRecord& r);
VaultFormat::PayloadHostGroup toItem(const vaultstore::HostGroupRecord& r);
VaultFormat::PayloadHost toItem(const vaultstore::HostRecord& r);
VaultFormat::PayloadForwardingRule toItem(const vaultstore::ForwardingRuleRecord& r);
VaultFormat::PayloadKnownHost toItem(const vaultstore::KnownHostRecord& r);
VaultFormat::PayloadTombstone toItem(const vaultstore::TombstoneRecord& r);

// And back, with the host's two fields restored ("" and "{}").
vaultstore::VaultRecord toRecord(const VaultFormat::PayloadVault& item);
vaultstore::KeyRecord toRecord(const VaultFormat::PayloadKey& item);
vaultstore::IdentityRecord toRecord(const VaultFormat::PayloadIdentity& item);
vaultstore::HostGroupRecord toRecord(const VaultFormat::PayloadHostGroup& item);
vaultstore::HostRecord toRecord(const VaultFormat::PayloadHost& item);
vaultstore::ForwardingRuleRecord toRecord(const VaultFormat::PayloadForwardingRule& item);
vaultstore::KnownHostRecord toRecord(const VaultFormat::PayloadKnownHost& item);

// The whole vault, read in one read access (one snapshot, so the payload never holds a
// row whose parent it lacks). The install id is empty when missing or unreadable.
base::Result<VaultFormat::VaultPayload, StoreError> exportPayload(VaultDatabase& db);

// Every setting as a text scalar.
base::Result<VaultFormat::Settings, StoreError> readSettings(Connection& c);

// The local side of a merge, in one read access.
base::Result<VaultFormat::LocalVaultState, StoreError> localState(VaultDatabase& db);
base::Result<VaultFormat::LocalVaultState, StoreError> localState(Connection& c);

// Empties every table but "meta" and writes the payload in their place; foreign keys are
// checked when the caller commits.
vaultstore::Status applyReplace(Connection& c, const VaultFormat::VaultPayload& payload);

// Writes a plan: the resolved rows (an update by id, for known hosts then by host name,
// port and key type, else an insert - never a replacing insert, whose delete would fire
// the schema's cascades), then the deletions, then the tombstones (each keeping the later
// of its old and new deletion time).
vaultstore::Status applyMerge(Connection& c, const VaultFormat::MergePlan& plan);

// The same, each in its own write transaction.
vaultstore::Status replace(const VaultFormat::VaultPayload& payload, VaultDatabase& db);
vaultstore::Status merge(const VaultFormat::MergePlan& plan, VaultDatabase& db);

// Reads the local state, plans and writes the plan, all in one write transaction, so
// that nothing written since an earlier preview is overwritten unseen. The plan written.
base::Result<VaultFormat::MergePlan, StoreError> planAndMerge(const VaultFormat::VaultPayload& incoming,
                                                              VaultDatabase& db, const std::string& now,
                                                              const VaultMerge::IdGenerator& newID);

}  // namespace VaultTransfer
