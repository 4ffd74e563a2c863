/*
 * Moves the application between first run, locked and unlocked, and holds the database only while
 * unlocked. Password and disk work runs on QtConcurrent workers; their continuations come back to
 * this object's thread to change state, emit signals and call the caller's callback. working_
 * keeps a second create or unlock from starting during the first. After construction setPhase
 * alone changes the phase and the database, and openVault adds the one-second tick that drives the
 * idle lock. Screen unlock, activation and a returning network meet in one debounced reconnect
 * request.
 */
#include "Corvanthel/shell/AppModel.h"

#include "Corvanthel/shell/AppPreferences.h"
#include "Corvanthel/shell/AutoBackup.h"
#include "Corvanthel/shell/PaneMemoryStore.h"
#include "VaultCore/MasterKeyStore.h"
#include "platform/ActivityFilter.h"
#include "platform/BiometricAuthenticator.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/Preferences.h"
#include "platform/ScreenLockListener.h"
#include "platform/SupportDirectory.h"
#include "vault-store/VaultAccount.h"

#include <QGuiApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrent>

#include <sodium.h>

#include <cmath>

namespace shell {
namespace {

using vaultstore::VaultDatabase;
using Database = std::shared_ptr<VaultDatabase>;

const QString kUnlockReason = QStringLiteral("Unlock your Corvanthel vault");
const QString kChangePasswordReason = QStringLiteral("Change your Corvanthel master password");

// The password's UTF-8 bytes as typed, wiped when the worker is done with them.
class SecretText {
 public:
  explicit SecretText(const QString& text) : bytes_(text.toStdString()) {}
  // Declaring the copy constructor suppresses the implicit move, so a moved SecretText is copied
  // instead and the source still wipes its own bytes; a moved-from string would usually report
  // size 0 and leave nothing to wipe.
  SecretText(const SecretText& other) : bytes_(other.bytes_) {}
  ~SecretText() { sodium_memzero(bytes_.data(), bytes_.size()); }
  SecretText& operator=(const SecretText&) = delete;
  std::string_view view() const { return bytes_; }

 private:
  std::string bytes_;
};

struct CreateResult {
  Database database;
  QString error;
};

// database is set only for opened and error only for failed; wrongPassword carries neither.
struct UnlockResult {
  AppModel::UnlockOutcome outcome;
  Database database;
  QString error;
};

struct BiometricOpenResult {
  Database database;
  QString error;  // the keyring could not be read
};

QString text(const std::string& message) { return QString::fromStdString(message); }

// Rounds halves away from zero; a negative or undefined remainder counts as 0.
int roundedSeconds(double remaining) {
  // The negated test also catches NaN, for which remaining <= 0 would be false.
  if (!(remaining > 0)) {
    return 0;
  }
  return static_cast<int>(std::llround(remaining));
}

// The last minute gets one bucket per second and longer spans one per whole minute: 60 gives -60,
// 61 and 119 give 1, 120 gives 2. The minus sign keeps 2 seconds (-2) apart from 2 minutes (2).
long bucket(int seconds) { return seconds <= 60 ? -seconds : seconds / 60; }

}  // namespace

// supportDirectory_ and idle_ are initialised from deps_, idle_ by way of now(), so deps_ has to
// be declared ahead of both in the class.
AppModel::AppModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      supportDirectory_(deps_.supportDirectory.empty() ? platform::defaultSupportDirectory()
                                                       : deps_.supportDirectory),
      idle_(kDefaultIdleSeconds, now()) {
  phase_ = vaultstore::VaultAccount::exists(supportDirectory_) ? Phase::locked : Phase::firstRun;
  tickTimer_.setInterval(1000);
  tickTimer_.setTimerType(Qt::CoarseTimer);
  connect(&tickTimer_, &QTimer::timeout, this, &AppModel::tick);
  reconnectDebounce_.setSingleShot(true);
  reconnectDebounce_.setInterval(kReconnectDebounceMs);
  connect(&reconnectDebounce_, &QTimer::timeout, this, [this] {
    ++reconnectRequest_;
    emit reconnectRequestChanged(reconnectRequest_);
  });
}

AppModel::~AppModel() = default;

base::SystemTime AppModel::now() const {
  return deps_.clock ? deps_.clock() : std::chrono::system_clock::now();
}

void AppModel::watch(platform::ActivityFilter* activity, platform::ScreenLockListener* screenLock,
                     platform::NetworkPathMonitor* network) {
  if (activity != nullptr) {
    connect(activity, &platform::ActivityFilter::activity, this, &AppModel::noteActivity);
  }
  if (screenLock != nullptr) {
    connect(screenLock, &platform::ScreenLockListener::lockRequested, this, [this] {
      // The phase is read when the queued call runs. Without the check, a screen lock during first
      // run would move to the locked phase with no vault behind it.
      if (phase_ == Phase::unlocked) {
        lock();
      }
    }, Qt::QueuedConnection);
    connect(screenLock, &platform::ScreenLockListener::unlocked, this, &AppModel::requestReconnect,
            Qt::QueuedConnection);
  }
  if (network != nullptr) {
    connect(network, &platform::NetworkPathMonitor::pathUpdated, this, &AppModel::pathDidUpdate,
            Qt::QueuedConnection);
  }
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) {
        requestReconnect();
      }
    });
  }
}

