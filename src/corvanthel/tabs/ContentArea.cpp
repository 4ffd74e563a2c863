/*
 * Maps plain values about the open tabs to what the content area should show, keeping no state, so
 * the calls can come in any order. detailShowsEmptyState weighs the tabs of every counted kind,
 * while paneContent looks at the selected pane alone and can give the empty state while other tabs
 * are open. For the sessions pane, paneContent says that terminals show and isActiveTerminalLayer
 * tells which one.
 */
#include "corvanthel/tabs/ContentArea.h"

#include <QObject>

namespace corvanthel::tabs {

QString emptyStateText(bool noVaults) {
  if (noVaults) return QObject::tr("Create a vault, then add a host");
  return QObject::tr("Double-click a host to connect, or Ctrl+Shift+T for a local terminal");
}

bool detailShowsEmptyState(const OpenTabCounts& counts) {
  return counts.terminals == 0 && counts.managers == 0 && counts.fileTabs == 0 &&
         counts.editors == 0;
}

PaneContent paneContent(const ContentPane& pane, int terminalCount, bool fileTabExists,
                        bool editorExists) {
  switch (pane.kind) {
    case ContentPane::Kind::sessions:
      // Asks only whether a terminal is open, not whether one is active.
      return terminalCount > 0 ? PaneContent::terminals : PaneContent::emptyState;
    case ContentPane::Kind::sftp:
      return fileTabExists ? PaneContent::fileTab : PaneContent::emptyState;
    case ContentPane::Kind::editor:
      return editorExists ? PaneContent::editor : PaneContent::emptyState;
    case ContentPane::Kind::keys:
      return PaneContent::keys;
    case ContentPane::Kind::knownHosts:
      return PaneContent::knownHosts;
    case ContentPane::Kind::forwarding:
      return PaneContent::forwarding;
  }
  // Reached only by a value that no case above names.
  return PaneContent::emptyState;
}

bool isActiveTerminalLayer(const ContentPane& pane, const std::optional<QUuid>& activeTabID,
                           const QUuid& tabID) {
  // The optional is tested before it is read; with no active tab no layer matches.
  return pane.kind == ContentPane::Kind::sessions && activeTabID && *activeTabID == tabID;
}

std::vector<vault_store::HostRecord> browsableHosts(
    const std::vector<vault_store::HostRecord>& hosts) {
  std::vector<vault_store::HostRecord> offered;
  for (const auto& host : hosts) {
    // There is no default, so a compiler that warns about unhandled enum values can point here
    // when a connection type is added.
    switch (host.connType) {
      case vault_core::ConnType::ssh:
      case vault_core::ConnType::ftp:
      case vault_core::ConnType::ftps:
      case vault_core::ConnType::s3:
      case vault_core::ConnType::gdrive:
        offered.push_back(host);
        break;
      case vault_core::ConnType::telnet:
      case vault_core::ConnType::localshell:
        break;
    }
  }
  return offered;
}

}  // namespace corvanthel::tabs
