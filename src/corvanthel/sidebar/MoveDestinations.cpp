/*
 * Flattens the vaults and their group trees into one list for a menu. A recursive walk adds each
 * group and then its subtree, and the list for moving a group is that same list with one entry
 * filtered out.
 */
#include "corvanthel/sidebar/MoveDestinations.h"

#include <set>

#include "corvanthel/sidebar/SidebarTree.h"

namespace corvanthel::sidebar {

namespace {

void appendGroupDestinations(const std::vector<GroupItem>& groups,
                             const std::optional<std::string>& parentId, int level,
                             const VaultItem& vault, std::set<std::string>& listed,
                             std::vector<MoveDestination>& out) {
  std::string indent;
  // The loop runs level + 1 times: level 0 gives 3 spaces, level 2 gives 9.
  for (int i = 0; i <= level; ++i) indent += "   ";
  for (const auto& g : orderedGroupsAtLevel(groups, vault.id, parentId)) {
    // A group already listed is skipped with its subtree, which also ends the recursion if parents
    // form a loop. The set is shared by all vaults.
    if (!listed.insert(g.id).second) continue;
    out.push_back({vault.id + "|" + g.id, indent + g.name, vault.id, g.id});
    appendGroupDestinations(groups, g.id, level + 1, vault, listed, out);
  }
}

}  // namespace

std::vector<MoveDestination> moveDestinations(const SidebarLists& lists) {
  // The same placement as the tree, so a stored loop lists each group once.
  const std::vector<GroupItem> groups = placedGroups(lists.groups);
  std::vector<MoveDestination> out;
  std::set<std::string> listed;
  for (const auto& vault : lists.vaults) {
    out.push_back({vault.id + "|root", vault.name + "  (root)", vault.id, std::nullopt});
    appendGroupDestinations(groups, std::nullopt, 0, vault, listed, out);
  }
  return out;
}

std::vector<MoveDestination> groupMoveDestinations(const SidebarLists& lists,
                                                   const std::string& groupId) {
  std::vector<MoveDestination> out;
  for (auto& d : moveDestinations(lists)) {
    // A vault root has no group id and so never equals groupId, which keeps every root in the
    // list.
    if (d.groupId != groupId) out.push_back(std::move(d));
  }
  return out;
}

}  // namespace corvanthel::sidebar