// With no interval, tick does not lock. Recording activity restarts the idle span, so a shorter
// interval does not count time that passed before it was set.
void AppModel::setIdleInterval(std::optional<double> seconds) {
  idle_.interval = seconds;
  idle_.recordActivity(now());
}

bool AppModel::autoBackupEnabled() const { return shell::autoBackupEnabled(*deps_.prefs); }

bool AppModel::canUseBiometrics() const {
  return deps_.biometrics != nullptr && deps_.biometrics->canEvaluate();
}

bool AppModel::biometricUnlockOffered() const {
  return canUseBiometrics() && biometricUnlockEnabled(*deps_.prefs);
}

// The database is swapped before the signal, so slots of phaseChanged already see the one that
// belongs to the new phase. It is replaced even when the phase stays the same, and then nothing is
// emitted.
void AppModel::setPhase(Phase phase, Database database) {
  database_ = std::move(database);
  if (phase_ != phase) {
    phase_ = phase;
    emit phaseChanged(phase_);
  }
}

void AppModel::setWorking(bool working) {
  if (working_ != working) {
    working_ = working;
    emit workingChanged(working_);
  }
}

void AppModel::setUnlockFailed(bool failed) {
  if (unlockFailed_ != failed) {
    unlockFailed_ = failed;
    emit unlockFailedChanged(failed);
  }
}

// A call while other work runs or outside first run is dropped, and done is not called for it.
void AppModel::createVault(const QString& password, bool enableBiometrics,
                           std::function<void(std::optional<QString>)> done) {
  if (working_ || phase_ != Phase::firstRun) {
    return;
  }
  setWorking(true);
  const auto directory = supportDirectory_;
  const auto memKiB = deps_.kdfMemoryKiB;
  QtConcurrent::run([secret = SecretText(password), directory, memKiB] {
    if (auto made = platform::ensurePrivateDirectory(directory); !made) {
      return CreateResult{nullptr, text(made.error().message())};
    }
    auto created = vaultstore::VaultAccount::create(secret.view(), directory, memKiB.value_or(0),
                                                    !memKiB.has_value());
    if (!created) {
      return CreateResult{nullptr, text(created.error().message())};
    }
    return CreateResult{std::move(*created), {}};
  }).then(this, [this, password, enableBiometrics, done = std::move(done)](CreateResult result) {
    setWorking(false);
    if (!result.database) {
      done(result.error);
      return;
    }
    // This sets database_, which runAutoBackup needs: called earlier, it would return without a
    // backup.
    openVault(std::move(result.database));
    if (enableBiometrics) {
      // Enrolment runs on its own worker and its result is ignored here, so a failure leaves the
      // vault open and done still reports success.
      enrollBiometrics(password, [](EnrollResult) {});
    }
    runAutoBackup(password);
    done(std::nullopt);
  });
}

