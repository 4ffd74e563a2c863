#include "corvanthel/main-window/MainWindow.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/key-manager/KeyManagerPane.h"
#include "corvanthel/key-manager/KnownHostsPane.h"
#include "corvanthel/main-window/EditorPanes.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/LayoutRestore.h"
#include "corvanthel/main-window/StatusBarView.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/tabs/CloseQuestionBox.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "corvanthel/tabs/StripMenuView.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/terminal/ConnectSheet.h"
#include "corvanthel/terminal/CopyModeHint.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/widgets/IconTable.h"
#include "terminal-view/TerminalView.h"

namespace corvanthel::main_window {

namespace {

constexpr int kToolbarSymbol = 18;

void fillBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

MainWindow::MainWindow(MainWindowServices services,
                       std::shared_ptr<vault_store::VaultDatabase> database, QWidget* parent)
    : QMainWindow(parent), services_(std::move(services)) {
  // Lives inside the root window, which carries the frame and the menus.
  setWindowFlags(Qt::Widget);
  MainWindowModel::Dependencies deps;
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
  model_ = std::make_unique<MainWindowModel>(std::move(deps));

  buildToolbar();

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  split_ = new QSplitter(Qt::Horizontal, body);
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
  connect(sidebar_, &corvanthel::sidebar::SidebarView::newVaultRequested, this,
          [this] { model_->setSheet(SidebarSheet::newVault()); });
  connect(sidebar_, &corvanthel::sidebar::SidebarView::managerRequested, this,
          [this](corvanthel::sidebar::ManagerEntry entry) {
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
  detail_->addWidget(emptyDetail_);
  detail_->addWidget(detailColumn_);
  split_->addWidget(sidebarColumn_);
  split_->addWidget(detail_);
  split_->setStretchFactor(0, 0);
  split_->setStretchFactor(1, 1);
  split_->setSizes({kSidebarIdeal, 1000});

  status_ = new StatusBarView(services_.theme, body);
  column->addWidget(split_, 1);
  column->addWidget(status_, 0);
  setCentralWidget(body);

  connect(model_.get(), &MainWindowModel::listsChanged, this, [this] {
    rebuildToolbarState();
    refreshDetail();
    refreshStatus();
  });
  connect(model_.get(), &MainWindowModel::paneChanged, this, [this] {
    refreshDetail();
    if (model_->pane() == corvanthel::tabs::ContentPane::sessions()) focusActiveTerminal();
  });
  connect(model_.get(), &MainWindowModel::connectErrorChanged, this, &MainWindow::showConnectError);
  connect(model_.get(), &MainWindowModel::sheetChanged, this, &MainWindow::showSheet);
  connect(model_.get(), &MainWindowModel::resumePromptChanged, this,
          &MainWindow::showResumePrompt);
  connect(model_.get(), &MainWindowModel::writeFailed, this, [this](const QString& message) {
    auto* alert =
        new QMessageBox(QMessageBox::Warning, tr("Couldn't save"), message, QMessageBox::Ok, this);
    alert->setTextFormat(Qt::PlainText);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
  });
  auto& sessions = services_.sessions;
  connect(&sessions, &corvanthel::terminal::SessionsModel::tabsChanged, this, [this] {
    refreshDetail();
    refreshStatus();
  });
  connect(&sessions, &corvanthel::terminal::SessionsModel::activeTabChanged, this, [this] {
    refreshDetail();
    refreshStatus();
    focusActiveTerminal();
  });
  connect(&sessions, &corvanthel::terminal::SessionsModel::tabAdded, this, &MainWindow::watchTab);
  for (const auto& tab : sessions.tabs()) watchTab(tab.get());
  connect(model_.get(), &MainWindowModel::openManagersChanged, this, &MainWindow::refreshDetail);
  connect(&model_->fileTabs(), &FileTabs::tabsChanged, this, &MainWindow::refreshDetail);
  connect(&model_->fileTabs(), &FileTabs::titlesChanged, this, &MainWindow::refreshStrip);
  connect(&model_->fileTabs(), &FileTabs::tabClosing, this, &MainWindow::dropFileTabView);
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
    connect(&services_.app, &corvanthel::shell::AppModel::phaseChanged, this,
            [this](corvanthel::shell::AppModel::Phase phase) {
              if (phase != corvanthel::shell::AppModel::Phase::unlocked)
                services_.trustSheets->setWindow(nullptr);
            });
  }

  leave_ = std::make_unique<LeaveQuestion>([this] { return model_->editorTabs().dirtyTabs(); });
  connect(leave_.get(), &LeaveQuestion::questionChanged, this, &MainWindow::showLeaveQuestion);
  if (services_.keptEditors) model_->adoptKeptEditors(*services_.keptEditors);

  applyTheme();
  refreshDetail();
  refreshStatus();
  model_->start();
}

// The file-manager tabs' views go before the tabs they show (the model goes with the
// members, the views only with the widgets after them).
MainWindow::~MainWindow() {
  if (services_.trustSheets) services_.trustSheets->setWindow(nullptr);
  // Gone with a lock that asked nobody: the unsaved text waits for the next window.
  if (services_.keptEditors && services_.app.phase() == corvanthel::shell::AppModel::Phase::locked)
    model_->keepUnsavedEditors(*services_.keptEditors);
  for (auto& [id, view] : fileTabViews_) delete view.data();
  fileTabViews_.clear();
}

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
    QAction*& action = actions_[item.action];
    if (!action) {
      action = new QAction(this);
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
    action->setToolTip(item.help);
    action->setText(item.help);
    action->setEnabled(item.enabled);
    QColor tint = p.textSecondary;
    if (item.action == ToolbarAction::security && state.biometricUnlockEnabled) tint = p.connected;
    action->setIcon(corvanthel::widgets::tintedIcon(item.symbol, tint, kToolbarSymbol, ratio));
  }
  // The fingerprint item goes when this machine can no longer check a finger.
  if (!state.biometricsAvailable) {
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

bool MainWindow::closeShownEditor() {
  const auto& pane = model_->pane();
  if (pane.kind != corvanthel::tabs::ContentPane::Kind::editor ||
      !model_->editorTabs().find(pane.id))
    return false;
  model_->editorTabs().requestClose(pane.id);
  return true;
}

bool MainWindow::askBeforeLeaving(std::function<void()> leave) {
  // Run after the answer's own event: leaving takes this window down.
  return leave_->ask([self = QPointer<MainWindow>(this), leave = std::move(leave)] {
    QTimer::singleShot(0, QCoreApplication::instance(), [self, leave] {
      if (self) leave();
    });
  });
}

// Shown exactly while the question is pending.
void MainWindow::showLeaveQuestion() {
  const auto& question = leave_->question();
  if (!question) {
    if (leaveBox_) leaveBox_->close();
    return;
  }
  if (leaveBox_) leaveBox_->close();
  leaveBox_ = corvanthel::tabs::showCloseQuestion(
      this, *question, [this](corvanthel::tabs::CloseAnswer answer) { leave_->answer(answer); });
}

bool MainWindow::closeShownFileTab() {
  const auto& pane = model_->pane();
  if (pane.kind != corvanthel::tabs::ContentPane::Kind::sftp || !model_->fileTabs().find(pane.id))
    return false;
  model_->strip().requestClose(corvanthel::tabs::StripRef::sftp(pane.id));
  return true;
}

bool MainWindow::showsEmptyDetail() const { return detail_->currentWidget() == emptyDetail_; }

void MainWindow::refreshDetail() {
  const auto& tabsOpen = services_.sessions.tabs();
  const bool noVaults = model_->lists().vaults.empty();
  emptyDetail_->setNoVaults(noVaults);
  const auto& editors = model_->editorTabs();
  const corvanthel::tabs::OpenTabCounts counts{
      static_cast<int>(tabsOpen.size()), static_cast<int>(model_->openManagers().size()),
      static_cast<int>(model_->fileTabs().tabs().size()), static_cast<int>(editors.tabs().size())};
  detail_->setCurrentWidget(corvanthel::tabs::detailShowsEmptyState(counts)
                                ? static_cast<QWidget*>(emptyDetail_)
                                : detailColumn_);
  std::vector<corvanthel::tabs::TerminalLayer> layers;
  for (const auto& tab : tabsOpen) layers.push_back({tab->id(), tab->view()});
  content_->setTerminalLayers(layers);
  const auto& pane = model_->pane();
  const bool editorShown =
      pane.kind == corvanthel::tabs::ContentPane::Kind::editor && editors.find(pane.id) != nullptr;
  if (editorShown) editorPanes_->show(pane.id);
  corvanthel::file_tab::SFTPTab* shownFileTab = nullptr;
  if (pane.kind == corvanthel::tabs::ContentPane::Kind::sftp)
    shownFileTab = model_->fileTabs().find(pane.id);
  content_->setFileTabView(shownFileTab ? fileTabViewFor(*shownFileTab) : nullptr);
  content_->showContent(
      corvanthel::tabs::paneContent(pane, counts.terminals, shownFileTab != nullptr, editorShown),
      services_.sessions.activeTabID(), noVaults);
  refreshStrip();
}

// Built when it opens, so that what it offers is the tab's state now; it does not block.
void MainWindow::showStripMenu(const corvanthel::tabs::StripRef& ref, const QPoint& at) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  corvanthel::tabs::fillStripMenu(*menu, model_->strip().menu(ref),
                                  [this, ref](corvanthel::tabs::StripMenuAction action) {
                                    model_->strip().runMenuAction(ref, action);
                                  });
  stripMenu_ = menu;
  menu->popup(at);
}

// Shown exactly while the strip has a question pending; a newer question replaces it.
void MainWindow::showCloseQuestion() {
  const auto& request = model_->strip().closeRequest();
  if (closeQuestion_ && (!request || closeQuestion_->property("request") != request->id)) {
    closeQuestion_->close();
    closeQuestion_ = nullptr;
  }
  if (!request || closeQuestion_) return;
  const QUuid id = request->id;
  closeQuestion_ = corvanthel::tabs::showCloseQuestion(
      this, request->text, [this, id](corvanthel::tabs::CloseAnswer answer) {
        model_->strip().answerClose(id, answer);
      });
  closeQuestion_->setProperty("request", id);
}

void MainWindow::refreshStrip() { strip_->setChips(model_->strip().chips()); }

QWidget* MainWindow::fileTabViewFor(corvanthel::file_tab::SFTPTab& tab) {
  auto& view = fileTabViews_[tab.id()];
  if (!view) {
    view = new corvanthel::file_tab::SFTPTabView(
        tab, services_.theme,
        [this] { return corvanthel::tabs::browsableHosts(model_->lists().hosts); },
        model_->fileTabs().connector(), content_);
    view->setOpenEditor([this](std::shared_ptr<file_transfer::FileProvider> provider,
                               const std::string& path, bool readOnly,
                               std::optional<QString> resumeHostId,
                               std::optional<corvanthel::file_tab::EditorReturn> onReturn) {
      model_->openEditorTab(std::move(provider), path, readOnly, std::move(resumeHostId),
                            std::move(onReturn));
    });
  }
  return view;
}

void MainWindow::dropFileTabView(const QUuid& id) {
  const auto found = fileTabViews_.find(id);
  if (found == fileTabViews_.end()) return;
  delete found->second.data();
  fileTabViews_.erase(found);
}

corvanthel::file_tab::SFTPTabView* MainWindow::fileTabView(const QUuid& id) const {
  const auto found = fileTabViews_.find(id);
  return found == fileTabViews_.end() ? nullptr : found->second.data();
}

void MainWindow::watchTab(corvanthel::terminal::TerminalTab* tab) {
  // The hint lives on the view, which outlives this window: one per view.
  if (!tab->view()->findChild<corvanthel::terminal::CopyModeHintOverlay*>()) {
    new corvanthel::terminal::CopyModeHintOverlay(tab->controller(), services_.theme,
                                                  services_.prefs, tab->view());
  }
  auto changed = [this] {
    refreshStrip();
    refreshStatus();
  };
  connect(tab, &corvanthel::terminal::TerminalTab::connectedChanged, this, changed);
  connect(tab, &corvanthel::terminal::TerminalTab::titleChanged, this, changed);
  connect(&tab->controller(), &corvanthel::terminal::TerminalController::connectedChanged, this,
          changed);
}

void MainWindow::focusActiveTerminal() {
  if (model_->pane() != corvanthel::tabs::ContentPane::sessions()) return;
  if (auto* tab = services_.sessions.activeTab()) tab->controller().focus();
}

void MainWindow::refreshStatus() {
  StatusBarState state;
  state.hosts = static_cast<qsizetype>(model_->lists().hosts.size());
  state.keys = static_cast<qsizetype>(model_->lists().keys.size());
  state.secondsUntilAutoLock = services_.app.secondsUntilAutoLock();
  if (services_.forwarding.activeTunnels)
    state.activeTunnels = services_.forwarding.activeTunnels();
  if (auto* tab = services_.sessions.activeTab()) {
    state.activeTerminal = StatusBarState::Terminal{tab->controller().connected(), tab->title()};
  }
  status_->setState(state);
}

QMessageBox* MainWindow::connectErrorAlert() const { return connectAlert_; }

// Shown while the model holds a saved session; "Resume session" is the default button,
// "Start fresh" the cancel one, and closing it otherwise leaves the saved session alone.
void MainWindow::showResumePrompt() {
  const auto& layout = model_->resumePrompt();
  if (!layout) {
    if (resumePrompt_) resumePrompt_->close();
    return;
  }
  if (resumePrompt_) return;
  resumePrompt_ = new QMessageBox(QMessageBox::Question, tr("Pick up where you left off?"),
                                  tr("Pick up where you left off?"), QMessageBox::NoButton, this);
  resumePrompt_->setTextFormat(Qt::PlainText);
  resumePrompt_->setInformativeText(resumePromptMessage(*layout));
  // Wide enough for the count to read as one sentence, not a column of words.
  if (auto* message = resumePrompt_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    message->setMinimumWidth(340);
  QPushButton* resume = resumePrompt_->addButton(tr("Resume session"), QMessageBox::AcceptRole);
  QPushButton* fresh = resumePrompt_->addButton(tr("Start fresh"), QMessageBox::RejectRole);
  resumePrompt_->setDefaultButton(resume);
  resumePrompt_->setEscapeButton(fresh);
  resumePrompt_->setAttribute(Qt::WA_DeleteOnClose);
  resumePrompt_->setWindowModality(Qt::WindowModal);
  connect(resumePrompt_, &QMessageBox::buttonClicked, this,
          [this, resume, fresh](QAbstractButton* button) {
            if (button == resume) model_->resumeSession();
            if (button == fresh) model_->startFresh();
          });
  connect(resumePrompt_, &QDialog::finished, this, [this] { model_->dismissResumePrompt(); });
  resumePrompt_->open();
}

// A window-modal alert that does not block: OK (or closing it) clears the message.
void MainWindow::showConnectError() {
  const auto& message = model_->connectError();
  if (!message) {
    if (connectAlert_) connectAlert_->close();
    return;
  }
  if (!connectAlert_) {
    connectAlert_ = new QMessageBox(QMessageBox::Warning, tr("Can't connect"), QString(),
                                    QMessageBox::NoButton, this);
    connectAlert_->setTextFormat(Qt::PlainText);
    connectAlert_->addButton(tr("OK"), QMessageBox::RejectRole);
    connectAlert_->setAttribute(Qt::WA_DeleteOnClose);
    connectAlert_->setWindowModality(Qt::WindowModal);
    connect(connectAlert_, &QMessageBox::finished, this,
            [this] { model_->setConnectError(std::nullopt); });
  }
  connectAlert_->setText(*message);
  connectAlert_->open();
}

// The connect sheet is the one sheet of this window so far; the others come with their
// own screens and are left to them.
// The host sheet for a new host or a stored one; a save reloads the lists.
void MainWindow::showHostEditor(const SidebarSheet& sheet) {
  // Forgotten before it closes, so its close does not clear the sheet that replaces it.
  if (QPointer<QDialog> previous = std::exchange(sheetDialog_, nullptr)) previous->close();
  const auto& lists = model_->lists();
  corvanthel::host_editor::EditorInputs inputs{lists.vaults, lists.hosts, lists.identities,
                                               lists.keys,   sheet.host,  sheet.vaultID,
                                               sheet.groupID};
  auto* editor = new corvanthel::host_editor::HostEditorModel(model_->database(), std::move(inputs),
                                                              model_->hostTestConnection());
  auto* dialog = new corvanthel::host_editor::HostEditorDialog(*editor, services_.theme, this);
  editor->setParent(dialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(editor, &corvanthel::host_editor::HostEditorModel::saved, this,
          [this] { model_->reload(); });
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (sheetDialog_ == dialog) model_->setSheet(std::nullopt);
  });
  sheetDialog_ = dialog;
  dialog->open();
}

void MainWindow::showSheet() {
  const auto& sheet = model_->sheet();
  if (sheet && (sheet->kind == SidebarSheet::Kind::newHost ||
                (sheet->kind == SidebarSheet::Kind::editHost && sheet->host))) {
    showHostEditor(*sheet);
    return;
  }
  if (!sheet || sheet->kind != SidebarSheet::Kind::connect || !sheet->host) {
    if (sheetDialog_ && (!sheet || sheet->kind != SidebarSheet::Kind::connect))
      sheetDialog_->close();
    return;
  }
  // Forgotten before it closes, so its close does not clear the sheet that replaces it.
  if (QPointer<QDialog> previous = std::exchange(sheetDialog_, nullptr)) previous->close();
  const vault_store::HostRecord host = *sheet->host;
  auto* dialog = new corvanthel::terminal::ConnectSheet(
      host,
      [this, host](const std::string& username, const std::string& password) {
        model_->connectWithTypedLogin(host, username, password);
      },
      services_.theme, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (sheetDialog_ == dialog) model_->setSheet(std::nullopt);
  });
  sheetDialog_ = dialog;
  dialog->open();
}

void MainWindow::applyTheme() {
  const corvanthel::shell::Palette& p = services_.theme.palette();
  fillBackground(sidebarColumn_, p.sidebar);
  fillBackground(detailColumn_, p.terminalBackground);
  toolbar_->setStyleSheet(
      QStringLiteral("QToolBar { background: %1; border: none; "
                     "border-bottom: 1px solid %2; spacing: 4px; padding: 4px 8px; }")
          .arg(p.windowBackground.name(), p.borderSubtle.name()));
  // On the handle alone: a sheet on the splitter would reach every screen inside it, and at
  // each theme change Qt would hand their lists back the palettes they had before.
  for (int i = 0; i < split_->count(); ++i) {
    split_->handle(i)->setStyleSheet(QStringLiteral("background: %1;").arg(p.borderSubtle.name()));
  }
  rebuildToolbarState();
}

}  // namespace corvanthel::main_window
