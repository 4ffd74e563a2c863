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

namespace corvanthel::vault_store::VaultTransfer {

using vault_store::Connection;
using vault_store::StoreError;
using vault_store::VaultDatabase;

// Record to payload item: plain copies, except that a host's empty initial commands and
// its configuration "{}" become absent.
vault_format::PayloadVault toItem(const vault_store::VaultRecord& r);
vault_format::PayloadKey toItem(const vault_store::KeyRecord& r);
vault_format::PayloadIdentity toItem(const vault_store::IdentityRecord& r);
vault_format::PayloadHostGroup toItem(const vault_store::HostGroupRecord& r);
vault_format::PayloadHost toItem(const vault_store::HostRecord& r);
vault_format::PayloadForwardingRule toItem(const vault_store::ForwardingRuleRecord& r);
vault_format::PayloadKnownHost toItem(const vault_store::KnownHostRecord& r);
vault_format::PayloadTombstone toItem(const vault_store::TombstoneRecord& r);

// And back, with the host's two fields restored ("" and "{}").
vault_store::VaultRecord toRecord(const vault_format::PayloadVault& item);
vault_store::KeyRecord toRecord(const vault_format::PayloadKey& item);
vault_store::IdentityRecord toRecord(const vault_format::PayloadIdentity& item);
vault_store::HostGroupRecord toRecord(const vault_format::PayloadHostGroup& item);
vault_store::HostRecord toRecord(const vault_format::PayloadHost& item);
vault_store::ForwardingRuleRecord toRecord(const vault_format::PayloadForwardingRule& item);
vault_store::KnownHostRecord toRecord(const vault_format::PayloadKnownHost& item);

// The whole vault, read in one read access (one snapshot, so the payload never holds a
// row whose parent it lacks). The install id is empty when missing or unreadable.
base::Result<vault_format::VaultPayload, StoreError> exportPayload(VaultDatabase& db);

// Every setting as a text scalar.
base::Result<vault_format::Settings, StoreError> readSettings(Connection& c);

// The local side of a merge, in one read access.
base::Result<vault_format::LocalVaultState, StoreError> localState(VaultDatabase& db);
base::Result<vault_format::LocalVaultState, StoreError> localState(Connection& c);

// Empties every table but "meta" and writes the payload in their place; foreign keys are
// checked when the caller commits.
vault_store::Status applyReplace(Connection& c, const vault_format::VaultPayload& payload);

// Writes a plan: the resolved rows (an update by id, for known hosts then by host name,
// port and key type, else an insert - never a replacing insert, whose delete would fire
// the schema's cascades), then the deletions, then the tombstones (each keeping the later
// of its old and new deletion time).
vault_store::Status applyMerge(Connection& c, const vault_format::MergePlan& plan);

// The same, each in its own write transaction.
vault_store::Status replace(const vault_format::VaultPayload& payload, VaultDatabase& db);
vault_store::Status merge(const vault_format::MergePlan& plan, VaultDatabase& db);

// Reads the local state, plans and writes the plan, all in one write transaction, so
// that nothing written since an earlier preview is overwritten unseen. The plan written.
base::Result<vault_format::MergePlan, StoreError> planAndMerge(const vault_format::VaultPayload& incoming,
                                                              VaultDatabase& db, const std::string& now,
                                                              const vault_format::VaultMerge::IdGenerator& newID);

}  // namespace corvanthel::vault_store::VaultTransfer
