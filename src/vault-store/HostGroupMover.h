#pragma once
// Moves a host into another group or vault, and a group with its whole subtree under
// another parent or into another vault. Each move is one write transaction that stamps
// every changed row with one updated_at; moves write no tombstones.

#include "vault-store/VaultDatabase.h"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace corvanthel::vault_store {

class HostGroupMover {
 public:
  // Why a move was refused; it carries no text of its own.
  enum class MoveError { cycle };  // the new parent is the group itself or below it

  using Failure = std::variant<MoveError, StoreError>;

  explicit HostGroupMover(std::shared_ptr<VaultDatabase> db) : db_(std::move(db)) {}

  // A host id that matches no row changes nothing and is no error.
  Status moveHost(const std::string& hostId, const std::string& targetVaultId,
                  const std::optional<std::string>& targetGroupId) const;

  // The group and every group below it take the target vault (they keep their parents),
  // and so do the hosts in them (they keep their groups).
  base::Status<Failure> moveGroup(const std::string& groupId, const std::string& targetVaultId,
                                  const std::optional<std::string>& newParentId) const;

 private:
  std::shared_ptr<VaultDatabase> db_;
};

}  // namespace corvanthel::vault_store
