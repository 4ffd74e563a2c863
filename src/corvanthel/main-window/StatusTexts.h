#pragma once
// The texts of the main window's status bar and the items of its toolbar, as values a
// test reads without a window.

#include <QKeySequence>
#include <QString>
#include <optional>
#include <vector>

namespace corvanthel::main_window {

// "Connected · title" or "Disconnected · title".
QString terminalStatusText(bool connected, const QString& title);
// "3 hosts · 1 keys": the same form for every count.
QString countsStatusText(qsizetype hosts, qsizetype keys);
// "1 tunnel", "2 tunnels"; none while no tunnel runs.
std::optional<QString> tunnelText(int activeTunnels);
// "Auto-lock off", "Auto-lock in 59s", "Auto-lock in 1m".
QString autoLockText(std::optional<int> secondsUntilAutoLock);

enum class ToolbarAction {
  openLocalTerminal,
  openLocalFileTab,
  newHost,
  transferMenu,  // the menu of export, import and the backups folder
  security,
  lock,
};

struct ToolbarItem {
  ToolbarAction action;
  QString symbol;  // the platform symbol name (widgets/IconTable)
  QString help;    // the tooltip
  std::optional<QKeySequence> shortcut;
  bool enabled = true;
};

struct ToolbarState {
  bool hasVaults = false;
  bool biometricsAvailable = false;  // whether a fingerprint check can run on this machine
  bool biometricUnlockEnabled = false;
};

// Left to right; the fingerprint item only where a fingerprint check can run.
std::vector<ToolbarItem> toolbarItems(const ToolbarState& state);

// The items of the transfer menu, in order.
struct TransferMenuItem {
  enum class Kind { exportVault, importVault, revealBackups };
  Kind kind;
  QString title;
};
std::vector<TransferMenuItem> transferMenuItems();

}  // namespace corvanthel::main_window
