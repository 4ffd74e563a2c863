#include "Corvanthel/sidebar/SidebarMenus.h"

namespace corvanthel::sidebar {

namespace {

const MenuItem kSeparator{MenuAction::separator, {}};

std::optional<QString> terminalItemTitle(ConnType kind) {
  switch (kind) {
    case ConnType::ssh:
      return QStringLiteral("SSH");
    case ConnType::telnet:
      return QStringLiteral("Telnet");
    case ConnType::localshell:
      return QStringLiteral("Local shell");
    default:
      return std::nullopt;
  }
}

std::optional<QString> fileItemTitle(ConnType kind) {
  switch (kind) {
    case ConnType::ssh:
      return QStringLiteral("SFTP");
    case ConnType::ftp:
      return QStringLiteral("FTP");
    case ConnType::ftps:
      return QStringLiteral("FTPS");
    case ConnType::s3:
      return QStringLiteral("S3");
    default:
      return std::nullopt;
  }
}

}  // namespace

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
  if (!items.empty()) items.push_back(kSeparator);
  items.push_back({MenuAction::renameHost, QStringLiteral("Rename")});
  items.push_back({MenuAction::duplicateHost, QStringLiteral("Duplicate")});
  items.push_back({MenuAction::moveHost, QStringLiteral("Move to Group")});
  items.push_back({MenuAction::editHost, QStringLiteral("Edit\u2026")});
  items.push_back(kSeparator);
  items.push_back({MenuAction::deleteHost, QStringLiteral("Delete Host"), true, true});
  return items;
}

}  // namespace corvanthel::sidebar
