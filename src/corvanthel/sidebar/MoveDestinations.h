#pragma once
// The entries of the "Move to Group" submenus: for each vault its root, then its groups
// depth first, each parent before its children, in the tree's group order.

#include <optional>
#include <string>
#include <vector>

#include "corvanthel/sidebar/SidebarLists.h"

namespace corvanthel::sidebar {

struct MoveDestination {
  std::string id;     // vault id + "|root", or vault id + "|" + group id
  std::string title;  // vault name + "  (root)", or 3 spaces per level + 3, then the name
  std::string vaultId;
  std::optional<std::string> groupId;  // none: the vault root
  bool operator==(const MoveDestination&) const = default;
};

std::vector<MoveDestination> moveDestinations(const SidebarLists& lists);
// Every destination but the group's own entry (its subgroups stay offered).
std::vector<MoveDestination> groupMoveDestinations(const SidebarLists& lists,
                                                   const std::string& groupId);

}  // namespace corvanthel::sidebar
