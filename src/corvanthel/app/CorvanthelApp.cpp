/*
 * Builds the objects that live as long as the process, connects them, shows the window and takes
 * them all down in a fixed order. The constructor ties the application model's phase, its
 * reconnect requests and the end of the process to the forwarding service, the lock gate and the
 * host-key bridge, so these work without a window. start then gives the root window a factory, and
 * each main window it makes borrows the shared objects, so none may outlive them. start must come
 * before followLaterStarts, which needs the root window. Quitting and destruction both end the
 * connections' waits first.
 */
#include "corvanthel/app/CorvanthelApp.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/ForwardingViewWidget.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "corvanthel/main-window/KeptEditors.h"
#include "corvanthel/main-window/LeaveQuestion.h"
#include "corvanthel/main-window/LockResume.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/MenuSheetRouting.h"
#include "corvanthel/main-window/ShownTab.h"
#include "corvanthel/settings/SettingsWindow.h"
#include "corvanthel/settings/SheetPresenter.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/AutoBackup.h"
#include "corvanthel/shell/DesktopServices.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/tabs/CloseQuestionBox.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/widgets/IconTable.h"
#include "platform/ActivityFilter.h"
#include "platform/FprintdAuthenticator.h"
#include "platform/InstanceChannel.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/Preferences.h"
#include "platform/ScreenLockListener.h"
#include "vault-core/MasterKeyStore.h"

namespace corvanthel::app {
namespace {

// The threshold is info, so this category's debug messages stay silent unless a logging rule turns
// them on.
Q_LOGGING_CATEGORY(instanceLog, "corvanthel.instance", QtInfoMsg)

}  // namespace

// An empty Desktop makes the other constructor choose the real service for each member.
CorvanthelApp::CorvanthelApp() : CorvanthelApp(Desktop{}) {}

// Members are initialised in the order the header declares them, not in the order of this list.
// prefs_ must stay declared ahead of theme_, which dereferences it here.
CorvanthelApp::CorvanthelApp(Desktop desktop)
    : prefs_(desktop.prefs ? std::move(desktop.prefs) : std::make_unique<platform::Preferences>()),
      theme_(std::make_unique<shell::ThemeManager>(*prefs_)),
      keyring_(desktop.keyring ? std::move(desktop.keyring) : shell::makeKeyring()),
      biometrics_(desktop.biometrics ? std::move(desktop.biometrics)
                                     : std::make_unique<platform::FprintdAuthenticator>()),
      backups_(desktop.backups ? std::move(desktop.backups) : shell::makeAutoBackup()),
      paneMemory_(std::make_unique<shell::PaneMemoryStore>()) {
  shell::AppModel::Dependencies deps;
  deps.supportDirectory = desktop.supportDirectory;
  // Apart from the shared keyring, the model gets plain pointers to services owned here. They must
  // outlive it, so the destructor resets the model while these members still exist.
  deps.prefs = prefs_.get();
  deps.keyring = keyring_;
  deps.biometrics = biometrics_.get();
  deps.backups = backups_.get();
  deps.paneMemory = paneMemory_.get();
  deps.kdfMemoryKiB = desktop.kdfMemoryKiB;
  model_ = std::make_unique<shell::AppModel>(std::move(deps));
  activity_ = std::make_unique<platform::ActivityFilter>();
  activity_->install();
  screenLock_ = std::make_unique<platform::ScreenLockListener>();
  network_ = std::make_unique<platform::NetworkPathMonitor>();
  // The three watches are declared after model_, so by member order alone they would be destroyed
  // first. The destructor's explicit reset of model_ makes the model go before them.
  model_->watch(activity_.get(), screenLock_.get(), network_.get());
  hostKeys_ = std::make_unique<corvanthel::host_routing::HostKeyPromptBridge>();
  lockGate_ = std::make_shared<corvanthel::host_routing::VaultLockGate>();
  terminalWork_ = std::make_unique<QThreadPool>();
  sessions_ = std::make_unique<corvanthel::terminal::SessionsModel>(
      corvanthel::terminal::TabServices{*theme_, *prefs_, *terminalWork_});
  trustSheets_ = std::make_unique<corvanthel::terminal::TrustSheetPresenter>(*hostKeys_, *theme_);
  keptEditors_ = std::make_unique<corvanthel::main_window::KeptEditors>();
  lockedLayout_ = std::make_unique<corvanthel::main_window::LockedLayout>();
  // Needs the bridge and the gate, so both are created earlier. The bridge is lent and must
  // outlive the service; the gate is shared.
  forwarding_ =
      std::make_unique<corvanthel::forwarding::ForwardingService>(hostKeys_->prompt(), lockGate_);
  followVaultPhase();
  // phaseChanged reports only later changes, so the gate takes the starting phase here. First run
  // counts as locked, just like a locked vault.
  lockGate_->setLocked(model_->phase() != shell::AppModel::Phase::unlocked);
  // Network path back, screen unlocked, resume: forwardings that ended come back.
  QObject::connect(model_.get(), &shell::AppModel::reconnectRequestChanged, forwarding_.get(),
                   [this] { forwarding_->reconnectIdleHosts(); });
  // The remembered pane state is written before the process ends; from then on nothing
  // waits on a person or on the unlock.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, paneMemory_.get(),
                   [this, store = paneMemory_.get()] {
                     store->flush();
                     closeConnectionWaits();
                   });
}

