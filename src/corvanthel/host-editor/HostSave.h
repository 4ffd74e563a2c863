#pragma once
// Writing the sheet's state to the vault: the host-owned login, the host and its
// forwarding rules, all in one write transaction - a failure anywhere writes nothing.
// Blocks on the database queue: call from a worker.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel/host-editor/HostEditorState.h"
#include "base/Result.h"
#include "vault-store/VaultDatabase.h"

namespace corvanthel::host_editor {

// What a save writes, decided on the UI thread when Save is pressed.
struct SavePlan {
  HostEditorState state;
  std::optional<vault_store::HostRecord> existing;
  std::optional<std::string> preferredGroupID;
  std::vector<vault_store::ForwardingRuleRecord> keptRules;  // empty unless the kind is SSH
};

enum class SaveStep { login, host, rules };

struct SaveError {
  SaveStep step;
  vault_store::StoreError cause;
  // One sentence for the sheet, naming the part that failed.
  std::string message() const;
};

SavePlan planSave(const HostEditorState& state,
                  const std::optional<vault_store::HostRecord>& existing,
                  const std::optional<std::string>& preferredGroupID);

// The identity record an inline login becomes (no timestamps), or nothing for
// "Ask each time".
std::optional<vault_store::IdentityRecord> inlineIdentity(const HostEditorState& s);
// The identity secret of an inline S3 login.
std::optional<std::string> s3SecretText(const HostEditorState& s);
// The host record as the save writes it, with the given login.
vault_store::HostRecord hostRecordFor(const SavePlan& plan,
                                     const std::optional<std::string>& identityId);

// The host as written.
base::Result<vault_store::HostRecord, SaveError> saveHost(const vault_store::VaultDatabase& db,
                                                         const SavePlan& plan);

}  // namespace corvanthel::host_editor
