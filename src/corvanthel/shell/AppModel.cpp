/*
 * Moves the vault between first run, locked and unlocked, and runs what depends on that: the idle
 * lock, fingerprint unlock, password changes, backups and reconnect requests. Slow work leaves on
 * one of two thread pools and its answer returns through the reply channel; jobs that change the
 * key slot or the keyring share a single-threaded pool, so they never overlap. A lock or a reset
 * can overtake such a job, so requests note the lock or reset counter at the start and compare it
 * in the reply before acting on the result.
 */
#include "corvanthel/shell/AppModel.h"

#include <QGuiApplication>
#include <QPointer>
#include <cmath>

#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/AutoBackup.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "corvanthel/shell/VaultReset.h"
#include "vault-core/MasterKeyStore.h"
#include "platform/ActivityFilter.h"
#include "platform/BiometricAuthenticator.h"
#include "platform/NetworkPathMonitor.h"
#include "platform/Preferences.h"
#include "platform/ScreenLockListener.h"
#include "platform/SupportDirectory.h"
#include "vault-store/VaultAccount.h"

namespace corvanthel::shell {
namespace {

using vault_store::VaultDatabase;
using Database = std::shared_ptr<VaultDatabase>;

const QString kUnlockReason = QStringLiteral("Unlock your Corvanthel vault");
const QString kChangePasswordReason = QStringLiteral("Change your Corvanthel master password");

// A database here means success, and problem is then left at its default.
struct CreateResult {
  Database database;
  AppModel::CreateProblem problem;  // when there is no database
};

// The error text is set only for the failed outcome; a wrong password leaves it empty.
struct UnlockResult {
  AppModel::UnlockOutcome outcome;
  Database database;
  QString error;
};

// Both fields empty means the keyring was read but holds no key.
struct BiometricOpenResult {
  Database database;
  QString error;  // the keyring could not be read
};

QString text(const std::string& message) { return QString::fromStdString(message); }

// Rounds halves away from zero; a negative or undefined remainder counts as 0.
int roundedSeconds(double remaining) {
  // Written as a negated comparison so that NaN lands here too; remaining <= 0 would be false for
  // it.
  if (!(remaining > 0)) {
    return 0;
  }
  return static_cast<int>(std::llround(remaining));
}

// Groups countdown values that need no new signal: up to 60 each second is its own group, above
// that each whole minute. 125 and 121 both give 2, 119 gives 1. The minus sign keeps the ranges
// apart, so 2 seconds (-2) is not taken for 2 minutes (2).
long bucket(int seconds) { return seconds <= 60 ? -seconds : seconds / 60; }

}  // namespace

// The initializers of supportDirectory_ and idle_ read deps_, the latter through now(), so deps_
// has to be declared before both in the class.
AppModel::AppModel(Dependencies deps, QObject* parent)
    : QObject(parent),
      deps_(std::move(deps)),
      supportDirectory_(deps_.supportDirectory.empty() ? platform::defaultSupportDirectory()
                                                       : deps_.supportDirectory),
      replies_(std::make_shared<ReplyChannel>(this)),
      idle_(kDefaultIdleSeconds, now()) {
  phase_ = vault_store::VaultAccount::exists(supportDirectory_) ? Phase::locked : Phase::firstRun;
  // A coarse timer may drift a little, but expiry is judged by the clock in tick() and not by
  // counting ticks, so the drift does not add up.
  tickTimer_.setInterval(1000);
  tickTimer_.setTimerType(Qt::CoarseTimer);
  connect(&tickTimer_, &QTimer::timeout, this, &AppModel::tick);
  if (deps_.biometrics != nullptr) {
    // The reader's answer arrives after the screens are drawn; they redraw on it.
    deps_.biometrics->watchAvailability([self = QPointer<AppModel>(this)] {
      if (self) {
        emit self->changed();
      }
    });
  }
  // One thread makes these jobs run one at a time. Set before forgetEarlierVault() queues the
  // first of them.
  keyringWork_.setMaxThreadCount(1);
  if (phase_ == Phase::firstRun) {
    forgetEarlierVault();
  }
  // Starting a running timer again restarts its wait, so a burst of triggers ends in one
  // announcement after the last of them.
  reconnectDebounce_.setSingleShot(true);
  reconnectDebounce_.setInterval(kReconnectDebounceMs);
  connect(&reconnectDebounce_, &QTimer::timeout, this, &AppModel::announceReconnect);
}

AppModel::~AppModel() {
  // What the workers still report is dropped; what they hold is their own. Waiting
  // for them keeps a quit from ending the process under a half-written key slot.
  replies_->close();
  workers_.waitForDone();
  keyringWork_.waitForDone();
}

template <class Work, class Deliver>
void AppModel::background(Work work, Deliver deliver) {
  runInBackground(workers_, replies_, std::move(work), std::move(deliver));
}

// For jobs that must not overlap a creation, an enrolment, a key slot rewrite or the erase of a
// reset.
template <class Work, class Deliver>
void AppModel::onKeyring(Work work, Deliver deliver) {
  runInBackground(keyringWork_, replies_, std::move(work), std::move(deliver));
}

// A fingerprint switch and a keyring item outlive the folder they were made for (a vault
// removed by hand, another data folder): with no vault here they belong to none, and a key
// slot must never be made from such a key.
void AppModel::forgetEarlierVault() {
  // Read before it is cleared, because the job below needs the earlier value.
  const bool switchedOn = biometricUnlockEnabled(*deps_.prefs);
  if (switchedOn) {
    deps_.prefs->setBoolean(prefkeys::biometricUnlockEnabled, false);
  }
  onKeyring(
      [keyring = deps_.keyring, switchedOn]() -> std::optional<QString> {
        // With the switch off, a missing item ends the job quietly. With it on, removal is tried
        // whatever exists() says, so a problem gets reported.
        if (!switchedOn && !keyring->exists()) {
          return std::nullopt;
        }
        return removeMasterKeyCopy(*keyring);
      },
      [this](std::optional<QString> problem) {
        if (problem) {
          addNotice(tr("A master key that an earlier vault left in the keyring could not be "
                       "removed (%1). Remove the item \"%2\" with the desktop's keyring manager.")
                        .arg(*problem, QString::fromLatin1(vault_core::masterKeyService)));
        }
      });
}

// Every idle calculation here takes its time from this method, so a clock given in the
// dependencies also drives the automatic lock.
base::SystemTime AppModel::now() const {
  return deps_.clock ? deps_.clock() : std::chrono::system_clock::now();
}

// Each source may be null and is then left out. The queued connections run their slots later from
// the event loop, not inside the call that emitted the signal.
void AppModel::watch(platform::ActivityFilter* activity, platform::ScreenLockListener* screenLock,
                     platform::NetworkPathMonitor* network) {
  if (activity != nullptr) {
    connect(activity, &platform::ActivityFilter::activity, this, &AppModel::noteActivity);
  }
  if (screenLock != nullptr) {
    // Also while locked: an unlock under way must not open the vault afterwards.
    connect(screenLock, &platform::ScreenLockListener::lockRequested, this, &AppModel::lock,
            Qt::QueuedConnection);
    connect(screenLock, &platform::ScreenLockListener::unlocked, this, &AppModel::requestReconnect,
            Qt::QueuedConnection);
  }
  if (network != nullptr) {
    connect(network, &platform::NetworkPathMonitor::pathUpdated, this, &AppModel::pathDidUpdate,
            Qt::QueuedConnection);
  }
  // The cast gives null under a plain QCoreApplication, which has no activation state to follow.
  if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    connect(gui, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
              if (state == Qt::ApplicationActive) {
                requestReconnect();
              }
            });
  }
}

