/*
 * Asks fprintd over the system bus whether a fingerprint can be checked, and runs one check at a
 * time. The availability query uses blocking calls with a short timeout, while a prompt runs
 * asynchronously and needs the event loop: claim the reader, start verifying, then wait for status
 * signals. Match, failure, bus error and timeout all meet in finish(), which answers once and
 * gives the reader back. A request made while running_ is set is answered with false.
 */
#include "platform/FprintdAuthenticator.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusObjectPath>
#include <QTimer>

namespace platform {
namespace {

const QString kService = QStringLiteral("net.reactivated.Fprint");
const QString kManagerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
const QString kManagerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDeviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
// The empty user name means the user who calls.
const QString kCurrentUser;
// The short limit bounds calls that block the calling thread; the long one covers a whole prompt,
// including the claim.
constexpr int kQueryTimeoutMs = 1500;
constexpr int kVerifyTimeoutMs = 30000;

std::optional<QString> defaultDevice(const QDBusConnection& bus) {
  QDBusInterface manager(kService, kManagerPath, kManagerInterface, bus);
  manager.setTimeout(kQueryTimeoutMs);
  QDBusReply<QDBusObjectPath> device = manager.call(QStringLiteral("GetDefaultDevice"));
  if (!device.isValid()) {
    return std::nullopt;
  }
  return device.value().path();
}

}  // namespace

// One running prompt: claim the reader, verify any finger, stop and release.
class FprintdAuthenticator::Verification : public QObject {
  Q_OBJECT

 public:
  Verification(const QString& devicePath, std::function<void(bool)> reply)
      : bus_(QDBusConnection::systemBus()),
        device_(kService, devicePath, kDeviceInterface, bus_),
        reply_(std::move(reply)) {
    // The signal is connected and the timer started before the claim is sent, so no status can
    // arrive unheard and a silent service still leads to an answer.
    bus_.connect(kService, devicePath, kDeviceInterface, QStringLiteral("VerifyStatus"), this,
                 SLOT(onVerifyStatus(QString, bool)));
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, [this] { finish(false); });
    timeout_.start(kVerifyTimeoutMs);
    // Being a child of this object, the watcher goes away with it, so its handler cannot run on a
    // destroyed verification.
    auto* claim = new QDBusPendingCallWatcher(
        device_.asyncCall(QStringLiteral("Claim"), kCurrentUser), this);
    connect(claim, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
      w->deleteLater();
      if (w->isError()) {
        finish(false);
        return;
      }
      // Set before VerifyStart is sent, so that a failed start still releases the reader.
      claimed_ = true;
      auto* start = new QDBusPendingCallWatcher(
          device_.asyncCall(QStringLiteral("VerifyStart"), QStringLiteral("any")), this);
      connect(start, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* s) {
        s->deleteLater();
        if (s->isError()) {
          finish(false);
        }
      });
    });
  }

  // Destroying a prompt in progress gives the reader back but leaves the reply uncalled.
  ~Verification() override { release(); }

 private slots:
  void onVerifyStatus(const QString& result, bool done) {
    if (result == QLatin1String("verify-match")) {
      finish(true);
    } else if (done) {
      // A status that is neither a match nor final changes nothing, and the prompt goes on waiting
      // for the next one.
      finish(false);
    }
  }

 private:
  void release() {
    if (claimed_) {
      device_.asyncCall(QStringLiteral("VerifyStop"));
      device_.asyncCall(QStringLiteral("Release"));
      // Clearing the flag keeps the destructor from sending both calls again after finish().
      claimed_ = false;
    }
  }

  void finish(bool matched) {
    // An empty reply_ marks the prompt as answered, so a late signal or bus error is ignored.
    if (!reply_) {
      return;
    }
    timeout_.stop();
    release();
    // The reply is moved out and the member emptied before the call, so a nested finish() during
    // the reply returns at once.
    auto reply = std::move(reply_);
    reply_ = nullptr;
    reply(matched);
  }

  QDBusConnection bus_;
  QDBusInterface device_;
  std::function<void(bool)> reply_;
  QTimer timeout_;
  bool claimed_ = false;
};

FprintdAuthenticator::FprintdAuthenticator(QObject* parent) : QObject(parent) {}

// Defined here because destroying running_ needs the complete Verification type.
FprintdAuthenticator::~FprintdAuthenticator() = default;

bool FprintdAuthenticator::canEvaluate() {
  const QDBusConnection bus = QDBusConnection::systemBus();
  if (!bus.isConnected()) {
    return false;
  }
  const auto path = defaultDevice(bus);
  if (!path) {
    return false;
  }
  QDBusInterface device(kService, *path, kDeviceInterface, bus);
  device.setTimeout(kQueryTimeoutMs);
  QDBusReply<QStringList> fingers =
      device.call(QStringLiteral("ListEnrolledFingers"), kCurrentUser);
  // A reader without enrolled fingers counts as unavailable, as does a failed query.
  return fingers.isValid() && !fingers.value().isEmpty();
}

void FprintdAuthenticator::authenticate(const QString& /*reason*/,
                                        std::function<void(bool)> reply) {
  // fprintd shows no prompt text of its own; the screen that asks says why.
  const QDBusConnection bus = QDBusConnection::systemBus();
  const auto path = bus.isConnected() ? defaultDevice(bus) : std::nullopt;
  if (!path || running_) {
    // The refusal goes through the event loop, so the reply never runs inside authenticate().
    QTimer::singleShot(0, this, [reply = std::move(reply)] { reply(false); });
    return;
  }
  running_ = std::make_unique<Verification>(*path, [this, reply = std::move(reply)](bool ok) {
    // Drop the finished verification once its reply has returned.
    QTimer::singleShot(0, this, [this] { running_.reset(); });
    // The reset queued above runs later, since this call comes from within the verification
    // itself. Until then running_ stays set, and a new request made inside the reply is refused.
    reply(ok);
  });
}

}  // namespace platform

#include "FprintdAuthenticator.moc"
