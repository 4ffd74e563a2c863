#pragma once
// The application object: it owns the long-lived models for the whole process - the
// application model, the theme manager, the pane memory store - with the desktop
// services they use, and the main window. A lock or a reset recreates none of them.

#include <memory>

class QThreadPool;

class MasterKeyStore;

namespace platform {
class ActivityFilter;
class BiometricAuthenticator;
class NetworkPathMonitor;
class Preferences;
class ScreenLockListener;
}  // namespace platform

namespace corvanthel::sessions {
class HostKeyPromptBridge;
class SessionsModel;
class TrustSheetPresenter;
}  // namespace corvanthel::sessions

namespace shell {

class AppModel;
class AutoBackupStarter;
class PaneMemoryStore;
class RootWindow;
class ThemeManager;

class CorvanthelApp {
 public:
  CorvanthelApp();
  ~CorvanthelApp();
  CorvanthelApp(const CorvanthelApp&) = delete;
  CorvanthelApp& operator=(const CorvanthelApp&) = delete;

  // Shows the main window and starts the watches.
  void start();

 private:
  std::unique_ptr<platform::Preferences> prefs_;
  std::unique_ptr<ThemeManager> theme_;
  std::shared_ptr<MasterKeyStore> keyring_;
  std::unique_ptr<platform::BiometricAuthenticator> biometrics_;
  std::unique_ptr<AutoBackupStarter> backups_;
  std::unique_ptr<PaneMemoryStore> paneMemory_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<platform::ActivityFilter> activity_;
  std::unique_ptr<platform::ScreenLockListener> screenLock_;
  std::unique_ptr<platform::NetworkPathMonitor> network_;
  // The terminal tabs and the host-key questions outlive every main window; the tabs'
  // connection work runs on a pool of their own, which outlives the tabs.
  std::unique_ptr<QThreadPool> terminalWork_;
  std::unique_ptr<corvanthel::sessions::HostKeyPromptBridge> hostKeys_;
  std::unique_ptr<corvanthel::sessions::SessionsModel> sessions_;
  std::unique_ptr<corvanthel::sessions::TrustSheetPresenter> trustSheets_;
  std::unique_ptr<RootWindow> window_;
};

}  // namespace shell