// The waits on a person or on the unlock end first: the forwarding service and the
// terminals' pool then wait only for connections that are closing. The model goes after
// them and waits for its workers; the pane memory store and the backup, destroyed after
// it, wait for their writes.
CorvanthelApp::~CorvanthelApp() {
  closeConnectionWaits();
  // The window goes before everything its main window borrows: sessions, bridge, kept editors and
  // theme.
  window_.reset();
  // The question reads the list of kept editors through its callback, so it goes before that list.
  keptLeave_.reset();
  keptEditors_.reset();
  forwarding_.reset();
  trustSheets_.reset();
  sessions_.reset();
  // The tabs are gone, but their tasks may still be running on the pool. The bridge is destroyed
  // only after the last of them has finished.
  terminalWork_->waitForDone();
  hostKeys_.reset();
  model_.reset();
}

// Null before the first main window is made and again once it is deleted, because the member is a
// QPointer. Callers have to check.
corvanthel::main_window::MainWindow* CorvanthelApp::mainWindow() const { return mainWindow_; }

// Runs when the application is about to quit and again in the destructor, so both close calls must
// bear being repeated.
void CorvanthelApp::closeConnectionWaits() {
  hostKeys_->close();
  lockGate_->close();
}

// Locking leaves the tunnels and terminals running but parks what would read the vault
// and the host-key questions; an unlock hands the service the open vault. A reset erased every
// rule, so nothing may keep forwarding.
void CorvanthelApp::followVaultPhase() {
  // The forwarding service is the connection's context, so no phase change reaches this handler
  // once the service has been destroyed.
  QObject::connect(model_.get(), &shell::AppModel::phaseChanged, forwarding_.get(),
                   [this](shell::AppModel::Phase phase) {
                     switch (phase) {
                       case shell::AppModel::Phase::unlocked:
                         // The order matters: the service gets the open vault before the gate lets
                         // waiting work through, and reconcile comes last, when the vault can be
                         // read and host-key questions can be asked.
                         forwarding_->setDatabase(model_->database());
                         lockGate_->setLocked(false);
                         hostKeys_->setLocked(false);
                         forwarding_->reconcile();
                         break;
                       case shell::AppModel::Phase::locked:
                         lockGate_->setLocked(true);
                         hostKeys_->setLocked(true);
                         break;
                       case shell::AppModel::Phase::firstRun:
                         forwarding_->stopAll();
                         // The remembered tabs belong to the erased vault; without this the next
                         // main window would be handed them.
                         lockedLayout_->clear();
                         break;
                     }
                   });
}

