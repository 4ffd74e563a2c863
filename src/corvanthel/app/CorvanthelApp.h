#pragma once
// The application object: it owns the long-lived models for the whole process - the
// application model, the theme manager, the pane memory store, the terminal tabs, the
// forwarding service - with the desktop services they use, the one host-key bridge and
// lock gate every connection shares, and the main window. A lock or a reset recreates
// none of them.

#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

class QThreadPool;

namespace corvanthel::vault_core {
class MasterKeyStore;
}

namespace corvanthel::platform {
class ActivityFilter;
class BiometricAuthenticator;
class InstanceServer;
class NetworkPathMonitor;
class Preferences;
class ScreenLockListener;
}  // namespace corvanthel::platform

namespace corvanthel::forwarding {
class ForwardingService;
}
namespace corvanthel::host_routing {
class HostKeyPromptBridge;
class VaultLockGate;
}  // namespace corvanthel::host_routing
namespace corvanthel::terminal {
class SessionsModel;
class TrustSheetPresenter;
}  // namespace corvanthel::terminal

namespace corvanthel::shell {
class AppModel;
class AutoBackupStarter;
class PaneMemoryStore;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::main_window {
class KeptEditors;
class LockedLayout;
class LeaveQuestion;
class MainWindow;
}  // namespace corvanthel::main_window

namespace corvanthel::app {

class RootWindow;

class CorvanthelApp {
 public:
  // What the desktop provides; each one left empty is the real desktop's.
  struct Desktop {
    std::filesystem::path supportDirectory;
    std::unique_ptr<platform::Preferences> prefs;
    std::shared_ptr<vault_core::MasterKeyStore> keyring;
    std::unique_ptr<platform::BiometricAuthenticator> biometrics;
    std::unique_ptr<shell::AutoBackupStarter> backups;
    std::optional<std::int64_t> kdfMemoryKiB;
  };

  CorvanthelApp();
  explicit CorvanthelApp(Desktop desktop);
  // Closes the host-key bridge and the lock gate before anything that waits on a
  // connection, so that no connection is left waiting on a person or on the unlock.
  ~CorvanthelApp();
  CorvanthelApp(const CorvanthelApp&) = delete;
  CorvanthelApp& operator=(const CorvanthelApp&) = delete;

  // Shows the main window and starts the watches.
  void start();
  // Once started: a later start of the application, heard through `server`, brings the
  // window forward.
  void followLaterStarts(platform::InstanceServer& server);

  shell::AppModel& model() const { return *model_; }
  // The one forwarding service of the run (the main window reconciles it after its writes).
  corvanthel::forwarding::ForwardingService& forwarding() const { return *forwarding_; }
  // The one host-key bridge of the run: every SSH connection asks through it.
  corvanthel::host_routing::HostKeyPromptBridge& hostKeys() const { return *hostKeys_; }
  // The application's window, once started; the main window while the vault is open.
  RootWindow* window() const { return window_.get(); }
  corvanthel::main_window::MainWindow* mainWindow() const;

 private:
  void followVaultPhase();
  // Quitting asks first while an editor holds unsaved text: the open window's editors, or
  // those kept over a lock.
  void askBeforeQuitting();
  // Every question answered no and every wait for the unlock ended, for good.
  void closeConnectionWaits();

  std::unique_ptr<platform::Preferences> prefs_;
  std::unique_ptr<shell::ThemeManager> theme_;
  std::shared_ptr<vault_core::MasterKeyStore> keyring_;
  std::unique_ptr<platform::BiometricAuthenticator> biometrics_;
  std::unique_ptr<shell::AutoBackupStarter> backups_;
  std::unique_ptr<shell::PaneMemoryStore> paneMemory_;
  std::unique_ptr<shell::AppModel> model_;
  // Shared by every connection of the run: terminals, forwardings, connection tests.
  std::unique_ptr<corvanthel::host_routing::HostKeyPromptBridge> hostKeys_;
  std::shared_ptr<corvanthel::host_routing::VaultLockGate> lockGate_;
  std::unique_ptr<corvanthel::forwarding::ForwardingService> forwarding_;
  std::unique_ptr<platform::ActivityFilter> activity_;
  std::unique_ptr<platform::ScreenLockListener> screenLock_;
  std::unique_ptr<platform::NetworkPathMonitor> network_;
  // The terminal tabs outlive every main window; the tabs' connection work runs on a
  // pool of their own, which outlives the tabs.
  std::unique_ptr<QThreadPool> terminalWork_;
  std::unique_ptr<corvanthel::terminal::SessionsModel> sessions_;
  std::unique_ptr<corvanthel::terminal::TrustSheetPresenter> trustSheets_;
  std::unique_ptr<RootWindow> window_;
  // Editors with unsaved text kept over a lock that asked nobody, and the question about
  // them when the application quits while locked.
  std::unique_ptr<corvanthel::main_window::KeptEditors> keptEditors_;
  // The tabs the last lock closed, for the window after the unlock.
  std::unique_ptr<corvanthel::main_window::LockedLayout> lockedLayout_;
  std::unique_ptr<corvanthel::main_window::LeaveQuestion> keptLeave_;
  // The main window while the vault is open.
  QPointer<corvanthel::main_window::MainWindow> mainWindow_;
};

}  // namespace corvanthel::app
