#pragma once
// Switching fingerprint unlock on (the master password opens the key slot, and the
// master key goes into the keyring) or off (the keyring's copy is removed first; only
// then is the preference cleared). Shared by the fingerprint sheet and the Security
// pane; one switch at a time, and the last failure as one line of text.

#include <QObject>
#include <QString>

namespace corvanthel::shell {
class AppModel;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class FingerprintSwitch : public QObject {
  Q_OBJECT

 public:
  explicit FingerprintSwitch(shell::AppModel& app, QObject* parent = nullptr);

  // The stored preference, read afresh.
  bool isEnabled() const;
  bool working() const { return working_; }
  QString status() const { return status_; }

  // Ignored for an empty password and while a switch runs.
  void enable(const QString& password);
  void disable();

 signals:
  void changed();
  void enabled();
  void disabled();

 private:
  void finish(const QString& status);

  shell::AppModel& app_;
  bool working_ = false;
  QString status_;
};

}  // namespace corvanthel::settings