void CorvanthelApp::start() {
  // Comes before any window is built, so that icons looked up during construction already come
  // from the bundled theme.
  corvanthel::widgets::useBundledIconTheme();
  auto mainWindow = [this]() -> QWidget* {
    // The service already holds the open vault (see followVaultPhase); the window only
    // asks it to reconcile after each of its writes.
    corvanthel::main_window::ForwardingHooks forwardingHooks{
        {},
        [this] { forwarding_->reconcile(); },
        [this] { return forwarding_->activeTunnelCount(); }};
    // Mostly references and plain pointers to members of this object. The struct is built anew for
    // each main window, while what it points to stays the same across locks.
    corvanthel::main_window::MainWindowServices services{
        *model_,           *theme_,           *prefs_,
        *sessions_,        *hostKeys_,        std::move(forwardingHooks),
        paneMemory_.get(), trustSheets_.get()};
    services.lockGate = lockGate_;
    services.keptEditors = keptEditors_.get();
    services.lockedLayout = lockedLayout_.get();
    services.revealFolder = &corvanthel::settings::SettingsWindow::revealFolder;
    services.forwardingPane = [this](std::shared_ptr<vault_store::VaultDatabase> database) {
      auto* pane = new corvanthel::forwarding::ForwardingViewWidget(
          *new corvanthel::forwarding::ForwardingView(std::move(database), *forwarding_), *theme_);
      // The view takes its model by reference and does not own it. Making the model a child of the
      // pane ties their lifetimes: deleting the pane deletes the model.
      pane->model().setParent(pane);
      return static_cast<QWidget*>(pane);
    };
    auto* window = new corvanthel::main_window::MainWindow(std::move(services), model_->database());
    // Kept as a QPointer, so it clears itself when this window is deleted, and the checks
    // elsewhere for a missing main window rely on that.
    mainWindow_ = window;
    // The menus' sheets serve the window's requests, and what they write shows in its lists.
    if (window_) {
      // window_ is set only after the RootWindow constructor has returned, so a call of this
      // factory from inside that constructor does not get here.
      corvanthel::main_window::routeSheetsToPresenter(window->model(), *window_->sheets());
      corvanthel::main_window::watchShownTab(window->model(), window,
                                             [this] { window_->refreshCloseTab(); });
    }
    // The new window is the receiver, so the connection ends with it and windows from before a
    // lock get no more updates.
    QObject::connect(forwarding_.get(),
                     &corvanthel::forwarding::ForwardingService::activeTunnelCountChanged, window,
                     &corvanthel::main_window::MainWindow::refreshStatus);
    return window;
  };
  window_ = std::make_unique<RootWindow>(*model_, *theme_, mainWindow);
  // Before show, so that the window can open at its remembered place.
  window_->rememberPlacementIn(*prefs_);
  // Needs window_, both as the context of its connection and to install the leave check on it.
  askBeforeQuitting();
  // Without a main window, as while the vault is locked, the answer is false. The pointer is read
  // at each call because the main window changes over the run.
  window_->setShownTabCheck([this] {
    return mainWindow_ && corvanthel::main_window::shownTab(mainWindow_->model()).has_value();
  });
  QObject::connect(window_.get(), &RootWindow::closeTabRequested, window_.get(), [this] {
    if (mainWindow_) corvanthel::main_window::closeShownTab(mainWindow_->model());
  });
  window_->show();
  // The network backend loads once the window is up, so it does not delay it.
  QTimer::singleShot(0, network_.get(), [network = network_.get()] { network->start(); });
}

void CorvanthelApp::followLaterStarts(platform::InstanceServer& server) {
  // window_ serves as context, so this must run after start; before it the pointer is null.
  QObject::connect(&server, &platform::InstanceServer::raiseRequested, window_.get(), [this] {
    window_->bringToFront();
    qCDebug(instanceLog) << "a later start brought the window forward";
  });
}

void CorvanthelApp::askBeforeQuitting() {
  keptLeave_ = std::make_unique<corvanthel::main_window::LeaveQuestion>([this] {
    std::vector<corvanthel::editor::EditorTab*> dirty;
    // Collected afresh whenever the question asks, so a kept editor that has no unsaved text by
    // then is left out: of three kept with one dirty, the list holds one.
    for (auto* tab : keptEditors_->tabs())
      if (tab->isDirty()) dirty.push_back(tab);
    return dirty;
  });
  // The handler needs a slot that lasts from one call to the next, hence the shared pointer. The
  // QPointer inside becomes null when the box is deleted, so a stale box is never closed.
  auto box = std::make_shared<QPointer<QMessageBox>>();
  QObject::connect(keptLeave_.get(), &corvanthel::main_window::LeaveQuestion::questionChanged,
                   window_.get(), [this, box] {
                     // The old box closes before the new question is looked at, so two are never
                     // left open together, and a withdrawn question leaves none.
                     if (*box) (*box)->close();
                     const auto& question = keptLeave_->question();
                     if (!question) return;
                     *box = corvanthel::tabs::showCloseQuestion(
                         window_.get(), *question, [this](corvanthel::tabs::CloseAnswer answer) {
                           keptLeave_->answer(answer);
                         });
                   });
  window_->setLeaveCheck([this](std::function<void()> close) {
    // An open main window asks about its own editors; the kept ones matter only when there is
    // none.
    if (mainWindow_) return mainWindow_->askBeforeLeaving(std::move(close));
    // The close action is put off to the next turn of the event loop, so the window does not close
    // from inside the handler of the answer that allowed it.
    return keptLeave_->ask(
        [close = std::move(close)] { QTimer::singleShot(0, QCoreApplication::instance(), close); });
  });
}

}  // namespace corvanthel::app