// No value turns the automatic lock off. The idle time restarts here: after 400 idle seconds, a
// change to 300 would otherwise lock at the next tick.
void AppModel::setIdleInterval(std::optional<double> seconds) {
  idle_.interval = seconds;
  idle_.recordActivity(now());
}

bool AppModel::autoBackupEnabled() const {
  // Qualified because the plain name would find this member instead of the free function.
  return corvanthel::shell::autoBackupEnabled(*deps_.prefs);
}

void AppModel::setAutoBackupEnabled(bool enabled) {
  deps_.prefs->setBoolean(prefkeys::autoBackupEnabled, enabled);
  emit changed();
}

bool AppModel::canUseBiometrics() const {
  return deps_.biometrics != nullptr && deps_.biometrics->canEvaluate();
}

bool AppModel::biometricUnlockOffered() const {
  return canUseBiometrics() && biometricUnlockEnabled(*deps_.prefs);
}

// The database is swapped before the signal, so slots see a phase and a database that match.
// Passing null drops only this model's reference; a running backup, for one, still holds its own.
void AppModel::setPhase(Phase phase, Database database) {
  database_ = std::move(database);
  if (phase_ != phase) {
    phase_ = phase;
    emit phaseChanged(phase_);
  }
}

// A creation or unlock can still be running when a reset begins, so both flags may be set at once.
// Comparing isWorking() before and after emits only when the combined answer changes.
void AppModel::setWorking(bool working) {
  const bool before = isWorking();
  working_ = working;
  if (isWorking() != before) {
    emit workingChanged(isWorking());
  }
}

