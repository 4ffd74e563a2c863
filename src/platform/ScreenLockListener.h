#pragma once
// Listens on D-Bus for the desktop's screen lock and screensaver: ActiveChanged of
// org.freedesktop.ScreenSaver, org.gnome.ScreenSaver and org.xfce.ScreenSaver on the
// session bus, and logind's Lock/Unlock of this login session and PrepareForSleep on
// the system bus.

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

namespace corvanthel::platform {

class ScreenLockListener : public QObject {
  Q_OBJECT

 public:
  // Listens on the user's session bus and the system bus.
  explicit ScreenLockListener(QObject* parent = nullptr);
  // Listens on the given buses; `logindSession` is the object path of this login
  // session, or nothing to ask logind for it.
  ScreenLockListener(const QDBusConnection& session, const QDBusConnection& system,
                     std::optional<QString> logindSession, QObject* parent = nullptr);

 signals:
  // The screen locked, the screensaver started or the computer is about to sleep.
  void lockRequested();
  // The screen unlocked or the screensaver stopped.
  void unlocked();

 private slots:
  void onActiveChanged(bool active);
  void onSessionLock();
  void onSessionUnlock();
  void onPrepareForSleep(bool sleeping);

 private:
  void listenOnSession(QDBusConnection bus);
  void listenOnSystem(QDBusConnection bus, std::optional<QString> logindSession);
  void listenToLogindSession(QDBusConnection bus, const QString& path);
};

}  // namespace corvanthel::platform
