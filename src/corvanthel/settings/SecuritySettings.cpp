/*
 * Lets the user change the master password, turn fingerprint unlock on or off and reset the vault,
 * with the rules in a model and the widgets in a pane. A click passes the field texts to the
 * model, which checks them and hands the work to AppModel or FingerprintSwitch. When the model
 * emits changed(), refresh() sets the labels and buttons anew from the model and the fields. A
 * password change runs as startChange(), the AppModel call, then finishChange(), with changing_
 * true in between.
 */
#include "corvanthel/settings/SecuritySettings.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/settings/SettingsForm.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/PasswordStrength.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::settings {

SecuritySettingsModel::SecuritySettingsModel(shell::AppModel& app, QObject* parent)
    : QObject(parent),
      app_(app),
      fingerprint_(app) {
  // Passing the switch's signal on lets the pane follow one changed() for passwords, fingerprint
  // and reset alike.
  connect(&fingerprint_, &FingerprintSwitch::changed, this, &SecuritySettingsModel::changed);
}

// The order decides which text is shown: "abc" with "abd" is told as a mismatch although both are
// too short too, while "abc" typed twice gets the length text.
std::optional<QString> SecuritySettingsModel::newPasswordProblem(const QString& newPassword,
                                                                 const QString& confirm) {
  if (!shell::sameText(newPassword, confirm)) {
    return tr("New passwords don't match.");
  }
  if (shell::characterCount(newPassword) < kMinimumLength) {
    // The 8 is written out in the text, so it has to change together with kMinimumLength.
    return tr("Use at least 8 characters.");
  }
  return std::nullopt;
}

bool SecuritySettingsModel::fingerprintAvailable() const { return app_.canUseBiometrics(); }

// Looks only at whether the two passwords are filled in and nothing is running; whether the new
// one is acceptable is told by startChange() after the click.
bool SecuritySettingsModel::canChange(const QString& oldPassword,
                                      const QString& newPassword) const {
  return !oldPassword.isEmpty() && !newPassword.isEmpty() && !changing_ && !app_.isResetting();
}

// True means changing_ is now set and the caller owes a finishChange(), or the pane stays busy.
// False starts nothing: either a change is already running, whose state is left untouched, or the
// new password broke a rule, which becomes the status line.
bool SecuritySettingsModel::startChange(const QString& newPassword, const QString& confirm) {
  if (changing_) {
    return false;
  }
  passwordStatus_.reset();
  if (auto problem = newPasswordProblem(newPassword, confirm)) {
    passwordStatus_ = Status{*problem, false};
    emit changed();
    return false;
  }
  changing_ = true;
  emit changed();
  return true;
}

void SecuritySettingsModel::finishChange(Status status) {
  changing_ = false;
  const bool ok = status.ok;
  passwordStatus_ = std::move(status);
  emit changed();
  // changing_ is already false and the status stored when this goes out, so the refreshes caused
  // by emptying the fields show the finished state.
  if (ok) {
    emit passwordChanged();
  }
}

void SecuritySettingsModel::changePassword(const QString& oldPassword, const QString& newPassword,
                                           const QString& confirm) {
  // startChange() has to come last: it sets changing_, and a refusal after it would leave that set
  // with no answer to clear it.
  if (!canChange(oldPassword, newPassword) || !startChange(newPassword, confirm)) {
    return;
  }
  // The model can be destroyed before the answer comes; the QPointer is then null and the answer
  // is dropped.
  QPointer<SecuritySettingsModel> self(this);
  app_.changeMasterPassword(oldPassword, newPassword, [self](std::optional<QString> problem) {
    if (!self) {
      return;
    }
    self->finishChange(problem ? Status{*problem, false} : Status{tr("Password changed."), true});
  });
}

void SecuritySettingsModel::changePasswordWithFingerprint(const QString& newPassword,
                                                          const QString& confirm) {
  // The fingerprint stands in for the current password, so only the new one has to be filled in.
  if (newPassword.isEmpty() || !startChange(newPassword, confirm)) {
    return;
  }
  QPointer<SecuritySettingsModel> self(this);
  app_.changeMasterPasswordWithBiometrics(newPassword, [self](std::optional<QString> problem) {
    if (!self) {
      return;
    }
    self->finishChange(problem ? Status{*problem, false} : Status{tr("Password changed."), true});
  });
}

void SecuritySettingsModel::reset(const QString& typed) {
  if (!canReset(typed)) {
    return;
  }
  // A line left by an earlier reset goes at once, before the new one runs.
  resetStatus_.reset();
  emit changed();
  QPointer<SecuritySettingsModel> self(this);
  app_.resetVault([self](std::optional<QString> problem) {
    // No problem means nothing to report, so a clean reset leaves the line hidden; a problem here
    // is a file left behind, not a vault that was kept.
    if (!self || !problem) {
      return;
    }
    self->resetStatus_ =
        Status{tr("The vault was reset, but a file could not be removed: %1").arg(*problem), false};
    emit self->changed();
  });
}

