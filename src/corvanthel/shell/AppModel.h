#pragma once
// The application model: which phase the application is in (no vault yet, vault
// locked, vault open) and every change between them - create, unlock with the master
// password or a fingerprint, lock, reset - together with the watches that lock an idle
// vault or one whose screen locked, and the counters through which the main window is
// asked to export or to reconnect. Lives on the user-interface thread; every key
// derivation, keyring call and file removal runs on a worker of its own and comes back to
// this thread only while the model lives. A lock asked for while such work runs wins over
// it. The work itself lives in helpers beside the model (fingerprint enrolment, reset).

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "corvanthel/shell/BiometricEnrolment.h"
#include "corvanthel/shell/SecretText.h"
#include "vault-core/IdleTimeout.h"
#include "base/IsoTime.h"
#include "base/Result.h"
#include "vault-store/StoreError.h"

namespace corvanthel::vault_core {
class MasterKeyStore;
}

namespace corvanthel::vault_store {
class VaultDatabase;
}
namespace corvanthel::platform {
class ActivityFilter;
class BiometricAuthenticator;
class NetworkPathMonitor;
class Preferences;
class ScreenLockListener;
}  // namespace corvanthel::platform

namespace corvanthel::shell {

class AutoBackupStarter;
class PaneMemoryStore;
class ReplyChannel;

class AppModel : public QObject {
  Q_OBJECT

 public:
  enum class Phase { firstRun, locked, unlocked };

  using EnrollResult = EnrolmentResult;

  // The outcome of a password unlock; interrupted: a lock (or a reset) was asked for
  // while the password was being checked, and the vault stays locked.
  enum class UnlockOutcome { opened, wrongPassword, failed, interrupted };

  // Why a create did not open a vault. failed: the store's own text; databaseExists: a
  // "vault.db" is in the folder without its key slot, and nothing was touched; reset: a
  // reset asked for while the vault was made erased it.
  struct CreateProblem {
    enum class Kind { failed, databaseExists, reset };
    Kind kind = Kind::failed;
    QString message;
  };

  // Makes the vault's files (VaultAccount::create's signature).
  using VaultMaker = std::function<base::Result<std::shared_ptr<vault_store::VaultDatabase>,
                                                vault_store::StoreError>(
      std::string_view passphrase, const std::filesystem::path& directory, std::int64_t memKiB,
      bool calibrate)>;

  static constexpr double kDefaultIdleSeconds = 900;
  static constexpr int kReconnectDebounceMs = 1000;
  static constexpr int kAutoBackupMemoryKiB = 65536;

  struct Dependencies {
    std::filesystem::path supportDirectory;
    platform::Preferences* prefs = nullptr;
    // Shared with the workers that call it, so it outlives any call under way.
    std::shared_ptr<vault_core::MasterKeyStore> keyring;
    platform::BiometricAuthenticator* biometrics = nullptr;
    AutoBackupStarter* backups = nullptr;
    PaneMemoryStore* paneMemory = nullptr;
    std::function<base::SystemTime()> clock;  // empty: the system clock
    // Argon2id memory of a new key slot; nothing: measured on this machine.
    std::optional<std::int64_t> kdfMemoryKiB;
    VaultMaker makeVault;  // empty: VaultAccount::create
  };

  explicit AppModel(Dependencies deps, QObject* parent = nullptr);
  ~AppModel() override;

  // Connects the desktop's watches: user activity, screen lock, network path and the
  // application becoming active.
  void watch(platform::ActivityFilter* activity, platform::ScreenLockListener* screenLock,
             platform::NetworkPathMonitor* network);

  Phase phase() const { return phase_; }
  const std::shared_ptr<vault_store::VaultDatabase>& database() const { return database_; }
  const std::filesystem::path& supportDirectory() const { return supportDirectory_; }
  // A key derivation (create or unlock) or a reset is under way.
  bool isWorking() const { return working_ || resetting_; }
  // A reset is erasing the old vault (part of working).
  bool isResetting() const { return resetting_; }
  bool unlockFailed() const { return unlockFailed_; }
  // Why the last password unlock failed when it was not the password; empty otherwise.
  QString unlockError() const { return unlockError_; }
  // Why the last fingerprint unlock could not use the keyring; empty otherwise.
  QString biometricError() const { return biometricError_; }
  bool isFreshLaunch() const { return isFreshLaunch_; }
  void setFreshLaunch(bool fresh) { isFreshLaunch_ = fresh; }
  int exportRequest() const { return exportRequest_; }
  // Counts the requests to reconnect what dropped; one made while the vault is locked is
  // counted a debounce interval after the unlock.
  int reconnectRequest() const { return reconnectRequest_; }
  std::optional<int> secondsUntilAutoLock() const { return secondsUntilAutoLock_; }
  const vault_core::IdleTimeout& idle() const { return idle_; }
  // The General pane's choice for the running process; counts as activity.
  void setIdleInterval(std::optional<double> seconds);
  bool autoBackupEnabled() const;
  // The General pane's backup switch: stored, then announced.
  void setAutoBackupEnabled(bool enabled);
  platform::Preferences& preferences() const { return *deps_.prefs; }
  // Whether a fingerprint prompt could succeed now.
  bool canUseBiometrics() const;
  bool biometricUnlockOffered() const;

