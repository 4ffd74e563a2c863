/*
 * Moves a host, or a group with everything below it, to another vault inside one write
 * transaction. For a group it reads the whole tree, collects the subtree, refuses a parent inside
 * it, and then updates the groups and their hosts. An error returned at any step rolls back the
 * earlier updates.
 */
#include "vault-store/HostGroupMover.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvanthel::vault_store {
namespace {

using ChildIndex = std::unordered_map<std::string, std::vector<std::string>>;

base::Result<ChildIndex, StoreError> readTree(Connection& c) {
  auto query = c.prepare("SELECT id, parent_id FROM host_group");
  if (!query) return base::fail(query.error());
  ChildIndex children;
  for (;;) {
    auto row = (*query)->step();
    if (!row) return base::fail(row.error());
    if (!*row) return children;
    // A top-level group is nobody's child, so it gets no entry under a parent; its own children
    // still list it as theirs.
    if ((*query)->isNull(1)) continue;
    children[std::string((*query)->text(1))].emplace_back((*query)->text(0));
  }
}

// The group and all its descendants; each group is taken once, so a loop stored in the
// tree cannot make the walk run for ever.
std::unordered_set<std::string> subtree(const ChildIndex& children, const std::string& root) {
  std::unordered_set<std::string> taken{root};
  std::vector<std::string> stack{root};
  while (!stack.empty()) {
    const std::string id = std::move(stack.back());
    stack.pop_back();
    const auto found = children.find(id);
    if (found == children.end()) continue;
    for (const std::string& child : found->second) {
      // If a and b are stored as each other's parent, starting at a takes b, then finds a already
      // taken and ends.
      if (taken.insert(child).second) stack.push_back(child);
    }
  }
  return taken;
}

// Values bind to the question marks from 1 in list order, so the list must follow the order of the
// SQL text.
Status runUpdate(Connection& c, const std::string& sql, std::initializer_list<SqlValue> values) {
  auto query = c.prepare(sql);
  if (!query) return base::fail(query.error());
  int position = 1;
  for (const SqlValue& value : values) {
    if (auto bound = (*query)->bind(position++, value); !bound) return bound;
  }
  return (*query)->run();
}

}  // namespace

Status HostGroupMover::moveHost(const std::string& hostId, const std::string& targetVaultId,
                                const std::optional<std::string>& targetGroupId) const {
  const std::string now = nowText(db_->clock());
  return db_->dbQueue().write([&](Connection& c) {
    return runUpdate(c, "UPDATE host SET vault_id = ?, group_id = ?, updated_at = ? WHERE id = ?",
                     {targetVaultId, sqlValue(targetGroupId), now, hostId});
  });
}

base::Status<HostGroupMover::Failure> HostGroupMover::moveGroup(
    const std::string& groupId, const std::string& targetVaultId,
    const std::optional<std::string>& newParentId) const {
  // Read once, so every row of the move carries the same timestamp.
  const std::string now = nowText(db_->clock());
  // The closure can fail only with a StoreError, which causes the rollback; this flag tells the
  // caller that the cause was a cycle.
  bool cycle = false;
  auto moved = db_->dbQueue().write([&](Connection& c) -> Status {
    auto children = readTree(c);
    if (!children) return base::fail(children.error());
    const auto group = subtree(*children, groupId);
    // The subtree includes the group itself. With A above B above C, moving A under A, B or C is
    // refused, while moving C directly under A passes.
    if (newParentId && group.count(*newParentId) != 0) {
      cycle = true;
      return base::fail(StoreError{StoreErrorKind::constraintViolation, "cycle"});
    }
    if (auto done = runUpdate(c,
            "UPDATE host_group SET parent_id = ?, vault_id = ?, updated_at = ? WHERE id = ?",
            {sqlValue(newParentId), targetVaultId, now, groupId});
        !done) {
      return done;
    }
    for (const std::string& id : group) {
      // The moved group was updated above together with its parent; descendants change vault but
      // keep their parents.
      if (id == groupId) continue;
      if (auto done = runUpdate(c, "UPDATE host_group SET vault_id = ?, updated_at = ? WHERE id = ?",
                                {targetVaultId, now, id});
          !done) {
        return done;
      }
    }
    // Includes the moved group, so its direct hosts follow too; each host keeps its group.
    for (const std::string& id : group) {
      if (auto done = runUpdate(c, "UPDATE host SET vault_id = ?, updated_at = ? WHERE group_id = ?",
                                {targetVaultId, now, id});
          !done) {
        return done;
      }
    }
    return base::Done{};
  });
  if (cycle) return base::fail(Failure{MoveError::cycle});
  if (!moved) return base::fail(Failure{moved.error()});
  return base::Done{};
}

}  // namespace corvanthel::vault_store
