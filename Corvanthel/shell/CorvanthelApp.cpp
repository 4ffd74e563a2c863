/*
 * Builds the long-lived objects of the process in the order they depend on each other, wires them
 * together and takes them down again. Preferences and services come first, then the application
 * model that borrows them, then the watchers that feed it, and last the terminal objects. start,
 * called after construction, shows the root window and puts off the network watch until the event
 * loop runs.
 */
#include "Corvanthel/shell/CorvanthelApp.h"

#include "Corvanthel/main-window/MainWindow.h"
#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/AutoBackup.h"
#include "Corvanthel/shell/DesktopServices.h"
#include "Corvanthel/shell/PaneMemoryStore.h"
#include "Corvanthel/shell/RootWindow.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/widgets/IconTable.h"
#include "VaultCore/MasterKeyStore.h"
#include "platform/ActivityFilter.h"
#include "platform/FprintdAuthenticator.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/Preferences.h"
#include "platform/ScreenLockListener.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QTimer>

#include "Corvanthel/terminal/HostKeyPromptBridge.h"
#include "Corvanthel/terminal/SessionsModel.h"
#include "Corvanthel/terminal/TrustSheet.h"

namespace shell {

CorvanthelApp::CorvanthelApp()
    : prefs_(std::make_unique<platform::Preferences>()),
      theme_(std::make_unique<ThemeManager>(*prefs_)),
      keyring_(makeKeyring()),
      biometrics_(std::make_unique<platform::FprintdAuthenticator>()),
      backups_(makeAutoBackup()),
      paneMemory_(std::make_unique<PaneMemoryStore>()) {
  AppModel::Dependencies deps;
  // The model gets plain pointers here, so the objects behind them have to outlive it; the
  // destructor resets the model while they still exist.
  deps.prefs = prefs_.get();
  deps.keyring = keyring_;
  deps.biometrics = biometrics_.get();
  deps.backups = backups_.get();
  deps.paneMemory = paneMemory_.get();
  model_ = std::make_unique<AppModel>(std::move(deps));
  activity_ = std::make_unique<platform::ActivityFilter>();
  activity_->install();
  screenLock_ = std::make_unique<platform::ScreenLockListener>();
  network_ = std::make_unique<platform::NetworkPathMonitor>();
  model_->watch(activity_.get(), screenLock_.get(), network_.get());
  terminalWork_ = std::make_unique<QThreadPool>();
  hostKeys_ = std::make_unique<corvanthel::sessions::HostKeyPromptBridge>();
  sessions_ = std::make_unique<corvanthel::sessions::SessionsModel>(
      corvanthel::sessions::TabServices{*theme_, *prefs_, *terminalWork_});
  trustSheets_ = std::make_unique<corvanthel::sessions::TrustSheetPresenter>(*hostKeys_, *theme_);
  // The remembered pane state is written before the process ends.
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   paneMemory_.get(), [store = paneMemory_.get()] { store->flush(); });
}

// The model goes first and waits for its workers; the pane memory store and the
// backup, destroyed after it, wait for their writes.
CorvanthelApp::~CorvanthelApp() {
  // The window goes first because its main window was given references to the model, the sessions
  // and the host-key bridge. The trust sheets follow, ahead of the bridge they were built on.
  window_.reset();
  trustSheets_.reset();
  sessions_.reset();
  hostKeys_.reset();
  // With the sessions gone, this blocks until the connection work left in the pool has finished,
  // before the model is destroyed.
  terminalWork_->waitForDone();
  model_.reset();
}

void CorvanthelApp::start() {
  widgets::useBundledIconTheme();
  // The database is read when the callback runs, not when it is made, so a main window built after
  // a later unlock gets the vault open at that time.
  auto mainWindow = [this]() -> QWidget* {
    mainwindow::MainWindowServices services{*model_,    *theme_, *prefs_,           *sessions_,
                                            *hostKeys_, {},      paneMemory_.get(), trustSheets_.get()};
    return new mainwindow::MainWindow(std::move(services), model_->database());
  };
  window_ = std::make_unique<RootWindow>(*model_, *theme_, mainWindow);
  QObject::connect(window_.get(), &RootWindow::closeTabRequested, sessions_.get(), [this] {
    if (const auto active = sessions_->activeTabID()) sessions_->close(*active);
  });
  window_->show();
  // The network backend loads once the window is up, so it does not delay it.
  QTimer::singleShot(0, network_.get(), [network = network_.get()] { network->start(); });
}

}  // namespace shell