  // Creates the vault; `done` runs with nothing on success (the phase is then
  // unlocked, or locked when a lock was asked for meanwhile) or with the reason it
  // failed (nothing changed, or a reset asked for meanwhile erased what was made).
  void createVault(const QString& password, bool enableBiometrics,
                   std::function<void(std::optional<CreateProblem> problem)> done);
  void unlock(const QString& password, std::function<void(UnlockOutcome)> done);
  // Prompts for a finger; success shows only as the phase change.
  void unlockWithBiometrics();
  void enrollBiometrics(const QString& password, std::function<void(EnrollResult)> done);
  // Removes the keyring's copy of the master key; only once it is gone (or was never
  // there) is fingerprint unlock switched off. `done` gets why it could not be removed.
  void disableBiometrics(std::function<void(std::optional<QString> problem)> done);
  // Once a finger matches, rewrites the key slot under newPassword with the keyring's
  // copy of the master key (its memory cost kept), provided that copy opens this vault's
  // database; `done` gets nothing when the slot was rewritten, else why it was not. The
  // phase, the database and the keyring item stay as they are.
  void changeMasterPasswordWithBiometrics(
      const QString& newPassword, std::function<void(std::optional<QString> problem)> done);
  // Rewrites the key slot under newPassword when oldPassword opens it; `done` gets nothing
  // when it was rewritten, else the sentence to show. Refused while a reset runs; a reset
  // asked for meanwhile waits for the rewrite, and erases it.
  void changeMasterPassword(const QString& oldPassword, const QString& newPassword,
                            std::function<void(std::optional<QString> problem)> done);
  // Erases the key slot, the database and the keyring copy on a worker; the backups stay.
  // The vault closes at once and the phase is first run; until the files are gone the
  // model is working, so no new vault is made under the erase. The erase waits for work
  // already writing the vault's files (a create, a password change, an enrolment). `done` gets the file that
  // could not be removed, if any (not called when the model goes first, nor for a reset
  // asked for while one runs); an item the keyring could not remove becomes the notice.
  void resetVault(std::function<void(std::optional<QString> problem)> done = {});
  // Locks an open vault; asked for while an unlock or a create runs, the vault stays
  // (or becomes) locked when that work ends.
  void lock();

  // A problem the user is told of that no screen waits for: a daily backup that
  // failed, a keyring item that a reset left behind, a fingerprint enrolment of the first
  // run that failed. Empty when there is none.
  QString notice() const { return notice_; }
  void dismissNotice();
  // One more line for the notice (the lines shown together until dismissed).
  void addNotice(const QString& line);
  void requestExport();

  // The watches' entry points (public so tests can drive them).
  void noteActivity();
  void tick();
  void requestReconnect();
  void pathDidUpdate(bool satisfied);

 signals:
  void phaseChanged(corvanthel::shell::AppModel::Phase phase);
  void workingChanged(bool working);
  void unlockFailedChanged(bool failed);
  void biometricErrorChanged();
  void exportRequestChanged(int value);
  void reconnectRequestChanged(int value);
  void secondsUntilAutoLockChanged(std::optional<int> seconds);
  void noticeChanged();
  // Something views read from the model or its preferences changed.
  void changed();

 private:
  base::SystemTime now() const;
  void setPhase(Phase phase, std::shared_ptr<vault_store::VaultDatabase> database);
  void setWorking(bool working);
  void setResetting(bool resetting);
  void setUnlockFailed(bool failed);
  void openVault(std::shared_ptr<vault_store::VaultDatabase> database);
  void startTickTimer();
  void stopTickTimer();
  void updateAutoLockCountdown();
  void announceReconnect();
  void runAutoBackup(const SecretText& password);
  void enroll(const SecretText& password, std::function<void(EnrollResult)> done);
  // Runs a rewrite of the key slot on the queue of the erase; see changeMasterPassword.
  void rewriteKeyslot(std::function<std::optional<QString>()> rewrite,
                      std::function<void(std::optional<QString>)> done);
  // Whether no reset was asked for since `resets` was read.
  bool stillTheVaultOf(std::uint64_t resets) const { return resets_->load() == resets; }
  void forgetEarlierVault();
  void setNotice(const QString& text);
  template <class Work, class Deliver>
  void background(Work work, Deliver deliver);
  template <class Work, class Deliver>
  void onKeyring(Work work, Deliver deliver);

  Dependencies deps_;
  std::filesystem::path supportDirectory_;
  std::shared_ptr<ReplyChannel> replies_;
  // Counts the locks and resets asked for; work that began under another count
  // must not open the vault.
  std::uint64_t lockRequests_ = 0;
  QString notice_;
  Phase phase_ = Phase::firstRun;
  std::shared_ptr<vault_store::VaultDatabase> database_;
  bool working_ = false;    // a key derivation
  bool resetting_ = false;  // a reset's erase
  bool unlockFailed_ = false;
  QString unlockError_;
  QString biometricError_;
  bool isFreshLaunch_ = true;
  int exportRequest_ = 0;
  int reconnectRequest_ = 0;
  bool reconnectHeld_ = false;  // a request came while the vault was locked
  std::optional<int> secondsUntilAutoLock_;
  bool networkWasSatisfied_ = true;
  vault_core::IdleTimeout idle_;
  QTimer tickTimer_;
  QTimer reconnectDebounce_;
  // Counts the resets, for work on the keyring that must not outlive the vault it began for.
  std::shared_ptr<std::atomic<std::uint64_t>> resets_ =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  // The workers of this model; the destructor waits for them.
  QThreadPool workers_;
  // What writes the vault's files or the keyring's copy, or erases them, one at a time in
  // the order asked: a create, a password change or an enrolment under way when a reset
  // comes has written before the erase removes it, or finds the vault gone, and never
  // writes after the erase.
  QThreadPool keyringWork_;
};

}  // namespace corvanthel::shell
