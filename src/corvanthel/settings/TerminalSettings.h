#pragma once
// The Terminal pane: the scrollback length of the terminals (announced to the open
// ones) and whether the copy-mode hint may appear (read by a terminal each time).

#include <QObject>
#include <QWidget>

class QCheckBox;
class QLabel;
class QSpinBox;

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::shell {
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class TerminalSettingsModel : public QObject {
  Q_OBJECT

 public:
  // The stepper's range: 0 may be stored, and a terminal then reads the default of 1000
  // lines, as it does for any count below 1.
  static constexpr int kMinimumLines = 0;
  static constexpr int kMaximumLines = 50000;
  static constexpr int kStep = 500;

  // Seeded from the store once.
  explicit TerminalSettingsModel(platform::Preferences& prefs, QObject* parent = nullptr);

  long long scrollback() const { return scrollback_; }
  bool hintOn() const { return hintOn_; }
  // Store, then announce.
  void setScrollback(long long lines);
  // Stored as its inverse; nothing is announced.
  void setHintOn(bool on);

 signals:
  void changed();

 private:
  platform::Preferences& prefs_;
  long long scrollback_;
  bool hintOn_;
};

class TerminalSettingsPane : public QWidget {
  Q_OBJECT

 public:
  TerminalSettingsPane(shell::ThemeManager& theme, platform::Preferences& prefs,
                       QWidget* parent = nullptr);

  TerminalSettingsModel& model() { return model_; }
  QSpinBox* linesStepper() const { return lines_; }
  QCheckBox* hintToggle() const { return hint_; }

 private:
  void applyTheme();

  TerminalSettingsModel model_;
  shell::ThemeManager& theme_;
  QSpinBox* lines_;
  QCheckBox* hint_;
  QLabel* linesNote_;
  QLabel* hintNote_;
};

}  // namespace corvanthel::settings
