#pragma once
// The Security pane: change the master password (with the current one, or - while
// fingerprint unlock is on - by a fingerprint), switch fingerprint unlock on or off,
// and reset the vault after the typed word "RESET". The key derivations run on a
// worker while the pane says so.

#include <QObject>
#include <QWidget>
#include <optional>
#include <vector>

#include "corvanthel/settings/FingerprintSwitch.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvanthel::shell {
class AppModel;
class FieldFrame;
class RevealableSecureField;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class SecuritySettingsModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMinimumLength = 8;
  static inline const QString kResetWord = QStringLiteral("RESET");

  struct Status {
    QString text;
    bool ok;
  };

  explicit SecuritySettingsModel(shell::AppModel& app, QObject* parent = nullptr);

  // The first rule a new password breaks; the mismatch is told before the length.
  static std::optional<QString> newPasswordProblem(const QString& newPassword,
                                                   const QString& confirm);
  static bool canReset(const QString& typed) { return typed == kResetWord; }

  bool canChange(const QString& oldPassword, const QString& newPassword) const;
  void changePassword(const QString& oldPassword, const QString& newPassword,
                      const QString& confirm);
  void changePasswordWithFingerprint(const QString& newPassword, const QString& confirm);
  // Resets only for the exact word; what could not be removed becomes the reset line.
  void reset(const QString& typed);

  bool fingerprintAvailable() const;
  bool fingerprintEnabled() const { return fingerprint_.isEnabled(); }
  FingerprintSwitch& fingerprint() { return fingerprint_; }
  bool changing() const { return changing_; }
  const std::optional<Status>& passwordStatus() const { return passwordStatus_; }
  const std::optional<Status>& resetStatus() const { return resetStatus_; }

 signals:
  void changed();
  // The password was changed: the pane empties its three fields.
  void passwordChanged();

 private:
  bool startChange(const QString& newPassword, const QString& confirm);
  void finishChange(Status status);

  shell::AppModel& app_;
  FingerprintSwitch fingerprint_;
  bool changing_ = false;
  std::optional<Status> passwordStatus_;
  std::optional<Status> resetStatus_;
};

class SecuritySettingsPane : public QWidget {
  Q_OBJECT

 public:
  SecuritySettingsPane(shell::AppModel& app, shell::ThemeManager& theme, QWidget* parent = nullptr);
  ~SecuritySettingsPane() override;

  SecuritySettingsModel& model() { return model_; }
  shell::RevealableSecureField* currentField() const { return old_; }
  shell::RevealableSecureField* newField() const { return new_; }
  shell::RevealableSecureField* confirmField() const { return confirm_; }
  QLabel* passwordStatusLabel() const { return passwordStatus_; }
  QPushButton* changeButton() const { return change_; }
  QPushButton* fingerprintChangeButton() const { return changeByFingerprint_; }
  QLabel* unavailableNote() const { return unavailable_; }
  QLabel* enabledLabel() const { return enabled_; }
  QPushButton* removeFingerprintButton() const { return remove_; }
  shell::RevealableSecureField* enrollField() const { return enroll_; }
  QLabel* fingerprintStatusLabel() const { return touchStatus_; }
  QPushButton* enableFingerprintButton() const { return enable_; }
  QLineEdit* resetField() const { return resetConfirm_; }
  QPushButton* resetButton() const { return reset_; }
  QLabel* resetStatusLabel() const { return resetStatus_; }

 private:
  void refresh();
  void applyTheme();

  SecuritySettingsModel model_;
  shell::ThemeManager& theme_;
  shell::RevealableSecureField* old_;
  shell::RevealableSecureField* new_;
  shell::RevealableSecureField* confirm_;
  QLabel* passwordStatus_;
  QLabel* passwordProgress_;
  QPushButton* change_;
  QPushButton* changeByFingerprint_;
  QLabel* forgotNote_;
  QLabel* unavailable_;
  QLabel* enabled_;
  QPushButton* remove_;
  shell::RevealableSecureField* enroll_;
  QLabel* touchStatus_;
  QLabel* touchProgress_;
  QPushButton* enable_;
  QLabel* resetNote_;
  QLineEdit* resetConfirm_;
  QPushButton* reset_;
  QLabel* resetStatus_;
  std::vector<shell::FieldFrame*> frames_;
};

}  // namespace corvanthel::settings
