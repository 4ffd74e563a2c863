#pragma once
// The application object: it owns the long-lived models for the whole process - the
// application model, the theme manager, the pane memory store - with the desktop
// services they use, and the main window. A lock or a reset recreates none of them.

#include <memory>

class MasterKeyStore;

namespace platform {
class ActivityFilter;
class BiometricAuthenticator;
class NetworkPathMonitor;
class Preferences;
class ScreenLockListener;
}  // namespace platform

namespace corvanthel::forwarding {
class ForwardingService;
}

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

  // The one forwarding service of the run (the main window reconciles it after its writes).
  corvanthel::forwarding::ForwardingService& forwarding() const { return *forwarding_; }

 private:
  void followVaultPhase();

  std::unique_ptr<platform::Preferences> prefs_;
  std::unique_ptr<ThemeManager> theme_;
  std::shared_ptr<MasterKeyStore> keyring_;
  std::unique_ptr<platform::BiometricAuthenticator> biometrics_;
  std::unique_ptr<AutoBackupStarter> backups_;
  std::unique_ptr<PaneMemoryStore> paneMemory_;
  std::unique_ptr<AppModel> model_;
  std::unique_ptr<corvanthel::forwarding::ForwardingService> forwarding_;
  std::unique_ptr<platform::ActivityFilter> activity_;
  std::unique_ptr<platform::ScreenLockListener> screenLock_;
  std::unique_ptr<platform::NetworkPathMonitor> network_;
  std::unique_ptr<RootWindow> window_;
};

}  // namespace shell
