#pragma once
// The application's window: it shows the first-run screen, the lock screen or, while
// the vault is open, the main window (built afresh at each unlock by the factory it is
// given) according to the application model's phase, follows the theme, and carries
// the File menu's commands. A notice of the model (a failed backup, a keyring item a
// reset left behind) shows in a bar along the bottom, on every screen, until dismissed.

#include <QMainWindow>
#include <functional>

#include "corvanthel/shell/WindowChrome.h"

class QAction;
class QLabel;
class QPushButton;

namespace corvanthel::shell {
class AppModel;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::platform {
class Preferences;
}  // namespace corvanthel::platform

namespace corvanthel::settings {
class SheetPresenter;
}  // namespace corvanthel::settings

namespace corvanthel::app {

class RootWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 900;
  static constexpr int kMinimumHeight = 560;
  // The size the window opens at.
  static constexpr int kDefaultWidth = 1100;
  static constexpr int kDefaultHeight = 700;

  // Builds the screen of the unlocked phase; an empty factory leaves that screen blank.
  using UnlockedScreenFactory = std::function<QWidget*()>;
  // Asked before the window closes (the File menu's Quit, the window's own close): false
  // lets it close at once; true means a question is up, and `close` runs once the answer
  // lets the window go.
  using LeaveCheck = std::function<bool(std::function<void()> close)>;

  RootWindow(shell::AppModel& app, shell::ThemeManager& theme,
             UnlockedScreenFactory unlockedScreen = {}, QWidget* parent = nullptr);

  QAction* exportAction() const { return export_; }
  QAction* closeTabAction() const { return closeTab_; }
  QLabel* noticeLabel() const { return notice_; }
  QPushButton* dismissNoticeButton() const { return dismissNotice_; }
  settings::SheetPresenter* sheets() const { return sheets_; }
  void setLeaveCheck(LeaveCheck check) { leaveCheck_ = std::move(check); }
  // Whether the unlocked screen shows a tab, for Close Tab; none: it never does.
  void setShownTabCheck(std::function<bool()> check);
  // Asks the check again (what the screen shows has changed).
  void refreshCloseTab();
  // Opens at the size and place the window had when it last closed, and keeps them in
  // `prefs` each time it closes from now on.
  void rememberPlacementIn(platform::Preferences& prefs);
  // Shows the window over the others with the keyboard, as it was before it was minimised
  // or buried: what a later start of the application asks for.
  void bringToFront();

 signals:
  // The File menu's Close Tab, enabled only while the vault is open and the check says a
  // tab is shown: that tab is to close.
  void closeTabRequested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void showPhase();
  void applyTheme();
  void updateActions();
  void showNotice();

  shell::AppModel& app_;
  shell::ThemeManager& theme_;
  UnlockedScreenFactory unlockedScreen_;
  platform::Preferences* placement_ = nullptr;
  shell::WindowChromeCoordinator chrome_;
  QAction* export_;
  QAction* closeTab_;
  QLabel* notice_;
  QPushButton* dismissNotice_;
  settings::SheetPresenter* sheets_;
  LeaveCheck leaveCheck_;
  std::function<bool()> shownTabCheck_;
  bool leaving_ = false;
};

}  // namespace corvanthel::app
