/*
 * Builds the main window and keeps it in step with its model, the app model and the theme. The
 * constructor lays out a toolbar, a sidebar column beside a detail area, and a status bar, then
 * connects change signals to the refresh methods. Those read the current state afresh on each
 * call, so they can run in any order and any number of times once the widgets exist. Toolbar
 * clicks go the other way, through runToolbarAction to the model or the app, and the window
 * changes when their signals come back.
 */
#include "Corvanthel/main-window/MainWindow.h"

#include <QAction>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "Corvanthel/main-window/StatusBarView.h"
#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/tabs/ContentAreaView.h"
#include "Corvanthel/widgets/IconTable.h"

namespace mainwindow {

namespace {

constexpr int kToolbarSymbol = 18;

// A plain child widget does not paint its own background; without the auto fill the palette colour
// would not show.
void fillBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

MainWindow::MainWindow(MainWindowServices services,
                       std::shared_ptr<vaultstore::VaultDatabase> database, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
  // Lives inside the root window, which carries the frame and the menus.
  setWindowFlags(Qt::Widget);
  // Has to exist before the toolbar is built, as the toolbar reads the vault list from it.
  model_ = std::make_unique<MainWindowModel>(
      MainWindowModel::Dependencies{std::move(database), services_.forwarding});

  buildToolbar();

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  split_ = new QSplitter(Qt::Horizontal, body);
  // The minimum width alone would not stop a drag from collapsing the sidebar to nothing.
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  sidebarColumn_ = new QWidget(split_);
  sidebarColumn_->setMinimumWidth(kSidebarMinimum);
  sidebarColumn_->setMaximumWidth(kSidebarMaximum);
  auto* sidebarLayout = new QVBoxLayout(sidebarColumn_);
  sidebarLayout->setContentsMargins(0, 0, 0, 0);
  sidebarLayout->setSpacing(0);

  detail_ = new QStackedWidget(split_);
  emptyDetail_ = new tabs::EmptyStateView(services_.theme, detail_);
  detailColumn_ = new QWidget(detail_);
  auto* detailLayout = new QVBoxLayout(detailColumn_);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->setSpacing(0);
  content_ = new tabs::ContentAreaView(services_.theme, detailColumn_);
  detailLayout->addWidget(content_, 1);
  // Both pages stay in the stack for good; refreshDetail only switches between them.
  detail_->addWidget(emptyDetail_);
  detail_->addWidget(detailColumn_);
  split_->addWidget(sidebarColumn_);
  split_->addWidget(detail_);
  // When the window is resized the detail area takes the change and the sidebar keeps its width.
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setSizes({kSidebarIdeal, 1000});

  status_ = new StatusBarView(services_.theme, body);
  column->addWidget(split_, 1);
  column->addWidget(status_, 0);
  setCentralWidget(body);

  // The lists feed all three parts: whether there is a vault, which page shows, and the host and
  // key counts.
  connect(model_.get(), &MainWindowModel::listsChanged, this, [this] {
    rebuildToolbarState();
    refreshDetail();
    refreshStatus();
  });
  connect(model_.get(), &MainWindowModel::paneChanged, this, &MainWindow::refreshDetail);
  connect(model_.get(), &MainWindowModel::openManagersChanged, this, &MainWindow::refreshDetail);
  // The countdown touches only the status bar, so its changes do not rebuild the toolbar.
  connect(&services_.app, &shell::AppModel::secondsUntilAutoLockChanged, this,
          &MainWindow::refreshStatus);
  connect(&services_.app, &shell::AppModel::changed, this, &MainWindow::rebuildToolbarState);
  connect(&services_.app, &shell::AppModel::exportRequestChanged, this,
          [this] { model_->setSheet(SidebarSheet::exportVault()); });
  connect(&services_.theme, &shell::ThemeManager::currentChanged, this, &MainWindow::applyTheme);

  // These first calls fill the window, because no signal has arrived yet. They need the widgets
  // created above.
  applyTheme();
  refreshDetail();
  refreshStatus();
  // Comes last, so that whatever the model signals from here on finds its connections in place.
  model_->start();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildToolbar() {
  toolbar_ = new QToolBar(this);
  toolbar_->setMovable(false);
  toolbar_->setFloatable(false);
  // Keeps the main window's own menu, which can hide toolbars, from opening here.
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
  const shell::Palette& p = services_.theme.palette();
  const qreal ratio = devicePixelRatioF();
  for (const ToolbarItem& item : items) {
    // Looking up a new item adds a null entry, which the code below fills through this reference.
    // An item seen before skips that block and gets only its texts, state and icon renewed.
    QAction*& action = actions_[item.action];
    if (!action) {
      action = new QAction(this);
      // The click comes long after this loop, so the handler keeps its own copy of the action and
      // no reference to the item.
      const ToolbarAction which = item.action;
      connect(action, &QAction::triggered, this, [this, which] { runToolbarAction(which); });
      if (item.shortcut) {
        action->setShortcut(*item.shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
      }
      if (item.action == ToolbarAction::transferMenu) {
        auto* menu = new QMenu(this);
        for (const TransferMenuItem& entry : transferMenuItems()) {
          QAction* sub = menu->addAction(entry.title);
          connect(sub, &QAction::triggered, this, [this, kind = entry.kind] {
            switch (kind) {
              case TransferMenuItem::Kind::exportVault:
                model_->setSheet(SidebarSheet::exportVault());
                break;
              case TransferMenuItem::Kind::importVault:
                model_->setSheet(SidebarSheet::importVault());
                break;
              case TransferMenuItem::Kind::revealBackups:
                break;
            }
          });
        }
        action->setMenu(menu);
      }
      // Placed in toolbar order: before the first later item already shown.
      QAction* before = nullptr;
      // The map is sorted by action, so the search starts just after this one. If no later item is
      // on the toolbar, before stays null and the action goes to the end. This puts an item that
      // appears late, such as the fingerprint one, back in its place.
      for (auto it = actions_.upper_bound(item.action); it != actions_.end(); ++it) {
        if (it->second && toolbar_->actions().contains(it->second)) {
          before = it->second;
          break;
        }
      }
      toolbar_->insertAction(before, action);
      if (auto* button = qobject_cast<QToolButton*>(toolbar_->widgetForAction(action));
          button && action->menu()) {
        // A click opens the menu straight away, which it must, since the action's own trigger does
        // nothing.
        button->setPopupMode(QToolButton::InstantPopup);
      }
    }
    action->setToolTip(item.help);
    action->setText(item.help);
    action->setEnabled(item.enabled);
    QColor tint = p.textSecondary;
    if (item.action == ToolbarAction::security && state.biometricUnlockEnabled) tint = p.connected;
    // Drawn again on every pass, because the tint follows the theme and the fingerprint setting
    // and the size follows the screen's pixel ratio.
    action->setIcon(widgets::tintedIcon(item.symbol, tint, kToolbarSymbol, ratio));
  }
  // The fingerprint item goes when this machine can no longer check a finger.
  if (!state.biometricsAvailable) {
    // The lookup adds a null entry if the item was never made; the erase below removes it again.
    // Erasing also drops the deleted pointer, so the action is made anew if the fingerprint check
    // returns.
    if (QAction* security = actions_[ToolbarAction::security]) {
      toolbar_->removeAction(security);
      delete security;
    }
    actions_.erase(ToolbarAction::security);
  }
}

// Null for an item that is not on the toolbar now. The pointer to the fingerprint action ends when
// that item is removed, so it should not be kept.
QAction* MainWindow::toolbarAction(ToolbarAction action) const {
  const auto it = actions_.find(action);
  return it == actions_.end() ? nullptr : it->second;
}

void MainWindow::runToolbarAction(ToolbarAction action) {
  switch (action) {
    case ToolbarAction::openLocalTerminal:
      break;
    case ToolbarAction::openLocalFileTab:
      // The file-manager tab comes with a later screen.
      break;
    case ToolbarAction::newHost:
      model_->requestNewHost();
      break;
    // The entries of the menu carry their own handlers.
    case ToolbarAction::transferMenu:
      break;
    case ToolbarAction::security:
      // Asks the model for the security view; the fingerprint setting itself is not changed here.
      model_->setShowSecurity(true);
      break;
    case ToolbarAction::lock:
      services_.app.lock();
      break;
  }
}

bool MainWindow::showsEmptyDetail() const { return detail_->currentWidget() == emptyDetail_; }

void MainWindow::refreshDetail() {
  const bool noVaults = model_->lists().vaults.empty();
  emptyDetail_->setNoVaults(noVaults);
  // The number of open managers is the only count that varies here, so opening the first or
  // closing the last one is what can switch the page.
  const tabs::OpenTabCounts counts{0, static_cast<int>(model_->openManagers().size()), 0, 0};
  detail_->setCurrentWidget(
      tabs::detailShowsEmptyState(counts) ? static_cast<QWidget*>(emptyDetail_) : detailColumn_);
  // The content is updated even while the empty page is in front, so it is current when the column
  // comes back.
  content_->showContent(tabs::paneContent(model_->pane(), counts.terminals, false, false),
                        std::nullopt, noVaults);
}

// Gathers the whole state each time, so a countdown tick also carries the current host and key
// counts.
void MainWindow::refreshStatus() {
  StatusBarState state;
  state.hosts = static_cast<qsizetype>(model_->lists().hosts.size());
  state.keys = static_cast<qsizetype>(model_->lists().keys.size());
  state.secondsUntilAutoLock = services_.app.secondsUntilAutoLock();
  status_->setState(state);
}

void MainWindow::applyTheme() {
  const shell::Palette& p = services_.theme.palette();
  fillBackground(sidebarColumn_, p.sidebar);
  fillBackground(detailColumn_, p.terminalBackground);
  toolbar_->setStyleSheet(
      QStringLiteral("QToolBar { background: %1; border: none; "
                     "border-bottom: 1px solid %2; spacing: 4px; padding: 4px 8px; }")
          .arg(p.windowBackground.name(), p.borderSubtle.name()));
  split_->setStyleSheet(
      QStringLiteral("QSplitter::handle { background: %1; }").arg(p.borderSubtle.name()));
  // The toolbar icons are images tinted from the palette, so a style sheet cannot recolour them
  // and they are made again.
  rebuildToolbarState();
}

}  // namespace mainwindow