void AppModel::unlock(const QString& password, std::function<void(UnlockOutcome)> done) {
  if (working_ || phase_ != Phase::locked) {
    return;
  }
  setWorking(true);
  const auto directory = supportDirectory_;
  QtConcurrent::run([secret = SecretText(password), directory] {
    auto opened = vaultstore::VaultAccount::unlock(secret.view(), directory);
    if (!opened) {
      return UnlockResult{UnlockOutcome::failed, nullptr, text(opened.error().message())};
    }
    // The outer result tells of an error while opening, the inner optional of a password that did
    // not match.
    if (!*opened) {
      return UnlockResult{UnlockOutcome::wrongPassword, nullptr, {}};
    }
    return UnlockResult{UnlockOutcome::opened, std::move(**opened), {}};
  }).then(this, [this, password, done = std::move(done)](UnlockResult result) {
    setWorking(false);
    unlockError_ = result.error;
    if (result.outcome != UnlockOutcome::opened) {
      setUnlockFailed(true);
      // On a second failure in a row setUnlockFailed stays silent because the flag is already
      // true; this signal still announces the new unlockError_.
      emit changed();
      done(result.outcome);
      return;
    }
    setUnlockFailed(false);
    openVault(std::move(result.database));
    runAutoBackup(password);
    done(UnlockOutcome::opened);
  });
}

void AppModel::unlockWithBiometrics() {
  if (working_ || phase_ != Phase::locked || !canUseBiometrics()) {
    return;
  }
  QPointer<AppModel> self(this);
  deps_.biometrics->authenticate(kUnlockReason, [self](bool matched) {
    // The prompt can stay open for long: the model may be gone, or a password unlock may have
    // started or finished, so the entry conditions are tested again.
    if (!self || !matched || self->phase_ != Phase::locked || self->working_) {
      return;
    }
    self->setWorking(true);
    MasterKeyStore* keyring = self->deps_.keyring;
    const auto directory = self->supportDirectory_;
    QtConcurrent::run([keyring, directory] {
      auto loaded = keyring->load();
      if (!loaded) {
        return BiometricOpenResult{
            nullptr, QStringLiteral("Couldn't read the master key from the keyring (%1).")
                         .arg(text(loaded.error().message()))};
      }
      if (!*loaded) {
        return BiometricOpenResult{};
      }
      auto opened = vaultstore::VaultAccount::openWithMasterKey(**loaded, directory);
      return BiometricOpenResult{opened ? *opened : nullptr, {}};
    }).then(self.data(), [self](BiometricOpenResult result) {
      self->setWorking(false);
      if (self->biometricError_ != result.error) {
        self->biometricError_ = result.error;
        emit self->biometricErrorChanged();
      }
      // resetVault does not look at working_, so the phase may have changed during the worker's
      // run; the database opened for the old phase is then dropped.
      if (!result.database || self->phase_ != Phase::locked) {
        return;
      }
      self->unlockError_.clear();
      self->setUnlockFailed(false);
      self->openVault(std::move(result.database));
    });
  });
}

void AppModel::enrollBiometrics(const QString& password, std::function<void(EnrollResult)> done) {
  MasterKeyStore* keyring = deps_.keyring;
  const auto directory = supportDirectory_;
  QPointer<AppModel> self(this);
  QtConcurrent::run([secret = SecretText(password), keyring, directory] {
    auto key = vaultstore::VaultAccount::unlockMasterKey(secret.view(), directory);
    if (!key || !*key) {
      return EnrollResult{EnrollResult::Kind::wrongPassword, {}};
    }
    if (auto stored = keyring->store(**key); !stored) {
      return EnrollResult{EnrollResult::Kind::failed, text(stored.error().message())};
    }
    return EnrollResult{EnrollResult::Kind::enabled, {}};
  }).then(this, [self, done = std::move(done)](EnrollResult result) {
    if (self && result.kind == EnrollResult::Kind::enabled) {
      // Set only after the key is stored, so biometric unlock is not switched on by an enrolment
      // that failed.
      self->deps_.prefs->setBoolean(prefkeys::biometricUnlockEnabled, true);
      emit self->changed();
    }
    done(result);
  });
}