void AppModel::setResetting(bool resetting) {
  const bool before = isWorking();
  resetting_ = resetting;
  if (isWorking() != before) {
    emit workingChanged(isWorking());
  }
}

void AppModel::setUnlockFailed(bool failed) {
  if (unlockFailed_ != failed) {
    unlockFailed_ = failed;
    emit unlockFailedChanged(failed);
  }
}

// Does nothing, and does not call done, while other work runs or once a vault exists.
void AppModel::createVault(const QString& password, bool enableBiometrics,
                           std::function<void(std::optional<CreateProblem>)> done) {
  if (isWorking() || phase_ != Phase::firstRun) {
    return;
  }
  setWorking(true);
  const auto directory = supportDirectory_;
  const auto memKiB = deps_.kdfMemoryKiB;
  // Both counters are noted here and compared in the reply: one tells of a lock, the other of a
  // reset.
  const auto requests = lockRequests_;
  const std::uint64_t resets = resets_->load();
  VaultMaker make = deps_.makeVault ? deps_.makeVault : VaultMaker(&vault_store::VaultAccount::create);
  SecretText secret(password);
  // On the queue of the erase: a reset asked for meanwhile erases what this makes.
  onKeyring(
      [secret, directory, memKiB, make = std::move(make)] {
        // A configured memory of 8 is passed on as 8 and false, no configured memory as 0 and
        // true.
        auto created = make(secret.view(), directory, memKiB.value_or(0), !memKiB.has_value());
        if (!created) {
          // The folder is looked at only after a failure, to tell a database without a key slot
          // from other causes.
          const auto kind = vault_store::VaultAccount::holdsDatabaseWithoutKeyslot(directory)
                                ? CreateProblem::Kind::databaseExists
                                : CreateProblem::Kind::failed;
          return CreateResult{nullptr, CreateProblem{kind, text(created.error().message())}};
        }
        return CreateResult{std::move(*created), {}};
      },
      [this, secret, enableBiometrics, requests, resets, done = std::move(done)](CreateResult result) {
        setWorking(false);
        // Must come before the lock check: a reset raises both counters, and taken for a lock it
        // would set the phase to locked with the vault already erased.
        if (!stillTheVaultOf(resets)) {
          done(CreateProblem{CreateProblem::Kind::reset,
                             tr("The vault was reset while it was being created. Create it again.")});
          return;
        }
        if (!result.database) {
          done(result.problem);
          return;
        }
        if (requests != lockRequests_) {
          // The vault exists now, but a lock came first: it stays closed.
          result.database.reset();
          setPhase(Phase::locked, nullptr);
        } else {
          openVault(std::move(result.database));
          runAutoBackup(secret);
        }
        // Also done when a lock came first, since enrolment works from the password and needs no
        // open database. It is only queued here, so done is called before its result is known and
        // a failure shows up as a notice.
        if (enableBiometrics) {
          enroll(secret, [this](EnrollResult enrolled) {
            if (enrolled.kind != EnrollResult::Kind::enabled) {
              addNotice(tr("The vault was created, but fingerprint unlock could not be turned "
                           "on (%1). You can turn it on later under Security in Settings.")
                            .arg(enrolled.message.isEmpty() ? tr("the master password did not "
                                                                 "open the new vault")
                                                            : enrolled.message));
            }
          });
        }
        done(std::nullopt);
      });
}

