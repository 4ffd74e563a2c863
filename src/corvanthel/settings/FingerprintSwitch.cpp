/*
 * Turns requests to switch fingerprint unlock on or off into asynchronous calls on the application
 * model, and their outcomes into signals. Both directions share working_, so a request made while
 * another runs is dropped. Each outcome passes through finish, which settles the state and emits
 * changed; a success then adds enabled or disabled.
 */
#include "corvanthel/settings/FingerprintSwitch.h"

#include <QPointer>

#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/LinuxWords.h"

namespace corvanthel::settings {

FingerprintSwitch::FingerprintSwitch(shell::AppModel& app, QObject* parent)
    : QObject(parent), app_(app) {
  // Changes in the application model are passed on as this object's own, because isEnabled reads
  // its preferences and may now answer differently.
  connect(&app_, &shell::AppModel::changed, this, &FingerprintSwitch::changed);
}

bool FingerprintSwitch::isEnabled() const {
  return shell::biometricUnlockEnabled(app_.preferences());
}

// Both fields are set before the signal, so a listener that reads them sees the final outcome.
void FingerprintSwitch::finish(const QString& status) {
  working_ = false;
  status_ = status;
  emit changed();
}

void FingerprintSwitch::enable(const QString& password) {
  if (password.isEmpty() || working_) {
    return;
  }
  // Set before the call below, so that an answer arriving at once is not overwritten by a late
  // "working".
  working_ = true;
  status_.clear();
  emit changed();
  // The answer may come after this object is gone; the guarded pointer then reads as null and the
  // result is dropped.
  QPointer<FingerprintSwitch> self(this);
  app_.enrollBiometrics(password, [self](shell::AppModel::EnrollResult result) {
    if (!self) {
      return;
    }
    switch (result.kind) {
      case shell::AppModel::EnrollResult::Kind::enabled:
        self->finish(QString());
        emit self->enabled();
        break;
      case shell::AppModel::EnrollResult::Kind::wrongPassword:
        self->finish(tr("Incorrect master password."));
        break;
      case shell::AppModel::EnrollResult::Kind::failed:
        self->finish(shell::linuxWords(tr("Couldn't enable Touch ID (")) + result.message +
                     QStringLiteral(")."));
        break;
    }
  });
}

void FingerprintSwitch::disable() {
  if (working_) {
    return;
  }
  working_ = true;
  status_.clear();
  emit changed();
  QPointer<FingerprintSwitch> self(this);
  app_.disableBiometrics([self](std::optional<QString> problem) {
    if (!self) {
      return;
    }
    if (problem) {
      // The copy is still in the keyring: saying "off" now would be untrue.
      self->finish(tr("Couldn't remove the master key from the keyring (%1). Fingerprint unlock "
                      "stays on.")
                       .arg(*problem));
      return;
    }
    self->finish(QString());
    emit self->disabled();
  });
}

}  // namespace corvanthel::settings
