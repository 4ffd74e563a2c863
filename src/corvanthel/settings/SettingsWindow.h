#pragma once
// The Settings window: a window of fixed size with the General, Appearance, Terminal
// and Security tabs, coloured by the current theme and following its changes. It works
// the same in every phase of the application model, and closes on Escape and Ctrl+W.

#include <QWidget>

#include "corvanthel/settings/GeneralSettings.h"

class QTabWidget;

namespace corvanthel::shell {
class AppModel;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class AppearanceSettingsPane;
class SecuritySettingsPane;
class TerminalSettingsPane;

class SettingsWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 500;
  static constexpr int kHeight = 580;

  SettingsWindow(shell::AppModel& app, shell::ThemeManager& theme,
                 GeneralSettingsModel::Reveal reveal, QWidget* parent = nullptr);

  // Opens the folder in the desktop's file manager.
  static void revealFolder(const QString& folder);

  QTabWidget* tabs() const { return tabs_; }
  GeneralSettingsPane* generalPane() const { return general_; }
  AppearanceSettingsPane* appearancePane() const { return appearance_; }
  TerminalSettingsPane* terminalPane() const { return terminal_; }
  SecuritySettingsPane* securityPane() const { return security_; }

 private:
  void applyTheme();
  void closeFromKeyboard();

  shell::ThemeManager& theme_;
  QTabWidget* tabs_;
  GeneralSettingsPane* general_;
  AppearanceSettingsPane* appearance_;
  TerminalSettingsPane* terminal_;
  SecuritySettingsPane* security_;
};

}  // namespace corvanthel::settings
