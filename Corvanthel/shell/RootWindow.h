#pragma once
// The main window: it shows the first-run screen, the lock screen or the unlocked
// vault according to the application model's phase, follows the theme, and carries
// the File menu's commands. A notice of the model (a failed backup, a keyring item a
// reset left behind) shows in a bar along the bottom, on every screen, until dismissed.

#include "Corvanthel/shell/WindowChrome.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QPushButton;

namespace shell {

class AppModel;
class SheetPresenter;
class ThemeManager;

class RootWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 900;
  static constexpr int kMinimumHeight = 560;

  RootWindow(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

  QAction* exportAction() const { return export_; }
  QAction* closeTabAction() const { return closeTab_; }
  QLabel* noticeLabel() const { return notice_; }
  QPushButton* dismissNoticeButton() const { return dismissNotice_; }
  SheetPresenter* sheets() const { return sheets_; }

 private:
  void showPhase();
  void applyTheme();
  void updateActions();
  void showNotice();

  AppModel& app_;
  ThemeManager& theme_;
  WindowChromeCoordinator chrome_;
  QAction* export_;
  QAction* closeTab_;
  QLabel* notice_;
  QPushButton* dismissNotice_;
  SheetPresenter* sheets_;
};

}  // namespace shell