// A request made while working, or in another phase than locked, is dropped without calling done.
void AppModel::unlock(const QString& password, std::function<void(UnlockOutcome)> done) {
  if (isWorking() || phase_ != Phase::locked) {
    return;
  }
  setWorking(true);
  const auto directory = supportDirectory_;
  const auto requests = lockRequests_;
  SecretText secret(password);
  background(
      [secret, directory] {
        auto opened = vault_store::VaultAccount::unlock(secret.view(), directory);
        // The result has two layers: an error means the attempt itself failed, an empty value
        // means the password did not fit.
        if (!opened) {
          return UnlockResult{UnlockOutcome::failed, nullptr, text(opened.error().message())};
        }
        if (!*opened) {
          return UnlockResult{UnlockOutcome::wrongPassword, nullptr, {}};
        }
        return UnlockResult{UnlockOutcome::opened, std::move(**opened), {}};
      },
      [this, secret, requests, done = std::move(done)](UnlockResult result) {
        setWorking(false);
        // The phase alone would not show a lock made meanwhile, because it was locked from the
        // start; the counter does. The opened database is then let go with the result.
        if (requests != lockRequests_ || phase_ != Phase::locked) {
          done(UnlockOutcome::interrupted);
          return;
        }
        unlockError_ = result.error;
        if (result.outcome != UnlockOutcome::opened) {
          setUnlockFailed(true);
          // setUnlockFailed() stays silent when the flag was already set, so a second failure with
          // another text needs this signal.
          emit changed();
          done(result.outcome);
          return;
        }
        setUnlockFailed(false);
        openVault(std::move(result.database));
        // Has to follow openVault(), because the backup takes database_.
        runAutoBackup(secret);
        done(UnlockOutcome::opened);
      });
}

// Opens the vault with the keyring's copy of the master key. No backup starts on this path:
// runAutoBackup() needs the password, which is not at hand here.
void AppModel::unlockWithBiometrics() {
  if (isWorking() || phase_ != Phase::locked || !canUseBiometrics()) {
    return;
  }
  QPointer<AppModel> self(this);
  const auto requests = lockRequests_;
  deps_.biometrics->authenticate(kUnlockReason, [self, requests](bool matched) {
    // The model does not count as working while the prompt is up, so a password unlock may have
    // started or finished meanwhile; everything is checked again.
    if (!self || !matched || self->phase_ != Phase::locked || self->isWorking() ||
        self->lockRequests_ != requests) {
      return;
    }
    self->setWorking(true);
    self->background(
        [keyring = self->deps_.keyring, directory = self->supportDirectory_] {
          auto loaded = keyring->load();
          if (!loaded) {
            return BiometricOpenResult{
                nullptr, QStringLiteral("Couldn't read the master key from the keyring (%1).")
                             .arg(text(loaded.error().message()))};
          }
          if (!*loaded) {
            return BiometricOpenResult{};
          }
          auto opened = vault_store::VaultAccount::openWithMasterKey(**loaded, directory);
          if (!opened) {
            return BiometricOpenResult{
                nullptr, QStringLiteral("The master key in the keyring does not open this vault.")};
          }
          return BiometricOpenResult{*opened, {}};
        },
        [model = self.data(), requests](BiometricOpenResult result) {
          model->setWorking(false);
          // Updated even when the result is not used, and an empty error clears the message of an
          // earlier attempt.
          if (model->biometricError_ != result.error) {
            model->biometricError_ = result.error;
            emit model->biometricErrorChanged();
          }
          if (!result.database || model->phase_ != Phase::locked ||
              model->lockRequests_ != requests) {
            return;
          }
          model->unlockError_.clear();
          model->setUnlockFailed(false);
          model->openVault(std::move(result.database));
        });
  });
}

void AppModel::enrollBiometrics(const QString& password, std::function<void(EnrollResult)> done) {
  enroll(SecretText(password), std::move(done));
}

// The worker holds its own copy of the pointer to the reset counter, so it can see a reset during
// the enrolment without touching the model.
void AppModel::enroll(const SecretText& secret, std::function<void(EnrollResult)> done) {
  const std::uint64_t resets = resets_->load();
  onKeyring(
      [secret, keyring = deps_.keyring, directory = supportDirectory_, counter = resets_, resets] {
        return enrolMasterKey(secret, directory, *keyring,
                              [&counter, resets] { return counter->load() == resets; });
      },
      [this, resets, done = std::move(done)](EnrollResult result) {
        // Catches a reset that came after the job had finished but before this reply.
        if (resets_->load() != resets) {
          // The key went with the erase; the switch stays off.
          result = EnrollResult{EnrollResult::Kind::failed, QStringLiteral("the vault was reset")};
        }
        if (result.kind == EnrollResult::Kind::enabled) {
          deps_.prefs->setBoolean(prefkeys::biometricUnlockEnabled, true);
          emit changed();
        }
        done(result);
      });
}

