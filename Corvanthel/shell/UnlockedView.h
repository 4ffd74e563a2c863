#pragma once
// What the window shows while the vault is open, until the main window takes this
// place: the vault's state, the time left before the idle lock and a Lock command.

#include <QWidget>

class QLabel;
class QPushButton;

namespace shell {

class AppModel;
class ThemeManager;

class UnlockedView : public QWidget {
  Q_OBJECT

 public:
  UnlockedView(AppModel& app, ThemeManager& theme, QWidget* parent = nullptr);

  QPushButton* lockButton() const { return lock_; }
  QLabel* stateLabel() const { return state_; }
  QLabel* countdownLabel() const { return countdown_; }

 private:
  void refresh();
  void applyTheme();

  AppModel& app_;
  ThemeManager& theme_;
  QLabel* symbol_;
  QLabel* state_;
  QLabel* folder_;
  QLabel* countdown_;
  QPushButton* lock_;
};

// "Locks in 14 min" / "Locks in 42 s" / "" when the idle lock is off.
QString countdownText(std::optional<int> seconds);

}  // namespace shell