SecuritySettingsPane::SecuritySettingsPane(shell::AppModel& app, shell::ThemeManager& theme,
                                           QWidget* parent)
    : QWidget(parent), model_(app), theme_(theme) {
  QVBoxLayout* pane = scrollingPane(this);

  QGroupBox* password = settingsSection(tr("Master password"), pane, this);
  old_ = new shell::RevealableSecureField(tr("Current password"), theme, nullptr, password);
  new_ = new shell::RevealableSecureField(tr("New password"), theme, nullptr, password);
  confirm_ = new shell::RevealableSecureField(tr("Confirm new password"), theme, nullptr, password);
  // Each field on its own rounded field background, as on the other screens.
  const auto framed = [this](shell::RevealableSecureField* field, QWidget* section) {
    auto* frame = new shell::FieldFrame(field, section);
    frame->layout()->setContentsMargins(8, 6, 8, 6);
    // Kept so that applyTheme() can recolor the frames when the theme changes.
    frames_.push_back(frame);
    return frame;
  };
  for (shell::RevealableSecureField* field : {old_, new_, confirm_}) {
    sectionRows(password)->addWidget(framed(field, password));
  }
  passwordStatus_ = settingsNote(QString(), password);
  passwordProgress_ = settingsNote(tr("Changing the password…"), password);
  sectionRows(password)->addWidget(passwordStatus_);
  sectionRows(password)->addWidget(passwordProgress_);
  auto* passwordButtons = new QHBoxLayout;
  change_ = new QPushButton(tr("Change Password"), password);
  changeByFingerprint_ =
      new QPushButton(shell::linuxWords(tr("Authorize with Touch ID")), password);
  passwordButtons->addWidget(change_);
  passwordButtons->addWidget(changeByFingerprint_);
  passwordButtons->addStretch(1);
  sectionRows(password)->addLayout(passwordButtons);
  forgotNote_ = settingsNote(
      shell::linuxWords(
          tr("Forgot your current password? Enter a new one above and authorize with Touch ID.")),
      password);
  sectionRows(password)->addWidget(forgotNote_);

  QGroupBox* fingerprint = settingsSection(shell::linuxWords(tr("Touch ID")), pane, this);
  unavailable_ =
      settingsNote(shell::linuxWords(tr("Touch ID isn't available on this Mac.")), fingerprint);
  enabled_ = settingsNote(
      QStringLiteral("✔ ") + shell::linuxWords(tr("Touch ID unlock is enabled.")), fingerprint);
  remove_ = new QPushButton(shell::linuxWords(tr("Remove Touch ID")), fingerprint);
  enroll_ = new shell::RevealableSecureField(tr("Master password"), theme, nullptr, fingerprint);
  touchStatus_ = settingsNote(QString(), fingerprint);
  touchProgress_ = settingsNote(QString(), fingerprint);
  enable_ = new QPushButton(shell::linuxWords(tr("Enable Touch ID")), fingerprint);
  sectionRows(fingerprint)->addWidget(unavailable_);
  sectionRows(fingerprint)->addWidget(enabled_);
  sectionRows(fingerprint)->addWidget(remove_, 0, Qt::AlignLeft);
  // refresh() hides the parent widget of enroll_, so this field needs a frame of its own; placed
  // straight in the section, it would take the whole group with it.
  QWidget* enrollFrame = framed(enroll_, fingerprint);
  sectionRows(fingerprint)->addWidget(enrollFrame);
  sectionRows(fingerprint)->addWidget(touchStatus_);
  sectionRows(fingerprint)->addWidget(touchProgress_);
  sectionRows(fingerprint)->addWidget(enable_, 0, Qt::AlignLeft);

  QGroupBox* danger = settingsSection(tr("Danger zone"), pane, this);
  resetNote_ = settingsNote(
      shell::linuxWords(tr("Resetting erases this vault (hosts, keys, known hosts) from this Mac. "
                           "Auto-backups are kept so you can restore. This can't be undone.")),
      danger);
  resetConfirm_ = new QLineEdit(danger);
  resetConfirm_->setPlaceholderText(tr("Type RESET to confirm"));
  reset_ = new QPushButton(tr("Reset Vault…"), danger);
  resetStatus_ = settingsNote(QString(), danger);
  sectionRows(danger)->addWidget(resetNote_);
  sectionRows(danger)->addWidget(resetConfirm_);
  sectionRows(danger)->addWidget(reset_, 0, Qt::AlignLeft);
  sectionRows(danger)->addWidget(resetStatus_);
  pane->addStretch(1);

  // The window is no dialog, so Return presses none of these; they are never defaults.
  for (QPushButton* button : {change_, changeByFingerprint_, remove_, enable_, reset_}) {
    button->setAutoDefault(false);
  }
  connect(change_, &QPushButton::clicked, this,
          [this] { model_.changePassword(old_->text(), new_->text(), confirm_->text()); });
  connect(changeByFingerprint_, &QPushButton::clicked, this,
          [this] { model_.changePasswordWithFingerprint(new_->text(), confirm_->text()); });
  connect(remove_, &QPushButton::clicked, &model_.fingerprint(), &FingerprintSwitch::disable);
  connect(enable_, &QPushButton::clicked, this,
          [this] { model_.fingerprint().enable(enroll_->text()); });
  // The master password typed for enrolling is not left in the field once enabling worked; after a
  // failure it stays for another try.
  connect(&model_.fingerprint(), &FingerprintSwitch::enabled, enroll_,
          &shell::RevealableSecureField::clear);
  connect(reset_, &QPushButton::clicked, this, [this] { model_.reset(resetConfirm_->text()); });
  connect(&model_, &SecuritySettingsModel::passwordChanged, this, [this] {
    old_->clear();
    new_->clear();
    confirm_->clear();
  });
  // confirm_ is left out because no button depends on it: a mismatch is told only after the click.
  for (shell::RevealableSecureField* field : {old_, new_, enroll_}) {
    connect(field, &shell::RevealableSecureField::textChanged, this,
            &SecuritySettingsPane::refresh);
  }
  connect(resetConfirm_, &QLineEdit::textChanged, this, &SecuritySettingsPane::refresh);
  connect(&model_, &SecuritySettingsModel::changed, this, &SecuritySettingsPane::refresh);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &SecuritySettingsPane::applyTheme);
  // Comes after the widgets and connections because it ends in refresh(), which reads the fields
  // and gives the labels and buttons their first state.
  applyTheme();
}

