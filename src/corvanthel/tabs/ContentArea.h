#pragma once
// The decisions of the content area, without a widget: which sentence the empty state
// shows, when the whole detail column gives way to it, what the selected pane puts on
// top of the terminal layers, which terminal layer is the visible one, and which hosts a
// file pane may offer.

#include <QString>
#include <QUuid>
#include <optional>
#include <vector>

#include "corvanthel/tabs/ContentPane.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::tabs {

// The sentence under the empty state's symbol.
QString emptyStateText(bool noVaults);

// How many tabs of each kind are open; the detail column shows the empty state only when
// there are none at all.
struct OpenTabCounts {
  int terminals = 0;
  int managers = 0;
  int fileTabs = 0;
  int editors = 0;
};
bool detailShowsEmptyState(const OpenTabCounts& counts);

// What the content area draws over the terminal layers for the selected pane.
enum class PaneContent {
  terminals,  // nothing: the active terminal layer shows through
  emptyState,
  fileTab,
  editor,
  keys,
  knownHosts,
  forwarding,
};
// fileTabExists / editorExists: whether the pane's tab is still open.
PaneContent paneContent(const ContentPane& pane, int terminalCount, bool fileTabExists,
                        bool editorExists);

// The one terminal layer that is visible and takes input; none may be.
bool isActiveTerminalLayer(const ContentPane& pane, const std::optional<QUuid>& activeTabID,
                           const QUuid& tabID);

// The hosts a file pane's chooser offers, in list order: never Telnet or local shells.
std::vector<vault_store::HostRecord> browsableHosts(
    const std::vector<vault_store::HostRecord>& hosts);

}  // namespace corvanthel::tabs
