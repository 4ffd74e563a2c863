/*
 * Shows one of two forms, chosen by whether fingerprint unlock is stored as enabled, and passes
 * button presses to switch_. Both forms and all four buttons are built once; refresh then shows
 * the set that fits the current state. Typing in the password field and each changed signal from
 * switch_ lead back to refresh, so the widgets hold no state of their own besides the typed
 * password. A successful switch accepts the dialog, while a failure leaves it open with the status
 * line filled.
 */
#include "corvanthel/settings/FingerprintSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::settings {

FingerprintSheet::FingerprintSheet(shell::AppModel& app, shell::ThemeManager& theme,
                                   QWidget* parent)
    : Sheet(shell::linuxWords(tr("Touch ID")), kWidth, theme, parent), switch_(app) {
  enabledForm_ = new QWidget(this);
  auto* on = new QVBoxLayout(enabledForm_);
  on->setContentsMargins(0, 0, 0, 0);
  on->setSpacing(14);
  enabledLabel_ = shell::styledLabel(
      QStringLiteral("✔ ") + shell::linuxWords(tr("Touch ID unlock is enabled.")),
      shell::TextStyle::callout, enabledForm_);
  enabledNote_ = plainLine(shell::linuxWords(tr("Your master key is stored behind Touch ID on "
                                                "this Mac. You can still unlock with the "
                                                "master password.")),
                           contentWidth(), enabledForm_);
  on->addWidget(enabledLabel_);
  on->addWidget(enabledNote_);
  body()->addWidget(enabledForm_);

  enrolForm_ = new QWidget(this);
  auto* off = new QVBoxLayout(enrolForm_);
  off->setContentsMargins(0, 0, 0, 0);
  off->setSpacing(14);
  enrolNote_ = plainLine(
      shell::linuxWords(tr("Enter your master password to enable unlocking with Touch ID.")),
      contentWidth(), enrolForm_);
  off->addWidget(enrolNote_);
  auto* field = new QVBoxLayout;
  field->setSpacing(4);
  caption_ = shell::styledLabel(tr("Master password"), shell::TextStyle::caption, enrolForm_);
  // The field's action reads the password when it runs, not when it is created, so using password_
  // inside its own initialiser is fine. It takes the same path as the Enable button, and switch_
  // itself turns away an empty password or a second request.
  password_ = new shell::RevealableSecureField(
      tr("Master password"), theme, [this] { switch_.enable(password_->text()); }, enrolForm_);
  frame_ = new shell::FieldFrame(password_, enrolForm_);
  frame_->layout()->setContentsMargins(8, 8, 8, 8);
  field->addWidget(caption_);
  field->addWidget(frame_);
  off->addLayout(field);
  body()->addWidget(enrolForm_);

  status_ = plainLine(QString(), contentWidth(), this);
  progress_ = plainLine(QString(), contentWidth(), this);
  body()->addWidget(status_);
  body()->addWidget(progress_);
  // One row for both forms; each shows its own pair.
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  done_ = sheetButton(tr("Done"), this);
  disable_ = sheetButton(shell::linuxWords(tr("Disable Touch ID")), this);
  cancel_ = sheetButton(tr("Cancel"), this);
  enable_ = sheetButton(tr("Enable"), this);
  for (QPushButton* button : {done_, disable_, cancel_, enable_}) {
    buttons->addWidget(button);
  }
  footer()->addLayout(buttons);

  // Done and Cancel both reject, because neither of them changes anything; accept is kept for a
  // completed switch.
  connect(done_, &QPushButton::clicked, this, &QDialog::reject);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(disable_, &QPushButton::clicked, &switch_, &FingerprintSwitch::disable);
  connect(enable_, &QPushButton::clicked, this, [this] { switch_.enable(password_->text()); });
  // Each edit has to re-run refresh, since whether Enable can be pressed depends on the field
  // being non-empty.
  connect(password_, &shell::RevealableSecureField::textChanged, this, &FingerprintSheet::refresh);
  connect(&switch_, &FingerprintSwitch::changed, this, &FingerprintSheet::refresh);
  connect(&switch_, &FingerprintSwitch::enabled, this, &QDialog::accept);
  connect(&switch_, &FingerprintSwitch::disabled, this, &QDialog::accept);
  // Has to come last: it styles every widget and ends in refresh, which reads the pointers
  // assigned above.
  applyTheme();
}

bool FingerprintSheet::showsEnabledForm() const { return switch_.isEnabled(); }

void FingerprintSheet::refresh() {
  // Read once so that both forms and both button pairs follow the same answer within one pass.
  const bool on = showsEnabledForm();
  enabledForm_->setVisible(on);
  enrolForm_->setVisible(!on);
  done_->setVisible(on);
  disable_->setVisible(on);
  cancel_->setVisible(!on);
  enable_->setVisible(!on);
  // Return switches fingerprint unlock on, never off.
  enable_->setDefault(!on);
  // Enable needs a password and no running switch; Disable needs only the latter. Both stay off
  // while one runs, whichever form is visible.
  enable_->setEnabled(!password_->text().isEmpty() && !switch_.working());
  disable_->setEnabled(!switch_.working());
  status_->setText(switch_.status());
  status_->setVisible(!switch_.status().isEmpty());
  // The wording follows the form on show: a switch running from the enabled form is a removal, one
  // from the other form a password check. The text is set even when idle, as the next line hides
  // it.
  progress_->setText(on ? tr("Removing the key from the keyring…")
                        : tr("Checking the master password…"));
  progress_->setVisible(switch_.working());
  // Hidden and shown rows change the height needed, so the fit comes after all visibility and text
  // updates.
  fitHeight();
}

void FingerprintSheet::applyTheme() {
  Sheet::applyTheme();
  const shell::Palette& p = theme().palette();
  shell::setTextColor(enabledLabel_, p.connected);
  shell::setTextColor(enabledNote_, p.textMuted);
  shell::setTextColor(enrolNote_, p.textMuted);
  shell::setTextColor(caption_, p.textMuted);
  frame_->setColors(p.fieldBackground, p.borderSubtle);
  shell::setTextColor(status_, p.dangerText);
  shell::setTextColor(progress_, p.textMuted);
  shell::styleButton(done_, p, false);
  // Works on a copy of the palette, so the danger colour reaches only the Disable button's label
  // and not the shared theme.
  shell::Palette danger = p;
  danger.textPrimary = p.dangerText;
  shell::styleButton(disable_, danger, false);
  shell::styleButton(cancel_, p, false);
  shell::styleButton(enable_, p, true);
  refresh();
}

}  // namespace corvanthel::settings
