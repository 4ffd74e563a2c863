/*
 * Turns D-Bus signals from several sources into two Qt signals, lockRequested and unlocked. The
 * constructor subscribes on each bus separately, so a bus that is not connected costs only its own
 * sources. On the system bus the sleep signal is connected at once, while the session's Lock and
 * Unlock wait for its object path, which is either given or fetched from logind asynchronously. No
 * state is kept: two sources that report the same lock give two lockRequested, so receivers must
 * bear repeats.
 */
#include "platform/ScreenLockListener.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace corvanthel::platform {
namespace {

const QString kLogind = QStringLiteral("org.freedesktop.login1");
const QString kLogindPath = QStringLiteral("/org/freedesktop/login1");
const QString kLogindManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kLogindSession = QStringLiteral("org.freedesktop.login1.Session");

// Screensaver interfaces; each desktop emits ActiveChanged on its own object path, so
// the signals are matched by interface on any path.
const char* const kScreenSaverInterfaces[] = {
    "org.freedesktop.ScreenSaver",
    "org.gnome.ScreenSaver",
    "org.xfce.ScreenSaver",
};

}  // namespace

ScreenLockListener::ScreenLockListener(QObject* parent)
    : ScreenLockListener(QDBusConnection::sessionBus(), QDBusConnection::systemBus(),
                         std::nullopt, parent) {}

ScreenLockListener::ScreenLockListener(const QDBusConnection& session,
                                       const QDBusConnection& system,
                                       std::optional<QString> logindSession, QObject* parent)
    : QObject(parent) {
  listenOnSession(session);
  listenOnSystem(system, std::move(logindSession));
}

void ScreenLockListener::listenOnSession(QDBusConnection bus) {
  if (!bus.isConnected()) {
    return;
  }
  for (const char* interface : kScreenSaverInterfaces) {
    bus.connect(QString(), QString(), QString::fromLatin1(interface),
                QStringLiteral("ActiveChanged"), this, SLOT(onActiveChanged(bool)));
  }
}

void ScreenLockListener::listenOnSystem(QDBusConnection bus,
                                        std::optional<QString> logindSession) {
  if (!bus.isConnected()) {
    return;
  }
  // Only logind itself may tell this session to lock or the machine to sleep.
  bus.connect(kLogind, kLogindPath, kLogindManager, QStringLiteral("PrepareForSleep"), this,
              SLOT(onPrepareForSleep(bool)));
  if (logindSession) {
    listenToLogindSession(bus, *logindSession);
    return;
  }
  // A plain message: a QDBusInterface would first ask logind to describe itself, blocking.
  QDBusMessage call =
      QDBusMessage::createMethodCall(kLogind, kLogindPath, kLogindManager, QStringLiteral("GetSessionByPID"));
  call << static_cast<uint>(::getpid());
  // This object is both the watcher's parent and the context of the connection, so a listener
  // destroyed before logind answers takes the pending call with it and the lambda never runs on a
  // dead object.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, bus](QDBusPendingCallWatcher* call) {
            // The watcher is the sender of the signal being handled, so the event loop deletes it
            // afterwards.
            call->deleteLater();
            QDBusPendingReply<QDBusObjectPath> reply = *call;
            // On an error Lock and Unlock stay unconnected; the sleep signal and the screensavers
            // still report.
            if (!reply.isError()) {
              listenToLogindSession(bus, reply.value().path());
            }
          });
}

// Matching on the session's path keeps out the Lock and Unlock that logind emits for other
// sessions.
void ScreenLockListener::listenToLogindSession(QDBusConnection bus, const QString& path) {
  bus.connect(kLogind, path, kLogindSession, QStringLiteral("Lock"), this,
              SLOT(onSessionLock()));
  bus.connect(kLogind, path, kLogindSession, QStringLiteral("Unlock"), this,
              SLOT(onSessionUnlock()));
}

void ScreenLockListener::onActiveChanged(bool active) {
  if (active) {
    emit lockRequested();
  } else {
    emit unlocked();
  }
}

void ScreenLockListener::onSessionLock() { emit lockRequested(); }

void ScreenLockListener::onSessionUnlock() { emit unlocked(); }

// logind sends true before the sleep and false after waking. Waking is not reported as unlocked,
// since the screen may still be locked then.
void ScreenLockListener::onPrepareForSleep(bool sleeping) {
  if (sleeping) {
    emit lockRequested();
  }
}

}  // namespace corvanthel::platform