SecuritySettingsPane::~SecuritySettingsPane() = default;

// Works out the whole pane from the current state and keeps none of its own, so it can run after
// any change, in any order.
void SecuritySettingsPane::refresh() {
  const bool enabled = model_.fingerprintEnabled();
  const auto& status = model_.passwordStatus();
  passwordStatus_->setVisible(status.has_value());
  if (status) {
    passwordStatus_->setText(status->text);
    // Colored here and not in applyTheme(), since green or red depends on the result.
    shell::setTextColor(passwordStatus_, status->ok ? kStandardGreen : kStandardRed);
  }
  passwordProgress_->setVisible(model_.changing());
  change_->setEnabled(model_.canChange(old_->text(), new_->text()));
  changeByFingerprint_->setVisible(enabled);
  changeByFingerprint_->setEnabled(!new_->text().isEmpty() && !model_.changing());
  forgotNote_->setVisible(enabled);

  const bool available = model_.fingerprintAvailable();
  FingerprintSwitch& fingerprint = model_.fingerprint();
  unavailable_->setVisible(!available);
  enabled_->setVisible(available && enabled);
  remove_->setVisible(available && enabled);
  remove_->setEnabled(!fingerprint.working());
  // The section has three faces: not available shows only the note, available and enabled shows
  // the label with Remove, available but not enabled shows the password field with Enable.
  const bool enrolForm = available && !enabled;
  enroll_->parentWidget()->setVisible(enrolForm);
  enable_->setVisible(enrolForm);
  enable_->setEnabled(!enroll_->text().isEmpty() && !fingerprint.working());
  touchStatus_->setText(fingerprint.status());
  touchStatus_->setVisible(available && !fingerprint.status().isEmpty());
  // The enabled state tells which work is running, since Remove is offered only while enabled and
  // Enable only while not.
  touchProgress_->setText(enabled ? tr("Removing the key from the keyring…")
                                  : tr("Checking the master password…"));
  touchProgress_->setVisible(available && fingerprint.working());

  reset_->setEnabled(SecuritySettingsModel::canReset(resetConfirm_->text()));
  const auto& reset = model_.resetStatus();
  resetStatus_->setVisible(reset.has_value());
  if (reset) {
    resetStatus_->setText(reset->text);
  }
}

void SecuritySettingsPane::applyTheme() {
  const shell::Palette& p = theme_.palette();
  for (QLabel* note : {passwordProgress_, forgotNote_, unavailable_, touchProgress_, resetNote_}) {
    colorNote(note, p);
  }
  shell::setTextColor(enabled_, kStandardGreen);
  shell::setTextColor(touchStatus_, kStandardRed);
  shell::setTextColor(resetStatus_, kStandardRed);
  setEnabledTextColor(remove_, kStandardRed);
  setEnabledTextColor(reset_, kStandardRed);
  for (shell::FieldFrame* frame : frames_) {
    frame->setColors(p.fieldBackground, p.borderStrong);
  }
  // Last, so that the labels and buttons are brought up to date along with the new colors.
  refresh();
}

}  // namespace corvanthel::settings
