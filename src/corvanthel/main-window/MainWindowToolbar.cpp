// The toolbar: its items made once and kept, their enabling and tint redrawn, and what
// each one does.
#include <QAction>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include "corvanthel/main-window/EditorTabs.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/settings/GeneralSettings.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::main_window {

namespace {

// Used for both the toolbar's icon size and the drawn icons; the two must agree or the icons would
// be scaled.
constexpr int kToolbarSymbol = 18;

}  // namespace

// The toolbar must exist before rebuildToolbarState runs, since that inserts into it. Preventing
// the context menu keeps the main window's own popup, which can hide toolbars, from opening here.
void MainWindow::buildToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  toolbar_->setContextMenuPolicy(Qt::PreventContextMenu);
  toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  toolbar_->setIconSize(QSize(kToolbarSymbol, kToolbarSymbol));
  addToolBar(Qt::TopToolBarArea, toolbar_);
  rebuildToolbarState();
}

// The items and their enabling follow the vault list and the fingerprint setting; the
// actions are made once per item and kept, so their shortcuts stay registered.
void MainWindow::rebuildToolbarState() {
  const ToolbarState state{!model_->lists().vaults.empty(), services_.app.canUseBiometrics(),
                           services_.app.biometricUnlockOffered()};
  const auto items = toolbarItems(state);
  const corvanthel::shell::Palette& p = services_.theme.palette();
  const qreal ratio = devicePixelRatioF();
  for (const ToolbarItem& item : items) {
    // A reference to the map's slot, null on first sight of the item, so the assignment below
    // stores the new action. Later runs skip the block and only refresh its look, so signals are
    // connected once.
    QAction*& action = actions_[item.action];
    if (!action) {
      action = new QAction(this);
      const ToolbarAction which = item.action;
      connect(action, &QAction::triggered, this, [this, which] { runToolbarAction(which); });
      if (item.shortcut) {
        action->setShortcut(*item.shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
      }
      // This item works through its menu: the button opens it on a plain click, and
      // runToolbarAction does nothing for it.
      if (item.action == ToolbarAction::transferMenu) {
        auto* menu = new QMenu(this);
        for (const TransferMenuItem& entry : transferMenuItems()) {
          QAction* sub = menu->addAction(entry.title);
          connect(sub, &QAction::triggered, this, [this, kind = entry.kind] {
            switch (kind) {
              case TransferMenuItem::Kind::exportVault:
                // Export and import only set the model's sheet, and whoever watches sheetChanged
                // opens it; the backups folder is opened directly.
                model_->setSheet(SidebarSheet::exportVault());
                break;
              case TransferMenuItem::Kind::importVault:
                model_->setSheet(SidebarSheet::importVault());
                break;
              case TransferMenuItem::Kind::revealBackups:
                settings::showBackupsFolder(services_.app.supportDirectory(),
                                            services_.revealFolder);
                break;
            }
          });
        }
        action->setMenu(menu);
      }
      // Placed in toolbar order: before the first later item already shown.
      QAction* before = nullptr;
      // The map is ordered by action, so the search starts at the next greater key and skips slots
      // that are empty or not on the toolbar. When nothing later is shown, before stays null and
      // insertAction appends; an item that comes back later lands in its old place.
      for (auto it = actions_.upper_bound(item.action); it != actions_.end(); ++it) {
        if (it->second && toolbar_->actions().contains(it->second)) {
          before = it->second;
          break;
        }
      }
      toolbar_->insertAction(before, action);
      if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action));
          button && action->menu()) {
        button->setPopupMode(QToolButton::InstantPopup);
      }
    }
    // Reapplied on every run, so a change of palette, screen scale or enabling reaches the actions
    // that were kept.
    action->setToolTip(item.help);
    action->setText(item.help);
    action->setEnabled(item.enabled);
    QColor tint = p.textSecondary;
    if (item.action == ToolbarAction::security && state.biometricUnlockEnabled) tint = p.connected;
    action->setIcon(corvanthel::widgets::tintedIcon(item.symbol, tint, kToolbarSymbol, ratio));
  }
  // The fingerprint item goes when this machine can no longer check a finger.
  if (!state.biometricsAvailable) {
    // The index operator adds an empty slot if there was none, which is why the erase below stands
    // outside this check. With the slot gone, a later run that offers the item again builds it
    // anew.
    if (QAction* security = actions_[ToolbarAction::security]) {
      toolbar_->removeAction(security);
      delete security;
    }
    actions_.erase(ToolbarAction::security);
  }
}

QAction* MainWindow::toolbarAction(ToolbarAction action) const {
  const auto it = actions_.find(action);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::runToolbarAction(ToolbarAction action) {
  switch (action) {
    case ToolbarAction::openLocalTerminal:
      model_->openLocalTerminal();
      break;
    case ToolbarAction::openLocalFileTab:
      model_->openLocalFileTab();
      break;
    case ToolbarAction::newHost:
      model_->requestNewHost();
      break;
    case ToolbarAction::transferMenu:
      break;
    case ToolbarAction::security:
      model_->setShowSecurity(true);
      break;
    // A false return means no question is pending, so the lock happens at once. Otherwise the
    // lambda runs later, from the event loop, and closes the unsaved editors before locking.
    case ToolbarAction::lock:
      // What the answer let go is not kept over the lock.
      if (!askBeforeLeaving([this] {
            auto& editors = model_->editorTabs();
            for (auto* tab : editors.dirtyTabs()) editors.close(tab->id());
            services_.app.lock();
          }))
        services_.app.lock();
      break;
  }
}

}  // namespace corvanthel::main_window
