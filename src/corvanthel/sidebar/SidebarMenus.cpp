/*
 * Builds the context menu of a vault, group or host row as a list of values that depends on the
 * arguments alone. For a host, two lookups turn the connection kind into the titles of its open
 * items. In each menu the delete item stands last, behind a separator, and is marked destructive.
 */
#include "corvanthel/sidebar/SidebarMenus.h"

namespace corvanthel::sidebar {

namespace {

const MenuItem kSeparator{MenuAction::separator, {}};

// None means that hostMenu leaves the item out altogether; a warning, by contrast, keeps it in
// view but disabled.
std::optional<QString> terminalItemTitle(vault_core::ConnType kind) {
  switch (kind) {
    case vault_core::ConnType::ssh:
      return QStringLiteral("SSH");
    case vault_core::ConnType::telnet:
      return QStringLiteral("Telnet");
    case vault_core::ConnType::localshell:
      return QStringLiteral("Local shell");
    default:
      return std::nullopt;
  }
}

// ssh has a title here and in terminalItemTitle, so such a host gets both "SSH" and "SFTP"; telnet
// gets only the first kind of item, s3 only the second.
std::optional<QString> fileItemTitle(vault_core::ConnType kind) {
  switch (kind) {
    case vault_core::ConnType::ssh:
      return QStringLiteral("SFTP");
    case vault_core::ConnType::ftp:
      return QStringLiteral("FTP");
    case vault_core::ConnType::ftps:
      return QStringLiteral("FTPS");
    case vault_core::ConnType::s3:
      return QStringLiteral("S3");
    default:
      return std::nullopt;
  }
}

}  // namespace

// The first title names what a click will do, not the present state: a collapsed vault offers
// "Expand".
std::vector<MenuItem> vaultMenu(bool collapsed) {
  return {
      {MenuAction::toggleVault, collapsed ? QStringLiteral("Expand") : QStringLiteral("Collapse")},
      {MenuAction::editVault, QStringLiteral("Rename / Color\u2026")},
      {MenuAction::addHost, QStringLiteral("Add Host\u2026")},
      {MenuAction::newGroup, QStringLiteral("New Group")},
      kSeparator,
      {MenuAction::deleteVault, QStringLiteral("Delete Vault"), true, true},
  };
}

std::vector<MenuItem> groupMenu() {
  return {
      {MenuAction::addHost, QStringLiteral("Add Host\u2026")},
      {MenuAction::newGroup, QStringLiteral("New Subgroup")},
      {MenuAction::renameGroup, QStringLiteral("Rename")},
      {MenuAction::moveGroup, QStringLiteral("Move to Group")},
      kSeparator,
      {MenuAction::deleteGroup, QStringLiteral("Delete Group"), true, true},
  };
}

std::vector<MenuItem> hostMenu(const HostItem& host, const std::optional<std::string>& warning) {
  std::vector<MenuItem> items;
  if (auto title = terminalItemTitle(host.connType)) {
    items.push_back({MenuAction::openTerminal, *title, !warning});
  }
  if (auto title = fileItemTitle(host.connType)) {
    items.push_back({MenuAction::openFiles, *title, !warning});
  }
  // Without an open item the menu would begin with a separator.
  if (!items.empty()) items.push_back(kSeparator);
  items.push_back({MenuAction::renameHost, QStringLiteral("Rename")});
  items.push_back({MenuAction::duplicateHost, QStringLiteral("Duplicate")});
  items.push_back({MenuAction::moveHost, QStringLiteral("Move to Group")});
  items.push_back({MenuAction::editHost, QStringLiteral("Edit\u2026")});
  items.push_back(kSeparator);
  // The two flags are `enabled` and `destructive`, in that order.
  items.push_back({MenuAction::deleteHost, QStringLiteral("Delete Host"), true, true});
  return items;
}

}  // namespace corvanthel::sidebar
