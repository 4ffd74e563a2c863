/*
 * Turns plain state into the wording of the status bar and the item lists of the toolbar and the
 * transfer menu. The functions keep no state and touch no widget, so a caller asks again whenever
 * its input changes. An optional result or input stands for a case of its own: no tunnel to show,
 * or no auto-lock time.
 */
#include "corvanthel/main-window/StatusTexts.h"

#include <QObject>

#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/MenuShortcuts.h"

namespace corvanthel::main_window {

QString terminalStatusText(bool connected, const QString& title) {
  return (connected ? QObject::tr("Connected · ") : QObject::tr("Disconnected · ")) + title;
}

QString countsStatusText(qsizetype hosts, qsizetype keys) {
  return QObject::tr("%1 hosts · %2 keys").arg(hosts).arg(keys);
}

std::optional<QString> tunnelText(int activeTunnels) {
  // Zero gives none instead of "0 tunnels", which lets the status bar hide the whole group.
  if (activeTunnels < 1) return std::nullopt;
  return QString::number(activeTunnels) + QObject::tr(" tunnel") +
         (activeTunnels == 1 ? QString() : QStringLiteral("s"));
}

QString autoLockText(std::optional<int> seconds) {
  if (!seconds) return QObject::tr("Auto-lock off");
  // Seconds are shown below one minute only. From 60 on, the division drops the remainder, so both
  // 60 and 119 read "1m" and 120 reads "2m".
  if (*seconds < 60) return QObject::tr("Auto-lock in %1s").arg(*seconds % 60);
  return QObject::tr("Auto-lock in %1m").arg(*seconds / 60);
}

// The tooltips spell out their shortcuts as text, apart from the key sequence beside them, so a
// changed key must be changed in both places. Without a vault the new-host item stays in the list
// but is disabled, which keeps the positions of the others.
std::vector<ToolbarItem> toolbarItems(const ToolbarState& state) {
  std::vector<ToolbarItem> items{
      {ToolbarAction::openLocalTerminal, QStringLiteral("apple.terminal"),
       QObject::tr("New local terminal (Ctrl+Shift+T)"),
       corvanthel::shell::linuxShortcut(Qt::Key_T), true},
      {ToolbarAction::openLocalFileTab, QStringLiteral("arrow.up.arrow.down"),
       QObject::tr("New SFTP tab (local)"), std::nullopt, true},
      {ToolbarAction::newHost, QStringLiteral("rectangle.badge.plus"),
       QObject::tr("New host (Ctrl+Shift+N)"), corvanthel::shell::linuxShortcut(Qt::Key_N),
       state.hasVaults},
      {ToolbarAction::transferMenu, QStringLiteral("square.and.arrow.up.on.square"),
       QObject::tr("Export / import / backups"), std::nullopt, true},
  };
  // Added between the fixed items and the lock, so that the lock stays last whether or not this
  // item is present. The enabled flag changes only its wording, not whether it can be used.
  if (state.biometricsAvailable) {
    items.push_back({ToolbarAction::security, QStringLiteral("touchid"),
                     corvanthel::shell::linuxWords(state.biometricUnlockEnabled
                                                       ? QObject::tr("Touch ID (enabled)")
                                                       : QObject::tr("Enable Touch ID")),
                     std::nullopt, true});
  }
  items.push_back({ToolbarAction::lock, QStringLiteral("lock"), QObject::tr("Lock (Ctrl+Shift+L)"),
                   corvanthel::shell::linuxShortcut(Qt::Key_L), true});
  return items;
}

std::vector<TransferMenuItem> transferMenuItems() {
  return {
      {TransferMenuItem::Kind::exportVault, QObject::tr("Export Vault…")},
      {TransferMenuItem::Kind::importVault, QObject::tr("Import Vault…")},
      {TransferMenuItem::Kind::revealBackups,
       corvanthel::shell::linuxWords(QObject::tr("Show Backups in Finder"))},
  };
}

}  // namespace corvanthel::main_window
