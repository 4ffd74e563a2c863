#pragma once
// The General pane: the auto-lock of the running process (on or off, 1 to 60 minutes)
// and the daily backup switch, with a button that shows the backups folder. The model
// is seeded from the application model each time the pane is shown.

#include <QObject>
#include <QWidget>
#include <filesystem>
#include <functional>

class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

namespace corvanthel::shell {
class AppModel;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

// Opens a folder in the desktop's file manager.
using Reveal = std::function<void(const QString& folder)>;

// Creates the support folder's "backups" (a failure is not fatal) and shows it: the
// Settings window's button and the window's toolbar item both do this.
void showBackupsFolder(const std::filesystem::path& supportDirectory, const Reveal& reveal);

class GeneralSettingsModel : public QObject {
  Q_OBJECT

 public:
  using Reveal = settings::Reveal;

  GeneralSettingsModel(shell::AppModel& app, Reveal reveal, QObject* parent = nullptr);

  bool autoLockOn() const { return autoLockOn_; }
  double minutes() const { return minutes_; }
  // Takes the application model's interval: off for none, else its minutes. A value
  // that changes runs its change action, as if the user had made it.
  void seed();
  // Each counts as activity: the idle countdown starts again.
  void setAutoLockOn(bool on);
  void setMinutes(double minutes);

  bool autoBackupEnabled() const;
  void setAutoBackupEnabled(bool enabled);
  void showBackups();

 signals:
  void changed();

 private:
  shell::AppModel& app_;
  Reveal reveal_;
  bool autoLockOn_ = true;
  double minutes_ = 15;
};

class GeneralSettingsPane : public QWidget {
  Q_OBJECT

 public:
  GeneralSettingsPane(shell::AppModel& app, shell::ThemeManager& theme,
                      GeneralSettingsModel::Reveal reveal, QWidget* parent = nullptr);

  GeneralSettingsModel& model() { return model_; }
  QCheckBox* autoLockToggle() const { return autoLock_; }
  QSlider* minutesSlider() const { return slider_; }
  QLabel* minutesLabel() const { return minutesText_; }
  QCheckBox* backupToggle() const { return backup_; }
  QPushButton* showBackupsButton() const { return showBackups_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void applyTheme();

  GeneralSettingsModel model_;
  shell::ThemeManager& theme_;
  QCheckBox* autoLock_;
  QWidget* minutesRow_;
  QSlider* slider_;
  QLabel* minutesText_;
  QCheckBox* backup_;
  QLabel* backupNote_;
  QPushButton* showBackups_;
};

}  // namespace corvanthel::settings