// The master key from the keyring takes the place of the old password, and rewrap applies the new
// one to it. done gets false when biometrics are unusable, the prompt does not match, no key can
// be loaded or the rewrap fails.
void AppModel::changeMasterPasswordWithBiometrics(const QString& newPassword,
                                                  std::function<void(bool)> done) {
  if (!canUseBiometrics()) {
    done(false);
    return;
  }
  MasterKeyStore* keyring = deps_.keyring;
  const auto directory = supportDirectory_;
  QPointer<AppModel> self(this);
  deps_.biometrics->authenticate(
      kChangePasswordReason,
      [self, keyring, directory, secret = SecretText(newPassword), done](bool matched) {
        if (!self || !matched) {
          done(false);
          return;
        }
        QtConcurrent::run([keyring, directory, secret] {
          auto loaded = keyring->load();
          if (!loaded || !*loaded) {
            return false;
          }
          auto rewritten = vaultstore::VaultAccount::rewrap(**loaded, secret.view(), directory);
          return rewritten && *rewritten;
        }).then(self.data(), [done](bool rewritten) { done(rewritten); });
      });
}

// A failed removal is returned as text but does not stop the rest: the key, the preference and the
// pane memory are still cleared and the phase becomes first run.
std::optional<QString> AppModel::resetVault() {
  std::optional<QString> problem;
  if (auto removed = vaultstore::VaultAccount::reset(supportDirectory_); !removed) {
    problem = text(removed.error().message());
  }
  (void)deps_.keyring->remove();
  deps_.prefs->setBoolean(prefkeys::biometricUnlockEnabled, false);
  emit changed();
  stopTickTimer();
  deps_.paneMemory->reset();
  setPhase(Phase::firstRun, nullptr);
  return problem;
}

// flush must come before detach: it writes through the store's database, and detach drops both
// that and the memory, so in the other order nothing would be written.
void AppModel::lock() {
  deps_.paneMemory->flush();
  deps_.paneMemory->detach();
  setPhase(Phase::locked, nullptr);
  stopTickTimer();
}

void AppModel::requestExport() {
  if (phase_ == Phase::unlocked) {
    ++exportRequest_;
    emit exportRequestChanged(exportRequest_);
  }
}

void AppModel::openVault(Database database) {
  setPhase(Phase::unlocked, std::move(database));
  startTickTimer();
}

void AppModel::runAutoBackup(const QString& password) {
  if (!autoBackupEnabled() || deps_.backups == nullptr || !database_) {
    return;
  }
  deps_.backups->start(database_, password, supportDirectory_ / "backups");
}

void AppModel::noteActivity() {
  if (phase_ == Phase::unlocked) {
    idle_.recordActivity(now());
  }
}

void AppModel::startTickTimer() {
  // The idle span starts at the unlock, so time spent locked does not count towards the next lock.
  idle_.recordActivity(now());
  tickTimer_.start();
  updateAutoLockCountdown();
}

void AppModel::stopTickTimer() {
  tickTimer_.stop();
  if (secondsUntilAutoLock_) {
    secondsUntilAutoLock_.reset();
    emit secondsUntilAutoLockChanged(secondsUntilAutoLock_);
  }
}

void AppModel::tick() {
  if (phase_ != Phase::unlocked) {
    return;
  }
  if (idle_.interval && idle_.isExpired(now())) {
    lock();
    return;
  }
  updateAutoLockCountdown();
}

void AppModel::updateAutoLockCountdown() {
  std::optional<int> next;
  if (const auto remaining = idle_.remaining(now())) {
    next = roundedSeconds(*remaining);
  }
  // Emits only when the bucket changes: going from 180 to 179 seconds does, 178 down to 120 does
  // not, 119 does, and from 60 on each second does. Above a minute secondsUntilAutoLock_ therefore
  // holds the first value of its bucket, not the current one. The first comparison guards the
  // dereference of an empty optional.
  const bool changedValue = next.has_value() != secondsUntilAutoLock_.has_value() ||
                            (next && bucket(*next) != bucket(*secondsUntilAutoLock_));
  if (changedValue) {
    secondsUntilAutoLock_ = next;
    emit secondsUntilAutoLockChanged(next);
  }
}

// Starting a running timer restarts it, so a burst of triggers ends in one request after the last
// of them.
void AppModel::requestReconnect() { reconnectDebounce_.start(); }

// Only the change from unsatisfied to satisfied counts: after a true, the updates true, false,
// true ask once, at the last.
void AppModel::pathDidUpdate(bool satisfied) {
  if (satisfied && !networkWasSatisfied_) {
    requestReconnect();
  }
  networkWasSatisfied_ = satisfied;
}

}  // namespace shell
