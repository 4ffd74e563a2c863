// The window put together: the sidebar and detail columns, the status bar and what each
// of them watches; the window's colours.
#include "corvanthel/main-window/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <utility>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/key-manager/KeyManagerPane.h"
#include "corvanthel/key-manager/KnownHostsPane.h"
#include "corvanthel/main-window/EditorPanes.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/KeptEditors.h"
#include "corvanthel/main-window/LayoutCapture.h"
#include "corvanthel/main-window/LockResume.h"
#include "corvanthel/main-window/ShownTab.h"
#include "corvanthel/main-window/StatusBarView.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TrustSheet.h"

namespace corvanthel::main_window {

namespace {

// Changes the Window role alone, on a copy of the widget's own palette. Without autoFillBackground
// a plain child widget paints no background, and the colour would not show.
void fillBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

// Works in a fixed order: the model, the toolbar and columns that read it, the signal connections,
// the first draw, and start() at the end. A new view belongs before the refresh calls, since those
// use the widgets without checking for null.
MainWindow::MainWindow(MainWindowServices services,
                       std::shared_ptr<vault_store::VaultDatabase> database, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
  // Lives inside the root window, which carries the frame and the menus.
  setWindowFlags(Qt::Widget);
  MainWindowModel::Dependencies deps;
  // The next line moves `database` away, so this second shared pointer is what the forwarding, key
  // and known-hosts panes are built with.
  std::shared_ptr<vault_store::VaultDatabase> paneDatabase = database;
  deps.database = std::move(database);
  deps.forwarding = services_.forwarding;
  deps.sessions = &services_.sessions;
  deps.hostKeyPrompt = services_.hostKeys.prompt();
  deps.hostKeys = &services_.hostKeys;
  deps.lockGate = services_.lockGate;
  deps.prefs = &services_.prefs;
  deps.paneMemory = services_.paneMemory;
  deps.app = &services_.app;
  // take() empties the holder, so a layout kept by a lock is handed to one window only; the window
  // after that finds nothing unless another lock has kept a new one.
  if (services_.lockedLayout) deps.lockedLayout = services_.lockedLayout->take();
  model_ = std::make_unique<MainWindowModel>(std::move(deps));

  buildToolbar();

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  split_ = new QSplitter(Qt::Horizontal, body);
  // With collapsing off, dragging the handle cannot fold the sidebar to nothing; it stops at the
  // column's own limits, 180 and 460 pixels.
  split_->setChildrenCollapsible(false);
  split_->setHandleWidth(1);
  sidebarColumn_ = new QWidget(split_);
  sidebarColumn_->setMinimumWidth(kSidebarMinimum);
  sidebarColumn_->setMaximumWidth(kSidebarMaximum);
  auto* sidebarLayout = new QVBoxLayout(sidebarColumn_);
  sidebarLayout->setContentsMargins(0, 0, 0, 0);
  sidebarLayout->setSpacing(0);
  sidebar_ =
      new corvanthel::sidebar::SidebarView(model_->sidebar(), services_.theme, sidebarColumn_);
  sidebar_->setActions(&model_->sidebarActions());
  sidebarLayout->addWidget(sidebar_);
  // Only the model's sheet is set here. The dialog itself is left to showSheet(), which is
  // connected to sheetChanged further down.
  connect(sidebar_, &corvanthel::sidebar::SidebarView::newVaultRequested, this,
          [this] { model_->setSheet(SidebarSheet::newVault()); });
  connect(sidebar_, &corvanthel::sidebar::SidebarView::managerRequested, this,
          [this](corvanthel::sidebar::ManagerEntry entry) {
            // Translates the sidebar's entry into the model's pane. There is no default case, so a
            // compiler that checks switches can point out an entry added later.
            switch (entry) {
              case corvanthel::sidebar::ManagerEntry::keys:
                model_->openManager(corvanthel::tabs::ContentPane::keys());
                break;
              case corvanthel::sidebar::ManagerEntry::knownHosts:
                model_->openManager(corvanthel::tabs::ContentPane::knownHosts());
                break;
              case corvanthel::sidebar::ManagerEntry::forwarding:
                model_->openManager(corvanthel::tabs::ContentPane::forwarding());
                break;
            }
          });

  detail_ = new QStackedWidget(split_);
  emptyDetail_ = new corvanthel::tabs::EmptyStateView(services_.theme, detail_);
  detailColumn_ = new QWidget(detail_);
  auto* detailLayout = new QVBoxLayout(detailColumn_);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->setSpacing(0);
  strip_ = new corvanthel::tabs::StripView(services_.theme, detailColumn_);
  content_ = new corvanthel::tabs::ContentAreaView(services_.theme, detailColumn_);
  // The factory is optional: when it is empty, no view is registered for the forwarding pane. It
  // gets the window's database because its view is made anew for each window.
  if (services_.forwardingPane) {
    content_->setPaneView(corvanthel::tabs::PaneContent::forwarding,
                          services_.forwardingPane(paneDatabase));
  }
  editorPanes_ = new EditorPanes(model_->editorTabs(), services_.theme, content_);
  content_->setPaneView(corvanthel::tabs::PaneContent::editor, editorPanes_);
  connect(&model_->editorTabs(), &EditorTabs::tabsChanged, this, &MainWindow::refreshDetail);
  auto* keys = new corvanthel::key_manager::KeyManagerPane(
      new corvanthel::key_manager::KeyManagerModel(
          paneDatabase, services_.keyFolder.empty()
                            ? corvanthel::key_manager::KeyManagerModel::userKeyFolder()
                            : services_.keyFolder),
      services_.theme);
  // What the key manager writes shows in the window's own lists (and the host sheets).
  connect(&keys->model(), &corvanthel::key_manager::KeyManagerModel::listChanged, this,
          [this] { model_->reload(); });
  content_->setPaneView(corvanthel::tabs::PaneContent::keys, keys);
  content_->setPaneView(
      corvanthel::tabs::PaneContent::knownHosts,
      new corvanthel::key_manager::KnownHostsPane(
          new corvanthel::key_manager::KnownHostsModel(paneDatabase), services_.theme));
  detailLayout->addWidget(strip_, 0);
  detailLayout->addWidget(content_, 1);
  // Selecting, closing, dragging and renaming are passed straight to the TabStrip model, and the
  // view does not change its own chips in these handlers. The redraw comes back through
  // orderChanged and chipsChanged, both connected to refreshStrip() below.
  connect(strip_, &corvanthel::tabs::StripView::selectRequested, this,
          [this](const corvanthel::tabs::StripRef& ref) { model_->strip().select(ref); });
  connect(strip_, &corvanthel::tabs::StripView::closeRequested, this,
          [this](const corvanthel::tabs::StripRef& ref) { model_->strip().requestClose(ref); });
  connect(strip_, &corvanthel::tabs::StripView::menuRequested, this, &MainWindow::showStripMenu);
  connect(strip_, &corvanthel::tabs::StripView::dragStarted, this,
          [this](const corvanthel::tabs::StripRef& ref) { model_->strip().beginDrag(ref); });
  connect(strip_, &corvanthel::tabs::StripView::dragEntered, this,
          [this](const corvanthel::tabs::StripRef& ref) { model_->strip().dragEntered(ref); });
  connect(strip_, &corvanthel::tabs::StripView::dragEnded, this,
          [this] { model_->strip().endDrag(); });
  connect(strip_, &corvanthel::tabs::StripView::renameRequested, this,
          [this](const corvanthel::tabs::StripRef& ref) { model_->strip().beginRename(ref); });
  // The tab reference is dropped because commitRename() takes only the text; it relies on the
  // beginRename() that came before to say which tab is meant.
  connect(strip_, &corvanthel::tabs::StripView::renameCommitted, this,
          [this](const corvanthel::tabs::StripRef&, const QString& text) {
            model_->strip().commitRename(text);
          });
  connect(strip_, &corvanthel::tabs::StripView::renameCancelled, this,
          [this] { model_->strip().cancelRename(); });
  connect(&model_->strip(), &TabStrip::orderChanged, this, &MainWindow::refreshStrip);
  connect(&model_->strip(), &TabStrip::chipsChanged, this, &MainWindow::refreshStrip);
  connect(&model_->strip(), &TabStrip::closeRequestChanged, this, &MainWindow::showCloseQuestion);
  // After the field has gone.
  connect(&model_->strip(), &TabStrip::terminalFocusWanted, this,
          [this] { QTimer::singleShot(0, this, &MainWindow::focusActiveTerminal); });
  // The first widget added to a stacked widget becomes its current one, so the empty state is in
  // front until refreshDetail() has run.
  detail_->addWidget(emptyDetail_);
  detail_->addWidget(detailColumn_);
  // The order of these two calls sets the columns from left to right, and the stretch factors
  // below go by that index: 0 is the sidebar, 1 the detail.
  split_->addWidget(sidebarColumn_);
  split_->addWidget(detail_);
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  // Starting widths in pixels. As only the detail column stretches, a window made 300 pixels wider
  // gives it all 300, and the sidebar keeps its 230.
  split_->setSizes({kSidebarIdeal, 1000});

  status_ = new StatusBarView(services_.theme, body);
  column->addWidget(split_, 1);
  column->addWidget(status_, 0);
  setCentralWidget(body);

  connect(model_.get(), &MainWindowModel::listsChanged, this, [this] {
    rebuildToolbarState();
    refreshDetail();
    refreshStatus();
    // File tab views that already exist are told to reload their hosts as well. The map holds
    // guarded pointers, so an entry whose view has been deleted reads as null and is skipped.
    for (const auto& [id, view] : fileTabViews_) {
      if (view) view->reloadHosts();
    }
  });
  connect(model_.get(), &MainWindowModel::paneChanged, this, [this] {
    refreshDetail();
    refreshStatus();
    // The keyboard moves to the terminal only when the sessions pane is the one shown; switching
    // to a manager or an editor must not send typing into a terminal out of sight.
    if (model_->pane() == corvanthel::tabs::ContentPane::sessions()) focusActiveTerminal();
  });
  connect(model_.get(), &MainWindowModel::connectErrorChanged, this, &MainWindow::showConnectError);
  connect(model_.get(), &MainWindowModel::sheetChanged, this, &MainWindow::showSheet);
  connect(model_.get(), &MainWindowModel::resumePromptChanged, this,
          &MainWindow::showResumePrompt);
  connect(model_.get(), &MainWindowModel::writeFailed, this, [this](const QString& message) {
    auto* alert =
        new QMessageBox(QMessageBox::Warning, tr("Couldn't save"), message, QMessageBox::Ok, this);
    // The message is shown literally. Left to detect the format itself, the box could read angle
    // brackets in the text as markup.
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(), so no nested event loop runs inside the model's
    // signal; the box deletes itself when closed.
    alert->open();
  });
  auto& sessions = services_.sessions;
  connect(&sessions, &corvanthel::terminal::SessionsModel::tabsChanged, this, [this] {
    refreshDetail();
    refreshStatus();
  });
  // A new active tab also takes the keyboard, whereas a mere change in the tab list above redraws
  // and leaves the focus where it is.
  connect(&sessions, &corvanthel::terminal::SessionsModel::activeTabChanged, this, [this] {
    refreshDetail();
    refreshStatus();
    focusActiveTerminal();
  });
  connect(&sessions, &corvanthel::terminal::SessionsModel::tabAdded, this, &MainWindow::watchTab);
  // The sessions model outlives the window, and terminals stay open through a lock. Those already
  // there raise no tabAdded for this window, so they are watched by hand.
  for (const auto& tab : sessions.tabs()) watchTab(tab.get());
  connect(model_.get(), &MainWindowModel::openManagersChanged, this, &MainWindow::refreshDetail);
  connect(&model_->fileTabs(), &FileTabs::tabsChanged, this, &MainWindow::refreshDetail);
  // A new title changes no tab's presence, so the strip and the status bar are redrawn without
  // going through the whole detail column.
  connect(&model_->fileTabs(), &FileTabs::titlesChanged, this, [this] {
    refreshStrip();
    refreshStatus();
  });
  connect(&model_->fileTabs(), &FileTabs::connectionsChanged, this, &MainWindow::refreshStatus);
  // Drops the view as its tab closes, in keeping with the destructor's order: a view goes before
  // the tab it shows.
  connect(&model_->fileTabs(), &FileTabs::tabClosing, this, &MainWindow::dropFileTabView);
  // Each countdown change rebuilds the whole status bar state, so the tunnel count is read afresh
  // along with the seconds.
  connect(&services_.app, &corvanthel::shell::AppModel::secondsUntilAutoLockChanged, this,
          &MainWindow::refreshStatus);
  connect(&services_.app, &corvanthel::shell::AppModel::changed, this,
          &MainWindow::rebuildToolbarState);
  connect(&services_.app, &corvanthel::shell::AppModel::exportRequestChanged, this,
          [this] { model_->setSheet(SidebarSheet::exportVault()); });
  connect(&services_.theme, &corvanthel::shell::ThemeManager::currentChanged, this,
          &MainWindow::applyTheme);

  // Host-key questions show over this window while the vault is open; a lock holds them
  // back until the next window.
  if (services_.trustSheets) {
    services_.trustSheets->setWindow(this);
    // Once the sheet has gone, the keyboard goes back to the terminal the question was
    // for, not to whichever field the window would pick; another sheet keeps it.
    connect(services_.trustSheets, &corvanthel::terminal::TrustSheetPresenter::sheetAnswered,
            this, [this] {
              // Deferred by one turn of the event loop so that the answered sheet can finish
              // closing. The modal check has to sit inside the deferred call, because the next
              // sheet may open in between.
              QTimer::singleShot(0, this, [this] {
                if (!QApplication::activeModalWidget()) focusActiveTerminal();
              });
            });
    connect(&services_.app, &corvanthel::shell::AppModel::phaseChanged, this,
            [this](corvanthel::shell::AppModel::Phase phase) {
              // Every phase other than unlocked detaches the sheets, without waiting for this
              // window to be destroyed.
              if (phase != corvanthel::shell::AppModel::Phase::unlocked)
                services_.trustSheets->setWindow(nullptr);
            });
  }

  // Takes a function rather than a list, so the unsaved tabs are looked up at each ask and again
  // after the saves. The lambda reads `model_`, which is declared before `leave_` and therefore
  // outlives it.
  leave_ = std::make_unique<LeaveQuestion>([this] { return model_->editorTabs().dirtyTabs(); });
  connect(leave_.get(), &LeaveQuestion::questionChanged, this, &MainWindow::showLeaveQuestion);
  // Done ahead of the first draw, so that refreshDetail() below already finds the adopted editors.
  if (services_.keptEditors) model_->adoptKeptEditors(*services_.keptEditors);

  // Needs the toolbar, the splitter and both columns to exist, as it uses their pointers directly;
  // later theme changes come here through currentChanged.
  applyTheme();
  refreshDetail();
  refreshStatus();
  // Comes last because a signal raised before its connection is made is lost; by now everything
  // this window listens to is connected.
  model_->start();
}

// The file-manager tabs' views go before the tabs they show (the model goes with the
// members, the views only with the widgets after them).
MainWindow::~MainWindow() {
  // The presenter is shared and outlives this window, so it must not keep a pointer to it. This
  // also covers a window closed while the vault is still unlocked, when no phase change has
  // detached it.
  if (services_.trustSheets) services_.trustSheets->setWindow(nullptr);
  // Gone with a lock that asked nobody: the unsaved text waits for the next window.
  const bool locked = services_.app.phase() == corvanthel::shell::AppModel::Phase::locked;
  // Captured before the unsaved editors are handed over and before any view is deleted, while the
  // model is still as the user left it. A window closed in another phase keeps no layout.
  if (locked && services_.lockedLayout)
    services_.lockedLayout->keep(captureLayout(*model_, &services_.sessions));
  if (locked && services_.keptEditors) model_->keepUnsavedEditors(*services_.keptEditors);
  // Deleting a child widget takes it out of its parent's list, so Qt does not delete it again
  // later; a view already gone gives a null pointer, on which delete does nothing.
  for (auto& [id, view] : fileTabViews_) delete view.data();
  fileTabViews_.clear();
}

// Builds the state from nothing on each call. Whatever is not set keeps its default, so without a
// tunnel hook the count stays untouched, and a connection shown earlier cannot linger once
// shownConnection() returns none.
void MainWindow::refreshStatus() {
  StatusBarState state;
  state.hosts = static_cast<qsizetype>(model_->lists().hosts.size());
  state.keys = static_cast<qsizetype>(model_->lists().keys.size());
  state.secondsUntilAutoLock = services_.app.secondsUntilAutoLock();
  if (services_.forwarding.activeTunnels)
    state.activeTunnels = services_.forwarding.activeTunnels();
  if (const auto shown = shownConnection(*model_)) {
    state.activeTerminal = StatusBarState::Terminal{shown->connected, shown->title};
  }
  status_->setState(state);
}

void MainWindow::applyTheme() {
  const corvanthel::shell::Palette& p = services_.theme.palette();
  fillBackground(sidebarColumn_, p.sidebar);
  fillBackground(detailColumn_, p.terminalBackground);
  // The QToolBar selector keeps the background and the bottom border on the bar itself; bare
  // properties would apply to the widgets inside it too.
  toolbar_->setStyleSheet(
      QStringLiteral("QToolBar { background: %1; border: none; "
                     "border-bottom: 1px solid %2; spacing: 4px; padding: 4px 8px; }")
          .arg(p.windowBackground.name(), p.borderSubtle.name()));
  // On the handle alone: a sheet on the splitter would reach every screen inside it, and at
  // each theme change Qt would hand their lists back the palettes they had before.
  for (int i = 0; i < split_->count(); ++i) {
    // For two columns the loop meets handles 0 and 1. Qt keeps handle 0 hidden, so the visible
    // divider is handle 1, one pixel wide as set in the constructor.
    split_->handle(i)->setStyleSheet(QStringLiteral("background: %1;").arg(p.borderSubtle.name()));
  }
  rebuildToolbarState();
}

}  // namespace corvanthel::main_window