void AppModel::disableBiometrics(std::function<void(std::optional<QString>)> done) {
  onKeyring([keyring = deps_.keyring] { return removeMasterKeyCopy(*keyring); },
             [this, done = std::move(done)](std::optional<QString> problem) {
               // The switch goes off only once the key copy is removed; after a problem it stays
               // on.
               if (!problem) {
                 deps_.prefs->setBoolean(prefkeys::biometricUnlockEnabled, false);
                 emit changed();
               }
               done(problem);
             });
}

// Here the fingerprint stands in for the old password. An unusable reader is turned down before a
// prompt appears.
void AppModel::changeMasterPasswordWithBiometrics(
    const QString& newPassword, std::function<void(std::optional<QString>)> done) {
  const QString notAuthorised = linuxWords(tr("Touch ID didn't authorize the change."));
  if (!canUseBiometrics()) {
    done(notAuthorised);
    return;
  }
  QPointer<AppModel> self(this);
  deps_.biometrics->authenticate(kChangePasswordReason, [self, secret = SecretText(newPassword),
                                                         done, notAuthorised](bool matched) {
    if (!self || !matched) {
      done(notAuthorised);
      return;
    }
    self->rewriteKeyslot(
        [keyring = self->deps_.keyring, directory = self->supportDirectory_, secret] {
          return rewrapWithKeyringCopy(*keyring, secret, directory);
        },
        done);
  });
}

// An empty value passed to done means the password was changed; otherwise it holds the text to
// show.
void AppModel::changeMasterPassword(const QString& oldPassword, const QString& newPassword,
                                    std::function<void(std::optional<QString>)> done) {
  rewriteKeyslot(
      [oldSecret = SecretText(oldPassword), newSecret = SecretText(newPassword),
       directory = supportDirectory_]() -> std::optional<QString> {
        auto changed =
            vault_store::VaultAccount::changePassphrase(oldSecret.view(), newSecret.view(), directory);
        if (!changed) {
          // A key slot that could not be read or written is not a wrong password.
          return tr("Couldn't change the password: %1").arg(text(changed.error().message()));
        }
        if (!*changed) {
          return tr("Current password is incorrect.");
        }
        return std::nullopt;
      },
      std::move(done));
}

// Common path of both password changes; rewrite runs on the keyring queue and returns a problem or
// nothing.
void AppModel::rewriteKeyslot(std::function<std::optional<QString>()> rewrite,
                              std::function<void(std::optional<QString>)> done) {
  if (resetting_ || phase_ == Phase::firstRun) {
    done(tr("The vault is being reset; the password was not changed."));
    return;
  }
  const std::uint64_t resets = resets_->load();
  onKeyring(std::move(rewrite), [this, resets, done = std::move(done)](std::optional<QString> problem) {
    // Replaces the answer even if the rewrite succeeded.
    if (!stillTheVaultOf(resets)) {
      // The erase came after the rewrite and took the key slot with it.
      problem = tr("The vault was reset; the password was not changed.");
    }
    done(std::move(problem));
  });
}

// The model returns to first run at once, while the erase is still queued or running; until its
// reply, resetting_ turns away a second reset and any key slot rewrite.
void AppModel::resetVault(std::function<void(std::optional<QString>)> done) {
  if (resetting_) {
    return;
  }
  // The lock counter voids unlocks under way; the reset counter voids creations, enrolments and
  // key slot rewrites.
  ++lockRequests_;
  ++*resets_;
  // An unavailable keyring holds no item of ours unless fingerprint unlock was on.
  const bool itemExpected = biometricUnlockEnabled(*deps_.prefs);
  setResetting(true);
  onKeyring(
      [keyring = deps_.keyring, directory = supportDirectory_, itemExpected] {
        return eraseVault(directory, *keyring, itemExpected);
      },
      [this, done = std::move(done)](VaultResetOutcome outcome) {
        setResetting(false);
        // A keyring problem becomes a notice, while a file problem goes to the caller, who may
        // have passed no callback.
        if (outcome.keyringProblem) {
          setNotice(tr("The vault was reset, but its master key could not be removed from the "
                       "keyring (%1). Remove the item \"%2\" with the desktop's keyring manager.")
                        .arg(*outcome.keyringProblem, QString::fromLatin1(vault_core::masterKeyService)));
        }
        if (done) {
          done(outcome.fileProblem);
        }
      });
  deps_.prefs->setBoolean(prefkeys::biometricUnlockEnabled, false);
  emit changed();
  stopTickTimer();
  // The pane memory is reset here, where lock() flushes it.
  deps_.paneMemory->reset();
  // A reconnect held for the erased vault must not fire when the next one opens.
  reconnectHeld_ = false;
  setPhase(Phase::firstRun, nullptr);
}

