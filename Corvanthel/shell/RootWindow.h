#pragma once
// The main window: it shows the first-run screen, the lock screen or the unlocked
// vault according to the application model's phase, follows the theme, and carries
// the File menu's commands.

#include "Corvanthel/shell/WindowChrome.h"

#include <QMainWindow>

class QAction;

namespace shell {

class AppModel;
class ThemeManager;

class RootWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kMinimumWidth = 900;
  static constexpr int kMinimumHeight = 560;

  RootWindow(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

  QAction* exportAction() const { return export_; }
  QAction* closeTabAction() const { return closeTab_; }

 private:
  void showPhase();
  void applyTheme();
  void updateActions();

  AppModel& app_;
  ThemeManager& theme_;
  WindowChromeCoordinator chrome_;
  QAction* export_;
  QAction* closeTab_;
};

}  // namespace shell
