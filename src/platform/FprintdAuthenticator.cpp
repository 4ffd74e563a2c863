/*
 * Talks to the fingerprint service over D-Bus with asynchronous method calls. A background
 * question keeps the path of a reader that has an enrolled finger, and both the availability check
 * and the start of a prompt use that kept path instead of asking the bus. A prompt is a separate
 * object that claims the reader, starts the scan, listens for its status and replies once; no
 * second one starts while it lives. Answers arrive through the event loop, so nothing moves on
 * while that loop is blocked.
 */
#include "platform/FprintdAuthenticator.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

namespace corvanthel::platform {
namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// The empty user name means the user who calls.
const QString kCurrentUser;
// Bounds each of the two calls of ask(), so a silent service settles as unavailable after about
// 3000 ms at most and asking_ cannot stay set.
constexpr int kQueryTimeoutMs = 1500;
constexpr int kVerifyTimeoutMs = 30000;

// Calls are built as plain messages: a QDBusInterface would first ask the service to
// describe itself, with a blocking call of its own.
QDBusMessage deviceCall(const QString& path, const QString& method, const QVariantList& arguments = {}) {
  QDBusMessage call = QDBusMessage::createMethodCall(kService, path, kDeviceInterface, method);
  call.setArguments(arguments);
  return call;
}

QDBusMessage managerCall(const QString& method) {
  return QDBusMessage::createMethodCall(kService, kManagerPath, kManagerInterface, method);
}

}  // namespace

// One running prompt: claim the reader, verify any finger, stop and release.
class FprintdAuthenticator::Verification : public QObject {
  Q_OBJECT

 public:
  Verification(const QDBusConnection& bus, const QString& devicePath,
               std::function<void(bool)> reply)
      : bus_(bus), devicePath_(devicePath), reply_(std::move(reply)) {
    // Subscribed before the claim goes out, so that a status sent right after VerifyStart is not
    // missed.
    bus_.connect(kService, devicePath, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                 SLOT(onVerifyStatus(QString, bool)));
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { finish(false); });
    // Started before the claim, so the 30 seconds cover the whole prompt and not just the scan.
    timeout_.start(kVerifyTimeoutMs);
    auto* claim = new QDBusPendingCallWatcher(
        bus_.asyncCall(deviceCall(devicePath_, QStringLiteral("Claim"), {kCurrentUser})), this);
    connect(claim, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      if (w->isError()) {
        finish(false);
        return;
      }
      claimed_ = true;
      auto* start = new QDBusPendingCallWatcher(
          bus_.asyncCall(deviceCall(devicePath_, QStringLiteral("VerifyStart"), {QStringLiteral("any")})), this);
      connect(start, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* s) {
        s->deleteLater();
        if (s->isError()) {
          finish(false);
        }
      });
    });
  }

  ~Verification() override { release(); }

 private slots:
  // A match ends the prompt whatever `done` says. Another result ends it only when `done` is true;
  // otherwise the scan goes on until a later status or the timeout.
  void onVerifyStatus(const QString& result, bool done) {
    if (result == QLatin1String("verify-match")) {
      finish(true);
    } else if (done) {
      finish(false);
    }
  }

 private:
  // Runs from finish() and again from the destructor; claimed_ makes the second run do nothing.
  // The scan is stopped before the reader is given back, and neither answer is waited for.
  void release() {
    if (claimed_) {
      bus_.asyncCall(deviceCall(devicePath_, QStringLiteral("VerifyStop")));
      bus_.asyncCall(deviceCall(devicePath_, QStringLiteral("Release")));
      claimed_ = false;
    }
  }

  // The timeout, a failed call and a status can each end the prompt, and the first one wins: an
  // empty reply_ marks it as finished. It is emptied before the call, so coming back here from
  // inside the reply does nothing.
  void finish(bool matched) {
    if (!reply_) {
      return;
    }
    timeout_.stop();
    release();
    auto reply = std::move(reply_);
    reply_ = nullptr;
    reply(matched);
  }

  QDBusConnection bus_;
  QString devicePath_;
  std::function<void(bool)> reply_;
  QTimer timeout_;
  bool claimed_ = false;
};

FprintdAuthenticator::FprintdAuthenticator(QObject* parent)
    : FprintdAuthenticator(QDBusConnection::systemBus(), parent) {}

FprintdAuthenticator::FprintdAuthenticator(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
  ask();
}

FprintdAuthenticator::~FprintdAuthenticator() = default;

bool FprintdAuthenticator::canEvaluate() {
  // An answer 6000 ms old is still returned while a new question starts, and a later call sees the
  // result. Without a bus connection ask() settles at once, so this same call sees it.
  if (!asking_ && (!answeredAt_.isValid() || answeredAt_.elapsed() > kAnswerLifetimeMs)) {
    ask();
  }
  return device_.has_value();
}

void FprintdAuthenticator::watchAvailability(std::function<void()> changed) {
  availabilityChanged_ = std::move(changed);
}

// Two calls, one after the other, neither of which waits: the default reader, then
// whether the calling user has a finger enrolled on it.
void FprintdAuthenticator::ask() {
  if (!bus_.isConnected()) {
    answered(std::nullopt);
    return;
  }
  asking_ = true;
  auto* device = new QDBusPendingCallWatcher(
      bus_.asyncCall(managerCall(QStringLiteral("GetDefaultDevice")), kQueryTimeoutMs), this);
  connect(device, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *w;
    if (reply.isError()) {
      answered(std::nullopt);
      return;
    }
    const QString path = reply.value().path();
    auto* fingers = new QDBusPendingCallWatcher(
        bus_.asyncCall(deviceCall(path, QStringLiteral("ListEnrolledFingers"), {kCurrentUser}),
                       kQueryTimeoutMs),
        this);
    connect(fingers, &QDBusPendingCallWatcher::finished, this,
            [this, path](QDBusPendingCallWatcher* f) {
              f->deleteLater();
              const QDBusPendingReply<QStringList> enrolled = *f;
              answered(!enrolled.isError() && !enrolled.value().isEmpty() ? std::optional(path)
                                                                          : std::nullopt);
            });
  });
}

// Restarts the answer's lifetime even when nothing changed, failures included, so a missing
// service is not asked on every call. The callback runs only when the path differs; a first answer
// of "none" equals the initial state and stays silent.
void FprintdAuthenticator::answered(std::optional<QString> devicePath) {
  asking_ = false;
  answeredAt_.start();
  if (device_ == devicePath) {
    return;
  }
  device_ = std::move(devicePath);
  if (availabilityChanged_) {
    availabilityChanged_();
  }
}

void FprintdAuthenticator::authenticate(const QString& /*reason*/,
                                        std::function<void(bool)> reply) {
  // fprintd shows no prompt text of its own; the screen that asks says why.
  if (running_ || !device_) {
    QTimer::singleShot(0, this, [reply = std::move(reply)] { reply(false); });
    return;
  }
  // The lambda runs inside the verification's own finish(), so the object must outlive it. Until
  // the reset runs running_ stays set, and an authenticate() made directly from the reply is
  // answered false.
  running_ =
      std::make_unique<Verification>(bus_, *device_, [this, reply = std::move(reply)](bool ok) {
        // Drop the finished verification once its reply has returned.
        QTimer::singleShot(0, this, [this] { running_.reset(); });
        reply(ok);
      });
}

}  // namespace corvanthel::platform

#include "FprintdAuthenticator.moc"