// The counter rises in every phase, which is how an unlock under way learns that its result is no
// longer wanted.
void AppModel::lock() {
  ++lockRequests_;
  if (phase_ != Phase::unlocked) {
    return;
  }
  // Flushed and detached while database_ is still held; setPhase() drops it next.
  deps_.paneMemory->flush();
  deps_.paneMemory->detach();
  setPhase(Phase::locked, nullptr);
  stopTickTimer();
}

void AppModel::dismissNotice() { setNotice({}); }

// Appends on a new line, so an unread notice stays; setNotice() replaces it.
void AppModel::addNotice(const QString& line) {
  if (line.isEmpty()) return;
  setNotice(notice_.isEmpty() ? line : notice_ + QLatin1Char('\n') + line);
}

void AppModel::setNotice(const QString& text) {
  if (notice_ != text) {
    notice_ = text;
    emit noticeChanged();
  }
}

void AppModel::requestExport() {
  if (phase_ == Phase::unlocked) {
    // A counter rather than a flag, so two requests in a row carry different values.
    ++exportRequest_;
    emit exportRequestChanged(exportRequest_);
  }
}

void AppModel::openVault(Database database) {
  setPhase(Phase::unlocked, std::move(database));
  startTickTimer();
  // Goes through the debounce again, and the flag stays set until announceReconnect() clears it,
  // so another lock before then keeps the request waiting.
  if (reconnectHeld_) {
    reconnectDebounce_.start();
  }
}

void AppModel::runAutoBackup(const SecretText& password) {
  if (!autoBackupEnabled() || deps_.backups == nullptr || !database_) {
    return;
  }
  // The backup runs on past a lock and reports from its own thread.
  deps_.backups->start(
      database_, password, supportDirectory_ / "backups",
      [replies = replies_, this](std::optional<std::string> error) {
        if (!error) {
          return;
        }
        // The backup may report after the model is gone, so this is used only inside the posted
        // reply, which a closed channel drops.
        replies->post([this, error = std::move(*error)] {
          setNotice(tr("The daily backup could not be written: %1").arg(text(error)));
        });
      });
}

void AppModel::noteActivity() {
  if (phase_ == Phase::unlocked) {
    idle_.recordActivity(now());
  }
}

void AppModel::startTickTimer() {
  // The last recorded activity may date from before the lock; without this the first tick could
  // lock the vault again.
  idle_.recordActivity(now());
  tickTimer_.start();
  // Shows the countdown now instead of a second later.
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
    // lock() also stops the timer and clears the countdown, so no update follows.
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
  // The buckets are compared only when both or neither value is set, so the dereferences are
  // valid. From 125 to 121 nothing changes and the stored value stays 125; at 119 it is replaced
  // and signalled.
  const bool changedValue = next.has_value() != secondsUntilAutoLock_.has_value() ||
                            (next && bucket(*next) != bucket(*secondsUntilAutoLock_));
  if (changedValue) {
    secondsUntilAutoLock_ = next;
    emit secondsUntilAutoLockChanged(next);
  }
}

void AppModel::requestReconnect() { reconnectDebounce_.start(); }

// What reconnects reads the vault, which a lock closes: a request made while locked waits
// for the unlock (the screen's own unlock, the usual cause, comes while the vault is still
// locked).
void AppModel::announceReconnect() {
  if (phase_ == Phase::locked) {
    reconnectHeld_ = true;
    return;
  }
  reconnectHeld_ = false;
  ++reconnectRequest_;
  emit reconnectRequestChanged(reconnectRequest_);
}

void AppModel::pathDidUpdate(bool satisfied) {
  // Only a change from no network to network counts; repeated reports of a working path do not.
  if (satisfied && !networkWasSatisfied_) {
    requestReconnect();
  }
  networkWasSatisfied_ = satisfied;
}

}  // namespace corvanthel::shell
