#pragma once
// The fingerprint sheet: with fingerprint unlock off, the master password switches it
// on; with it on, "Disable fingerprint" switches it off. The sheet closes after each
// change it makes and stays open, saying why, after a failure.

#include "corvanthel/settings/FingerprintSwitch.h"
#include "corvanthel/settings/Sheet.h"

class QLabel;
class QPushButton;

namespace corvanthel::settings {

class FingerprintSheet : public Sheet {
  Q_OBJECT

 public:
  static constexpr int kWidth = 400;

  FingerprintSheet(shell::AppModel& app, shell::ThemeManager& theme, QWidget* parent = nullptr);

  FingerprintSwitch& model() { return switch_; }
  bool showsEnabledForm() const;
  QLabel* enabledLabel() const { return enabledLabel_; }
  QLabel* enabledNote() const { return enabledNote_; }
  shell::RevealableSecureField* passwordField() const { return password_; }
  QLabel* statusLabel() const { return status_; }
  QPushButton* enableButton() const { return enable_; }
  QPushButton* disableButton() const { return disable_; }
  QPushButton* doneButton() const { return done_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void applyTheme() override;

 private:
  void refresh();

  FingerprintSwitch switch_;
  QWidget* enabledForm_;
  QLabel* enabledLabel_;
  QLabel* enabledNote_;
  QPushButton* done_;
  QPushButton* disable_;
  QWidget* enrolForm_;
  QLabel* enrolNote_;
  QLabel* caption_;
  shell::FieldFrame* frame_;
  shell::RevealableSecureField* password_;
  QPushButton* cancel_;
  QPushButton* enable_;
  QLabel* status_;
  QLabel* progress_;
};

}  // namespace corvanthel::settings
