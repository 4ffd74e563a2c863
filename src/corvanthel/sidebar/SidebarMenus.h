#pragma once
// The context menus of the three kinds of rows, item by item, as plain values: the view
// turns them into menus, tests read them as tables.

#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel/sidebar/SidebarLists.h"

namespace corvanthel::sidebar {

enum class MenuAction {
  separator,
  toggleVault,  // "Expand" / "Collapse"
  editVault,
  addHost,
  newGroup,  // a vault's top level, or a subgroup of the row's group
  deleteVault,
  renameGroup,
  moveGroup,  // the "Move to Group" submenu
  deleteGroup,
  openTerminal,
  openFiles,
  renameHost,
  duplicateHost,
  moveHost,  // the "Move to Group" submenu
  editHost,
  deleteHost,
};

struct MenuItem {
  MenuAction action;
  QString title;
  bool enabled = true;
  bool destructive = false;
};

std::vector<MenuItem> vaultMenu(bool collapsed);
std::vector<MenuItem> groupMenu();
// The open items exist only for kinds that open that way and are disabled with a warning.
std::vector<MenuItem> hostMenu(const HostItem& host, const std::optional<std::string>& warning);

}  // namespace corvanthel::sidebar
