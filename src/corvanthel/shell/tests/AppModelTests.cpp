/*
 * Drives the application model through creating, locking, unlocking, enrolling, resetting and
 * quitting, and checks its phase, signals, files and keyring. The fixture's create, unlock, enroll
 * and reset helpers give a result directly; tests that must act in the middle of an operation call
 * the model itself and hold its worker at a gate: a named pipe in place of the key slot, a keyring
 * that blocks, or a vault maker that blocks. There the order matters: start, act while the worker
 * is held, open the gate, then wait for the end. Countdown tests advance a simulated clock instead
 * of waiting.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/FirstRunView.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "ShellTestSupport.h"
#include "platform/ScreenLockListener.h"
#include "tests/support/PrivateBus.h"
#include "vault-store/VaultAccount.h"
#include "vault-store/VaultDatabase.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::shell::AppModel;
using Phase = AppModel::Phase;
using Outcome = AppModel::UnlockOutcome;
using shelltest::kPassword;

// Adds the pipe gate to the shared model fixture. gateTheKeyslot must come before the unlock, and
// feedKeyslot after whatever the test does in between; the returned thread has to be joined, since
// destroying a joinable std::thread ends the process.
class AppModelTest : public shelltest::ModelFixture {
 protected:
  // Puts a named pipe where the key slot is: an unlock that reads it waits until
  // feedKeyslot hands it the real document, so a test can act while it runs.
  void gateTheKeyslot() {
    // The text is kept before the file goes, because feedKeyslot writes this same document into
    // the pipe; opening the pipe for reading then blocks until a writer opens it.
    std::ifstream in(support() / "keyslot.json");
    keyslot_.assign(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove(support() / "keyslot.json");
    ASSERT_EQ(::mkfifo((support() / "keyslot.json").c_str(), 0600), 0);
  }

  // From another thread: waits (up to a deadline) for the reader, then writes.
  std::thread feedKeyslot(std::chrono::milliseconds after = std::chrono::milliseconds(0)) {
    return std::thread([path = support() / "keyslot.json", text = keyslot_, after] {
      std::this_thread::sleep_for(after);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      int fd = -1;
      // Opening a pipe for writing without blocking fails while no reader has it open, so the loop
      // retries every 2 ms until the unlock is reading. The 20 s deadline lets a join return even
      // if no reader comes.
      while ((fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
             std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      if (fd >= 0) {
        (void)::write(fd, text.data(), text.size());
        ::close(fd);
      }
    });
  }

  std::string keyslot_;
};

// A database alone still means first run, and a key slot holding just an empty JSON object already
// means locked: the phase at start follows the presence of keyslot.json. makeModel is called again
// after the files change, so that a new model looks at them.
TEST_F(AppModelTest, OnlyTheKeySlotDecidesBetweenFirstRunAndLocked) {
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  std::filesystem::create_directories(support());
  std::ofstream(support() / "vault.db") << "x";
  makeModel();
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  std::filesystem::remove(support() / "vault.db");
  std::ofstream(support() / "keyslot.json") << "{}";
  makeModel();
  EXPECT_EQ(model_->phase(), Phase::locked);
}

// Follows one vault through a full round. The three phase changes counted near the end are create
// to unlocked, lock to locked and the right password to unlocked; the two wrong passwords leave
// the phase alone and so add none.
TEST_F(AppModelTest, CreateLockThenUnlockWrongTwiceThenRight) {
  QSignalSpy phases(model_.get(), &AppModel::phaseChanged);
  EXPECT_EQ(create(), std::nullopt);
  EXPECT_EQ(model_->phase(), Phase::unlocked);
  ASSERT_TRUE(model_->database());
  EXPECT_EQ(model_->secondsUntilAutoLock(), 900);
  EXPECT_TRUE(std::filesystem::exists(support() / "keyslot.json"));
  EXPECT_EQ(std::filesystem::status(support()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);

  std::weak_ptr<corvanthel::vault_store::VaultDatabase> open = model_->database();
  backups_.starts.clear();  // the recorded backup holds the database too
  model_->lock();
  EXPECT_EQ(model_->phase(), Phase::locked);
  EXPECT_FALSE(model_->database());
  paneMemory_.waitForWrites();  // the lock's write of the pane memory holds it until done
  EXPECT_TRUE(open.expired()) << "the lock releases the database";
  EXPECT_EQ(model_->secondsUntilAutoLock(), std::nullopt);

  EXPECT_EQ(unlock("wrong one"), Outcome::wrongPassword);
  EXPECT_EQ(unlock("wrong two"), Outcome::wrongPassword);
  EXPECT_TRUE(model_->unlockFailed());
  EXPECT_EQ(model_->phase(), Phase::locked);
  EXPECT_EQ(unlock(kPassword), Outcome::opened);
  EXPECT_FALSE(model_->unlockFailed());
  EXPECT_EQ(model_->phase(), Phase::unlocked);
  EXPECT_EQ(phases.count(), 3);

  // The next start finds the vault and opens locked.
  model_->lock();
  makeModel();
  EXPECT_EQ(model_->phase(), Phase::locked);
}

// The 1 ms timer can fire only while this thread's event loop runs. finished still being false
// right after createVault, and ticks above zero at the end, show that the derivation neither ran
// inside the call nor blocked the loop.
TEST_F(AppModelTest, KeyDerivationRunsOffTheEventLoopThread) {
  QTimer ticker;
  int ticks = 0;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(1);
  bool finished = false;
  model_->createVault(kPassword, false, [&](std::optional<AppModel::CreateProblem>) { finished = true; });
  EXPECT_TRUE(model_->isWorking());
  EXPECT_FALSE(finished) << "creation returns before the derivation ends";
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
  EXPECT_FALSE(model_->isWorking());
  EXPECT_GT(ticks, 0);
}

// The support folder would lie beneath blocker, which is a regular file, so the system refuses to
// create it. The empty backups list shows that no backup starts for a vault that was not made.
TEST_F(AppModelTest, AFolderThatCannotBeCreatedIsReportedAndNothingChanges) {
  std::ofstream(dir_.path() / "blocker") << "x";
  corvanthel::shell::AppModel::Dependencies deps;
  deps.supportDirectory = dir_.path() / "blocker" / "Corvanthel";
  deps.prefs = &prefs_;
  deps.keyring = keyring_;
  deps.biometrics = &biometrics_;
  deps.backups = &backups_;
  deps.paneMemory = &paneMemory_;
  deps.kdfMemoryKiB = 8;
  model_ = std::make_unique<AppModel>(std::move(deps));
  const auto problem = create();
  ASSERT_TRUE(problem);
  EXPECT_TRUE(problem->contains("blocker")) << problem->toStdString();
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  EXPECT_TRUE(backups_.starts.empty());
}

// The password is right and the key slot is intact, so the answer is failed and not wrongPassword.
// The last check guards the point: an unlock must not make a fresh vault.db, or the user would see
// an empty vault in place of a missing one.
TEST_F(AppModelTest, AMissingDatabaseIsReportedNotReplacedByAnEmptyVault) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  std::filesystem::remove(support() / "vault.db");
  EXPECT_EQ(unlock(kPassword), Outcome::failed);
  EXPECT_TRUE(model_->unlockFailed());
  EXPECT_FALSE(model_->unlockError().isEmpty());
  EXPECT_FALSE(std::filesystem::exists(support() / "vault.db"));
}

// A reset takes the key slot, the database, the keyring item and the fingerprint switch, and
// leaves the backups folder and other preferences such as the theme. The final create shows that
// no leftover file or busy state blocks a new vault.
TEST_F(AppModelTest, ResetErasesTheVaultKeepsBackupsAndSwitchesFingerprintOff) {
  ASSERT_EQ(create(), std::nullopt);
  std::filesystem::create_directories(support() / "backups");
  std::ofstream(support() / "backups" / "auto-2026-01-01.corvanthel") << "x";
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  ASSERT_TRUE(keyring_->exists());
  prefs_.setText("themeID", "nord");

  EXPECT_EQ(reset(), std::nullopt);
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  EXPECT_FALSE(model_->isWorking());
  EXPECT_FALSE(model_->database());
  EXPECT_EQ(model_->secondsUntilAutoLock(), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(support() / "keyslot.json"));
  EXPECT_FALSE(std::filesystem::exists(support() / "vault.db"));
  EXPECT_TRUE(std::filesystem::exists(support() / "backups" / "auto-2026-01-01.corvanthel"));
  EXPECT_FALSE(keyring_->exists());
  EXPECT_FALSE(corvanthel::shell::biometricUnlockEnabled(prefs_));
  EXPECT_EQ(prefs_.text("themeID"), QString("nord"));
  // A new vault can be made at once.
  EXPECT_EQ(create("another long password"), std::nullopt);
}

// The count of started backups is traced through four openings: create makes it 1, a password
// unlock 2, a fingerprint unlock leaves it at 2, and a password unlock with automatic backups
// switched off leaves it at 2 as well.
TEST_F(AppModelTest, AutomaticBackupStartsAfterPasswordPathsOnly) {
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(backups_.starts.size(), 1u);
  EXPECT_EQ(backups_.starts[0].password.view(), kPassword);
  EXPECT_EQ(backups_.starts[0].folder, support() / "backups");
  EXPECT_EQ(backups_.starts[0].database, model_->database());

  model_->lock();
  ASSERT_EQ(unlock(kPassword), Outcome::opened);
  EXPECT_EQ(backups_.starts.size(), 2u);

  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  model_->lock();
  model_->unlockWithBiometrics();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->phase() == Phase::unlocked; }, 10000));
  EXPECT_EQ(backups_.starts.size(), 2u) << "a fingerprint unlock has no password to seal with";

  model_->lock();
  prefs_.setBoolean(corvanthel::shell::prefkeys::autoBackupEnabled, false);
  ASSERT_EQ(unlock(kPassword), Outcome::opened);
  EXPECT_EQ(backups_.starts.size(), 2u);
}

TEST_F(AppModelTest, FingerprintEnrolmentAndUnlock) {
  ASSERT_EQ(create(), std::nullopt);
  EXPECT_EQ(enroll("not it").kind, AppModel::EnrollResult::Kind::wrongPassword);
  EXPECT_FALSE(prefs_.contains(corvanthel::shell::prefkeys::biometricUnlockEnabled));
  EXPECT_FALSE(keyring_->exists());
  EXPECT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  EXPECT_TRUE(corvanthel::shell::biometricUnlockEnabled(prefs_));
  EXPECT_TRUE(model_->biometricUnlockOffered());

  model_->lock();
  biometrics_.nextAnswer = false;
  model_->unlockWithBiometrics();
  // The phase is locked before and after a refusal, so the test waits for the reply count; looking
  // at the phase at once would pass without the prompt having been answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return biometrics_.repliesGiven == 1; }, 10000));
  EXPECT_EQ(model_->phase(), Phase::locked);

  biometrics_.nextAnswer = true;
  model_->unlockWithBiometrics();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->phase() == Phase::unlocked; }, 10000));
  EXPECT_EQ(biometrics_.reasonsAsked.back(), "Unlock your Corvanthel vault");
  EXPECT_FALSE(model_->unlockFailed());
}

// The keyring holds the master key, and a password change rewraps that key in keyslot.json. So a
// refused finger or an empty keyring must leave the file byte for byte the same, and after a
// change the old password fails while the new one and the fingerprint both open the vault.
TEST_F(AppModelTest, FingerprintAuthorisesAPasswordChangeWithTheKeyringCopy) {
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  const auto change = [&](const char* password) {
    std::optional<bool> rewritten;
    model_->changeMasterPasswordWithBiometrics(
        password, [&](std::optional<QString> problem) { rewritten = !problem; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return rewritten.has_value(); }, 20000));
    return rewritten.value_or(false);
  };
  const auto slot = [&] {
    std::ifstream in(support() / "keyslot.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  const std::string before = slot();
  biometrics_.nextAnswer = false;
  EXPECT_FALSE(change("a brand new passphrase"));
  EXPECT_EQ(slot(), before);
  biometrics_.nextAnswer = true;
  ASSERT_TRUE(keyring_->remove());
  EXPECT_FALSE(change("a brand new passphrase")) << "no keyring copy, nothing to rewrap";
  EXPECT_EQ(slot(), before);

  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  EXPECT_TRUE(change("a brand new passphrase"));
  EXPECT_EQ(biometrics_.reasonsAsked.back(), "Change your Corvanthel master password");
  EXPECT_EQ(model_->phase(), Phase::unlocked);
  model_->lock();
  EXPECT_EQ(unlock(kPassword), Outcome::wrongPassword);
  EXPECT_EQ(unlock("a brand new passphrase"), Outcome::opened);
  model_->lock();
  model_->unlockWithBiometrics();
  EXPECT_TRUE(QTest::qWaitFor([&] { return model_->phase() == Phase::unlocked; }, 10000));
}

TEST_F(AppModelTest, AKeyringThatIsLockedOrEmptyKeepsTheVaultLocked) {
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  model_->lock();
  keyring_->setAvailable(false);
  model_->unlockWithBiometrics();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->biometricError().isEmpty(); }, 10000));
  EXPECT_EQ(model_->phase(), Phase::locked);
  EXPECT_TRUE(model_->biometricError().contains("keyring"));

  keyring_->setAvailable(true);
  ASSERT_TRUE(keyring_->remove());
  const int replies = biometrics_.repliesGiven;
  model_->unlockWithBiometrics();
  // Both conditions are needed: before the reply the model may not be working yet, and after it
  // the worker may still be reading the keyring. Either alone could end the wait too early.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return biometrics_.repliesGiven > replies && !model_->isWorking(); }, 10000));
  EXPECT_EQ(model_->phase(), Phase::locked);
}

// A refusing keyring costs only the fingerprint switch: create reports no problem, the vault is
// open, one attempt to store the key was made, and the reason reaches the user as a notice.
TEST_F(AppModelTest, CreateWithFingerprintWhereTheKeyringRefusesStillOpensTheVault) {
  keyring_->setAvailable(false);
  ASSERT_EQ(create(kPassword, true), std::nullopt);
  EXPECT_EQ(model_->phase(), Phase::unlocked);
  ASSERT_TRUE(QTest::qWaitFor([&] { return keyring_->storeCalls() == 1; }, 10000));
  EXPECT_FALSE(prefs_.contains(corvanthel::shell::prefkeys::biometricUnlockEnabled));
  // The user asked for fingerprint unlock and is told it is not on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->notice().isEmpty(); }, 5000));
  EXPECT_TRUE(model_->notice().contains("fingerprint unlock could not be turned on"))
      << model_->notice().toStdString();
  EXPECT_TRUE(model_->notice().contains("unavailable")) << "the keyring's reason";
}

// The master key of a vault other than this one, as a keyring may keep it for a vault
// erased before this one was made.
SecureBytes anotherVaultsKey(const std::filesystem::path& folder) {
  const auto created = corvanthel::vault_store::VaultAccount::create("earlier", folder, 8, false);
  EXPECT_TRUE(created);
  return corvanthel::vault_store::VaultAccount::unlockMasterKey("earlier", folder).value().value();
}

// Rewrapping a foreign key with the new password would produce a key slot that no longer opens
// this database, with the old password gone too. The change must therefore be refused while the
// file is still untouched.
TEST_F(AppModelTest, AFingerprintPasswordChangeWithAKeyThatDoesNotOpenTheVaultIsRefused) {
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  struct Case {
    const char* name;
    SecureBytes key;
  };
  const Case cases[] = {
      {"the key of an erased vault", anotherVaultsKey(dir_.path() / "earlier")},
      {"a key of no vault", SecureBytes(Bytes(32, 7))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(keyring_->store(c.key));
    const auto slot = [&] {
      std::ifstream in(support() / "keyslot.json");
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = slot();
    // The outer optional says whether the callback ran, the inner one carries its problem; an
    // empty inner value means success. Later tests use the same pattern.
    std::optional<std::optional<QString>> problem;
    model_->changeMasterPasswordWithBiometrics("a brand new passphrase",
                                               [&](std::optional<QString> p) { problem = p; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return problem.has_value(); }, 20000));
    ASSERT_TRUE(*problem) << "a refused change is not reported as done";
    EXPECT_TRUE((*problem)->contains("does not open this vault")) << (*problem)->toStdString();
    EXPECT_EQ(slot(), before);

    // The password still opens the vault, the new one does not; the fingerprint says why
    // it cannot.
    model_->lock();
    EXPECT_EQ(unlock("a brand new passphrase"), Outcome::wrongPassword);
    const int replies = biometrics_.repliesGiven;
    model_->unlockWithBiometrics();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return biometrics_.repliesGiven > replies && !model_->isWorking(); }, 10000));
    EXPECT_TRUE(model_->biometricError().contains("does not open this vault"))
        << model_->biometricError().toStdString();
    EXPECT_EQ(model_->phase(), Phase::locked);
    ASSERT_EQ(unlock(kPassword), Outcome::opened);
  }
}

// A model that starts without a key slot clears what an earlier vault left: the fingerprint switch
// and the keyring item. An item left there would be a key that does not open the vault made next.
TEST_F(AppModelTest, AtFirstRunWhatAVaultThatIsGoneLeftInTheKeyringIsCleared) {
  struct Case {
    const char* name;
    bool switchOn;
    bool itemThere;
    bool keyringAvailable;
    bool notice;  // the item may still be there: the user is told where
  };
  const Case cases[] = {
      {"a vault folder removed by hand", true, true, true, false},
      {"an item a reset could not remove", false, true, true, false},
      {"a keyring that cannot be reached", true, true, false, true},
      {"nothing left behind", false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made reachable first: the case before may have left the keyring refusing calls, with its
    // item still in place.
    keyring_->setAvailable(true);
    ASSERT_TRUE(keyring_->remove());
    if (c.itemThere) {
      ASSERT_TRUE(keyring_->store(anotherVaultsKey(dir_.path() / c.name)));
    }
    prefs_.setBoolean(corvanthel::shell::prefkeys::biometricUnlockEnabled, c.switchOn);
    keyring_->setAvailable(c.keyringAvailable);
    const int removals = keyring_->removeCalls();
    makeModel();
    ASSERT_EQ(model_->phase(), Phase::firstRun);
    EXPECT_FALSE(model_->biometricUnlockOffered());
    EXPECT_FALSE(corvanthel::shell::biometricUnlockEnabled(prefs_));
    const bool expectRemoval = c.switchOn || c.itemThere;
    // When no removal is expected the wait runs its full 2 s and must come back false; that is how
    // the last case proves that no removal was tried.
    ASSERT_EQ(QTest::qWaitFor([&] { return keyring_->removeCalls() > removals; }, 2000),
              expectRemoval);
    keyring_->setAvailable(true);
    // An item survives only where it was there and the keyring could not be reached. For the third
    // case that is true and true, so it still exists; in the second the removal worked, so it does
    // not.
    EXPECT_EQ(keyring_->exists(), !c.keyringAvailable && c.itemThere);
    if (c.notice) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->notice().isEmpty(); }, 5000));
      EXPECT_TRUE(model_->notice().contains(masterKeyService)) << model_->notice().toStdString();
    } else {
      QTest::qWait(20);
      EXPECT_TRUE(model_->notice().isEmpty()) << model_->notice().toStdString();
    }
  }
  // A vault made now finds no key to be rewrapped with.
  ASSERT_EQ(create(), std::nullopt);
  std::optional<std::optional<QString>> problem;
  model_->changeMasterPasswordWithBiometrics("a brand new passphrase",
                                             [&](std::optional<QString> p) { problem = p; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return problem.has_value(); }, 20000));
  EXPECT_TRUE(*problem);
  model_->lock();
  EXPECT_EQ(unlock(kPassword), Outcome::opened);
}

// Countdown tests on a simulated clock: advance moves it and tick makes the model look at it, so
// 900 seconds pass without waiting.
class IdleTest : public AppModelTest {
 protected:
  // Ticks once a (simulated) second and returns every value published meanwhile.
  std::vector<std::optional<int>> run(int seconds) {
    std::vector<std::optional<int>> published;
    auto c = QObject::connect(model_.get(), &AppModel::secondsUntilAutoLockChanged,
                              [&](std::optional<int> v) { published.push_back(v); });
    // Ends early once the vault locks. Values published between two runs are not in the list,
    // because the slot is connected only while this loop runs.
    for (int i = 0; i < seconds && model_->phase() == Phase::unlocked; ++i) {
      advance(1);
      model_->tick();
    }
    QObject::disconnect(c);
    return published;
  }
};

// Above a minute a value comes when the whole minutes change: 900 is 15 minutes, 899 is 14, 839 is
// 13, and so on to 119, which is 1. From 60 down every second is published, and the lock at 900
// seconds publishes an empty value. That makes 1 + 13 + 60 + 1 = 75 values.
TEST_F(IdleTest, DefaultIntervalPublishesMinutesThenSecondsAndLocksAt900) {
  ASSERT_EQ(create(), std::nullopt);
  EXPECT_EQ(model_->secondsUntilAutoLock(), 900);
  const auto published = run(901);
  std::vector<std::optional<int>> expected = {899};
  for (int v = 839; v >= 119; v -= 60) expected.push_back(v);
  for (int v = 60; v >= 1; --v) expected.push_back(v);
  expected.push_back(std::nullopt);
  EXPECT_EQ(published, expected);
  EXPECT_EQ(model_->phase(), Phase::locked);
}

// With an interval of 120, activity after 100 seconds starts the count again: one tick leaves 119,
// 118 more bring the elapsed time to 119 and leave the vault open, and the next reaches 120 and
// locks it.
TEST_F(IdleTest, ActivityRestartsTheCountdownAndIsIgnoredWhileLocked) {
  ASSERT_EQ(create(), std::nullopt);
  model_->setIdleInterval(120);
  run(100);
  model_->noteActivity();
  EXPECT_EQ(run(1), (std::vector<std::optional<int>>{119}));
  run(118);
  EXPECT_EQ(model_->phase(), Phase::unlocked);
  run(1);
  EXPECT_EQ(model_->phase(), Phase::locked) << "elapsed equal to the interval locks";

  const auto before = model_->idle().lastActivity;
  advance(5);
  model_->noteActivity();
  EXPECT_EQ(model_->idle().lastActivity, before);
}

// Without an interval the 2000 ticks publish a single empty value, which tells listeners that the
// countdown is gone, and then nothing more.
TEST_F(IdleTest, NoIntervalPublishesNothingAndNeverLocks) {
  ASSERT_EQ(create(), std::nullopt);
  model_->setIdleInterval(std::nullopt);
  const auto published = run(2000);
  EXPECT_EQ(published, (std::vector<std::optional<int>>{std::nullopt}));
  EXPECT_EQ(model_->phase(), Phase::unlocked);
}

// The triggers come at about 0, 200 and 400 ms. At 1200 ms, 800 ms after the last, nothing may
// have been sent; the one request must follow within another second. No vault exists here:
// requests are held back while locked, but not in first run.
TEST_F(AppModelTest, ThreeTriggersWithinASecondGiveOneReconnectRequest) {
  QSignalSpy requests(model_.get(), &AppModel::reconnectRequestChanged);
  model_->requestReconnect();
  QTest::qWait(200);
  model_->requestReconnect();
  QTest::qWait(200);
  model_->requestReconnect();
  QTest::qWait(800);
  EXPECT_EQ(requests.count(), 0) << "the debounce runs from the last trigger";
  ASSERT_TRUE(QTest::qWaitFor([&] { return requests.count() == 1; }, 1000));
  QTest::qWait(300);
  EXPECT_EQ(model_->reconnectRequest(), 1);
}

// Repeated reports of a working network, the first one included, are no change. Only false
// followed by true counts as coming back.
TEST_F(AppModelTest, OnlyANetworkThatComesBackAsksForAReconnect) {
  QSignalSpy requests(model_.get(), &AppModel::reconnectRequestChanged);
  model_->pathDidUpdate(true);
  model_->pathDidUpdate(true);
  QTest::qWait(1200);
  EXPECT_EQ(requests.count(), 0);
  model_->pathDidUpdate(false);
  model_->pathDidUpdate(true);
  ASSERT_TRUE(requests.wait(2000));
  EXPECT_EQ(model_->reconnectRequest(), 1);
}

TEST_F(AppModelTest, ScreenLockSignalOnTheSessionBusLocksTheVault) {
  testsupport::PrivateBus bus;
  const QString name = QStringLiteral("app-model-test");
  {
    QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
    ASSERT_TRUE(session.isConnected());
    // A connection name that was never opened gives a disconnected QDBusConnection, so the
    // listener hears only the private session bus.
    corvanthel::platform::ScreenLockListener listener(session, QDBusConnection(QStringLiteral("none")),
                                          std::nullopt);
    model_->watch(nullptr, &listener, nullptr);
    ASSERT_EQ(create(), std::nullopt);
    ASSERT_TRUE(bus.sendSignal("/org/freedesktop/ScreenSaver",
                               "org.freedesktop.ScreenSaver.ActiveChanged", "boolean:true"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model_->phase() == Phase::locked; }, 5000));

    // While locked a lock signal changes nothing; the unlock signal asks to reconnect, and
    // the request is made once the vault is open again.
    QSignalSpy requests(model_.get(), &AppModel::reconnectRequestChanged);
    ASSERT_TRUE(bus.sendSignal("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.ActiveChanged",
                               "boolean:true"));
    ASSERT_TRUE(bus.sendSignal("/org/gnome/ScreenSaver", "org.gnome.ScreenSaver.ActiveChanged",
                               "boolean:false"));
    // The wait must run out: the unlock signal is remembered, but no request goes out while the
    // vault is locked.
    EXPECT_FALSE(requests.wait(1500));
    EXPECT_EQ(model_->phase(), Phase::locked);
    ASSERT_EQ(unlock(kPassword), Outcome::opened);
    ASSERT_TRUE(requests.wait(3000));
  }
  QDBusConnection::disconnectFromBus(name);
}

// A request that falls due while the vault is locked is kept and sent once after it opens, whether
// by password or by fingerprint. It does not outlive a reset.
TEST_F(AppModelTest, AReconnectRequestMadeWhileLockedIsMadeAfterTheUnlock) {
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  struct Case {
    const char* name;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"by password", [&] { ASSERT_EQ(unlock(kPassword), Outcome::opened); }},
      {"by fingerprint",
       [&] {
         model_->unlockWithBiometrics();
         ASSERT_TRUE(QTest::qWaitFor([&] { return model_->phase() == Phase::unlocked; }, 10000));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model_->lock();
    QSignalSpy requests(model_.get(), &AppModel::reconnectRequestChanged);
    const int before = model_->reconnectRequest();
    model_->pathDidUpdate(false);
    model_->pathDidUpdate(true);  // the network came back while the vault was locked
    EXPECT_FALSE(requests.wait(AppModel::kReconnectDebounceMs + 500))
        << "nothing reconnects from a locked vault";
    // A failed ASSERT inside the lambda leaves only the lambda; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(c.open());
    ASSERT_TRUE(requests.wait(AppModel::kReconnectDebounceMs + 2000)) << "the request was lost";
    EXPECT_EQ(model_->reconnectRequest(), before + 1);
    QTest::qWait(AppModel::kReconnectDebounceMs + 200);
    EXPECT_EQ(requests.count(), 1) << "made once";
  }

  // An unlock with no request waiting asks for nothing; a reset forgets what waited.
  QSignalSpy requests(model_.get(), &AppModel::reconnectRequestChanged);
  model_->lock();
  ASSERT_EQ(unlock(kPassword), Outcome::opened);
  model_->lock();
  model_->requestReconnect();
  // Lets the debounce run out while locked, so the request is waiting for an unlock when the reset
  // comes, rather than still in its timer.
  QTest::qWait(AppModel::kReconnectDebounceMs + 200);
  EXPECT_EQ(reset(), std::nullopt);
  ASSERT_EQ(create("another long password"), std::nullopt);
  QTest::qWait(AppModel::kReconnectDebounceMs + 300);
  EXPECT_EQ(requests.count(), 0);
}

// A request in first run is dropped, not saved up: after the create the counter rises to 2 from
// the two later calls alone.
TEST_F(AppModelTest, ExportRequestsCountOnlyWhileUnlocked) {
  model_->requestExport();
  EXPECT_EQ(model_->exportRequest(), 0);
  ASSERT_EQ(create(), std::nullopt);
  model_->requestExport();
  model_->requestExport();
  EXPECT_EQ(model_->exportRequest(), 2);
}

}  // namespace

namespace {

// A keyring whose load (or remove) waits until the test opens the gate, and which notes
// being destroyed while a call is still inside it.
class GatedKeyring : public InMemoryMasterKeyStore {
 public:
  enum class Call { load, remove, store };
  explicit GatedKeyring(std::shared_ptr<std::atomic<bool>> destroyedInUse, Call gated = Call::load)
      : destroyedInUse_(std::move(destroyedInUse)), gated_(gated) {}
  // The flag is shared with the test, so it can still be read after the keyring is gone. inside_
  // is true only from the gated call's arrival until its base call has returned.
  ~GatedKeyring() override {
    if (inside_) *destroyedInUse_ = true;
  }
  corvanthel::base::Result<std::optional<SecureBytes>, MasterKeyStoreError> load() override {
    if (gated_ == Call::load) pass();
    auto key = InMemoryMasterKeyStore::load();
    inside_ = false;
    return key;
  }
  corvanthel::base::Status<MasterKeyStoreError> remove() override {
    if (gated_ == Call::remove) pass();
    auto removed = InMemoryMasterKeyStore::remove();
    inside_ = false;
    return removed;
  }
  corvanthel::base::Status<MasterKeyStoreError> store(const SecureBytes& key) override {
    if (gated_ == Call::store) pass();
    auto stored = InMemoryMasterKeyStore::store(key);
    inside_ = false;
    return stored;
  }
  // Blocks the calling thread with no time limit and does not run its event loop, so the operation
  // must be on its way to the worker by then. entered_ is not cleared: after a first entry this
  // returns at once.
  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  // Announces the arrival, then sleeps until open is called. open_ stays true, so once opened the
  // gate lets later calls through. One condition variable serves both directions, hence notify_all
  // and a predicate on each wait.
  void pass() {
    inside_ = true;
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }

  std::shared_ptr<std::atomic<bool>> destroyedInUse_;
  const Call gated_;
  // Atomic because the worker writes it outside the mutex while the destructor may read it on
  // another thread.
  std::atomic<bool> inside_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool open_ = false;
};

// The pipe is fed only after the lock, so the unlock cannot have finished before it. The right
// password is then reported as interrupted, not as wrong, and starts no backup.
TEST_F(AppModelTest, ALockDuringAPasswordUnlockLeavesTheVaultLocked) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  gateTheKeyslot();
  std::optional<Outcome> outcome;
  model_->unlock(kPassword, [&](Outcome o) { outcome = o; });
  ASSERT_TRUE(model_->isWorking());
  model_->lock();  // the screen locked while the password was being checked
  auto feeder = feedKeyslot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
  feeder.join();
  EXPECT_EQ(*outcome, Outcome::interrupted);
  EXPECT_EQ(model_->phase(), Phase::locked);
  EXPECT_FALSE(model_->database());
  EXPECT_FALSE(model_->isWorking());
  EXPECT_FALSE(model_->unlockFailed()) << "the password was not wrong";
  EXPECT_TRUE(backups_.starts.size() == 1u) << "only the create's backup";
}

// The same race, with the lock coming from the listener's signal. Neither bus is connected; the
// test emits the signal itself.
TEST_F(AppModelTest, AScreenLockDuringAPasswordUnlockLeavesTheVaultLocked) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  corvanthel::platform::ScreenLockListener listener(QDBusConnection(QStringLiteral("none")),
                                        QDBusConnection(QStringLiteral("none")), std::nullopt);
  model_->watch(nullptr, &listener, nullptr);
  gateTheKeyslot();
  std::optional<Outcome> outcome;
  model_->unlock(kPassword, [&](Outcome o) { outcome = o; });
  emit listener.lockRequested();
  QCoreApplication::processEvents();  // the queued lock request arrives
  auto feeder = feedKeyslot();
  ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
  feeder.join();
  EXPECT_EQ(*outcome, Outcome::interrupted);
  EXPECT_EQ(model_->phase(), Phase::locked);
}

// A create that is locked meanwhile still ends well, but in locked rather than unlocked: no
// database stays open, no countdown runs and no backup starts. While the worker runs, the phase
// stays first run.
TEST_F(AppModelTest, ALockDuringACreateLeavesTheNewVaultLocked) {
  std::optional<std::optional<AppModel::CreateProblem>> problem;
  model_->createVault(kPassword, false, [&](std::optional<AppModel::CreateProblem> p) { problem = p; });
  ASSERT_TRUE(model_->isWorking());
  model_->lock();
  EXPECT_EQ(model_->phase(), Phase::firstRun) << "a lock does not invent a vault";
  ASSERT_TRUE(QTest::qWaitFor([&] { return problem.has_value(); }, 20000));
  EXPECT_FALSE(*problem);
  EXPECT_EQ(model_->phase(), Phase::locked);
  EXPECT_FALSE(model_->database());
  EXPECT_TRUE(backups_.starts.empty());
  EXPECT_EQ(model_->secondsUntilAutoLock(), std::nullopt);
  EXPECT_EQ(unlock(kPassword), Outcome::opened) << "the vault was made whole";
}

TEST_F(AppModelTest, ALockDuringAFingerprintUnlockLeavesTheVaultLocked) {
  auto destroyedInUse = std::make_shared<std::atomic<bool>>(false);
  auto gated = std::make_shared<GatedKeyring>(destroyedInUse);
  keyring_ = gated;
  makeModel();
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  model_->lock();
  model_->unlockWithBiometrics();
  // The loop has to run until the work has begun, because waitUntilEntered then blocks this thread
  // and with it the loop.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->isWorking(); }, 10000));
  gated->waitUntilEntered();
  model_->lock();
  gated->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->isWorking(); }, 10000));
  EXPECT_EQ(model_->phase(), Phase::locked);
  EXPECT_FALSE(model_->database());
}

// Destroying the model blocks until the worker is done, so the feeder is started beforehand and
// writes 100 ms later. The callback refers to a local of the test and must not be called once the
// model is going.
TEST_F(AppModelTest, QuittingDuringAPasswordUnlockWaitsForTheWorkerAndReportsNothing) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  gateTheKeyslot();
  bool reported = false;
  model_->unlock(kPassword, [&](Outcome) { reported = true; });
  // The document arrives only after the model has begun to go away.
  auto feeder = feedKeyslot(std::chrono::milliseconds(100));
  model_.reset();
  feeder.join();
  QTest::qWait(0);
  EXPECT_FALSE(reported);
}

TEST_F(AppModelTest, QuittingDuringAFingerprintUnlockFreesNothingTheWorkerUses) {
  auto destroyedInUse = std::make_shared<std::atomic<bool>>(false);
  auto gated = std::make_shared<GatedKeyring>(destroyedInUse);
  keyring_ = gated;
  makeModel();
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  model_->lock();
  model_->unlockWithBiometrics();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->isWorking(); }, 10000));
  gated->waitUntilEntered();
  // Only a weak pointer goes into the thread: a shared one would itself keep the keyring alive and
  // hide an early release.
  std::thread opener([gated = std::weak_ptr<GatedKeyring>(gated), &destroyedInUse] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (auto keyring = gated.lock()) {
      keyring->open();
    } else {
      *destroyedInUse = true;  // freed while its load was still waiting
    }
  });
  // As at the end of the process: the application drops its keyring and its model.
  gated.reset();
  // After this the remaining shares are with the model and its worker. If they let go before load
  // returned, either the keyring's destructor or the opener would set the flag.
  keyring_.reset();
  model_.reset();
  opener.join();
  EXPECT_FALSE(*destroyedInUse);
}

// The gate is on remove. Building the model and creating the vault do not reach it, as the keyring
// is empty and the fingerprint switch off, so the reset's own removal is what gets held.
TEST_F(AppModelTest, AResetErasesOnAWorkerAndNoVaultIsMadeBeforeItEnds) {
  auto destroyedInUse = std::make_shared<std::atomic<bool>>(false);
  auto gated = std::make_shared<GatedKeyring>(destroyedInUse, GatedKeyring::Call::remove);
  keyring_ = gated;
  makeModel();
  ASSERT_EQ(create(), std::nullopt);
  std::optional<std::optional<QString>> problem;
  model_->resetVault([&](std::optional<QString> p) { problem = p; });
  gated->waitUntilEntered();
  // The erase waits on the keyring, and the call has long returned: the vault is closed.
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  EXPECT_FALSE(model_->database());
  EXPECT_TRUE(model_->isWorking());
  // The keyring comes before the files in eraseVault, so with its removal held the key slot is
  // still there.
  EXPECT_TRUE(std::filesystem::exists(support() / "keyslot.json")) << "the files go on the worker";
  // The first-run screen waits for the erase, without claiming to create anything.
  corvanthel::shell::FirstRunView screen(*model_, theme_);
  // These two entries are enough to enable the button once the erase has ended, so its being
  // disabled now comes from the running erase.
  screen.passwordField()->setText("another long password");
  screen.confirmField()->setText("another long password");
  EXPECT_FALSE(screen.createButton()->isEnabled());
  EXPECT_FALSE(screen.progressLabel()->isVisibleTo(&screen));
  // A vault made now would be erased with the old one: it is refused until the erase ends.
  bool created = false;
  // Dropped without calling back: created is still false after the erase has ended. The second
  // reset is dropped the same way, while the password change below answers with a problem before
  // it returns.
  model_->createVault("another long password", false,
                      [&](std::optional<AppModel::CreateProblem>) { created = true; });
  model_->resetVault([&](std::optional<QString>) { ADD_FAILURE() << "a second reset ran"; });
  // So would a key slot rewritten now: a password change is refused at once.
  std::optional<std::optional<QString>> changed;
  model_->changeMasterPassword(kPassword, "another long password",
                               [&](std::optional<QString> p) { changed = p; });
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
  gated->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return problem.has_value(); }, 20000));
  EXPECT_EQ(*problem, std::nullopt);
  EXPECT_FALSE(created);
  EXPECT_FALSE(model_->isWorking());
  EXPECT_TRUE(screen.createButton()->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(support() / "keyslot.json"));
  EXPECT_FALSE(std::filesystem::exists(support() / "vault.db"));
  EXPECT_EQ(create("another long password"), std::nullopt);
  EXPECT_FALSE(*destroyedInUse);
}

// Holds the making of a vault's files until the test opens it.
struct VaultMakerGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;

  void pass() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [&] { return open; });
  }
  void waitUntilEntered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// "Reset Vault" while "Creating the vault…": the erase waits for the files being made and
// takes them, and neither the phase nor fingerprint unlock comes back with them.
TEST_F(AppModelTest, AResetDuringACreateWaitsForItAndErasesWhatItMade) {
  auto gate = std::make_shared<VaultMakerGate>();
  auto deps = dependencies();
  // Waits at the gate and then makes a real vault, so the files appear only after the reset has
  // been asked for and there is something to erase.
  deps.makeVault = [gate](std::string_view passphrase, const std::filesystem::path& directory,
                          std::int64_t memKiB, bool calibrate) {
    gate->pass();
    return corvanthel::vault_store::VaultAccount::create(passphrase, directory, memKiB, calibrate);
  };
  model_ = std::make_unique<AppModel>(std::move(deps));
  std::optional<std::optional<AppModel::CreateProblem>> created;
  // Asks for fingerprint unlock too, which would store a key and set the switch if the create went
  // on after the reset.
  model_->createVault(kPassword, true, [&](std::optional<AppModel::CreateProblem> p) { created = p; });
  gate->waitUntilEntered();
  std::optional<std::optional<QString>> reset;
  model_->resetVault([&](std::optional<QString> p) { reset = p; });
  gate->release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return created && reset; }, 20000));
  ASSERT_TRUE(*created) << "no vault was made";
  EXPECT_EQ((*created)->kind, AppModel::CreateProblem::Kind::reset);
  EXPECT_EQ(*reset, std::nullopt);
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  EXPECT_FALSE(model_->database());
  model_.reset();  // waits for every worker, an enrolment included
  EXPECT_FALSE(std::filesystem::exists(support() / "keyslot.json"));
  EXPECT_FALSE(std::filesystem::exists(support() / "vault.db"));
  EXPECT_FALSE(keyring_->exists());
  EXPECT_FALSE(corvanthel::shell::biometricUnlockEnabled(prefs_));
}

// A database left without its key slot is another vault: a create says so and touches it
// not.
TEST_F(AppModelTest, ACreateBesideADatabaseWithoutItsKeySlotSaysSoAndKeepsIt) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  std::filesystem::remove(support() / "keyslot.json");
  const auto size = std::filesystem::file_size(support() / "vault.db");
  makeModel();
  ASSERT_EQ(model_->phase(), Phase::firstRun);
  std::optional<std::optional<AppModel::CreateProblem>> created;
  model_->createVault(kPassword, false, [&](std::optional<AppModel::CreateProblem> p) { created = p; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return created.has_value(); }, 20000));
  ASSERT_TRUE(*created);
  EXPECT_EQ((*created)->kind, AppModel::CreateProblem::Kind::databaseExists);
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  EXPECT_FALSE(std::filesystem::exists(support() / "keyslot.json"));
  EXPECT_EQ(std::filesystem::file_size(support() / "vault.db"), size);

  corvanthel::shell::FirstRunView screen(*model_, theme_);
  screen.passwordField()->setText(kPassword);
  screen.confirmField()->setText(kPassword);
  // The same refusal through the screen: its message has to name both files and their folder, so
  // that the user can find them.
  screen.create();
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.errorLabel()->isVisibleTo(&screen); }, 20000));
  const QString shown = screen.errorLabel()->text();
  EXPECT_TRUE(shown.contains("vault.db") && shown.contains("keyslot.json") &&
              shown.contains(QString::fromStdString(support().string())))
      << shown.toStdString();
}

// The store is held while the reset is asked for, then both go on. The erase must have the last
// word on the keyring, otherwise the enrolment would put the key back after its removal.
TEST_F(AppModelTest, AnEnrolmentThatEndsAfterAResetLeavesNoKeyBehind) {
  auto destroyedInUse = std::make_shared<std::atomic<bool>>(false);
  auto gated = std::make_shared<GatedKeyring>(destroyedInUse, GatedKeyring::Call::store);
  keyring_ = gated;
  makeModel();
  ASSERT_EQ(create(), std::nullopt);
  // Settings: "Enable fingerprint", then "Reset Vault…" while the key is on its way.
  std::optional<AppModel::EnrollResult> enrolled;
  model_->enrollBiometrics(kPassword, [&](AppModel::EnrollResult r) { enrolled = r; });
  gated->waitUntilEntered();
  std::optional<std::optional<QString>> problem;
  model_->resetVault([&](std::optional<QString> p) { problem = p; });
  gated->open();
  ASSERT_TRUE(QTest::qWaitFor([&] { return enrolled && problem; }, 20000));
  EXPECT_NE(enrolled->kind, AppModel::EnrollResult::Kind::enabled);
  EXPECT_EQ(*problem, std::nullopt);
  EXPECT_FALSE(gated->exists()) << "the erased vault's key stays in the keyring";
  EXPECT_FALSE(corvanthel::shell::biometricUnlockEnabled(prefs_));

  // The next vault, made without fingerprint unlock, cannot be rewrapped around it.
  ASSERT_EQ(create("another long password"), std::nullopt);
  EXPECT_FALSE(model_->biometricUnlockOffered());
  EXPECT_FALSE(*destroyedInUse);
}

// Notices change twice: the failure sets one and dismissing clears it. The backup that worked adds
// no change.
TEST_F(AppModelTest, AFailedDailyBackupIsShownAsANotice) {
  QSignalSpy notices(model_.get(), &AppModel::noticeChanged);
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(backups_.starts.size(), 1u);
  // The backup reports from its own thread.
  std::thread([finished = backups_.starts[0].finished] {
    finished("cannot write /x: No space left");
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->notice().isEmpty(); }, 5000));
  EXPECT_EQ(model_->notice(),
            "The daily backup could not be written: cannot write /x: No space left");
  model_->dismissNotice();
  EXPECT_TRUE(model_->notice().isEmpty());
  std::thread([finished = backups_.starts[0].finished] { finished(std::nullopt); }).join();
  QTest::qWait(50);
  EXPECT_TRUE(model_->notice().isEmpty()) << "a backup that worked says nothing";
  EXPECT_EQ(notices.count(), 2);
}

// A reset whose files went is a success to its caller even if the keyring refused; the refusal
// goes to the notice. That names the keyring's service, so the user can find the item left there.
TEST_F(AppModelTest, AKeyringItemThatAResetCannotRemoveIsShownAsANotice) {
  ASSERT_EQ(create(), std::nullopt);
  ASSERT_EQ(enroll(kPassword).kind, AppModel::EnrollResult::Kind::enabled);
  keyring_->setAvailable(false);
  EXPECT_EQ(reset(), std::nullopt) << "the files went";
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  ASSERT_FALSE(model_->notice().isEmpty());
  EXPECT_TRUE(model_->notice().contains("could not be removed from the keyring"))
      << model_->notice().toStdString();
  EXPECT_TRUE(model_->notice().contains(masterKeyService));

  // Without fingerprint unlock an unavailable keyring holds nothing of ours.
  model_->dismissNotice();
  // The keyring is still unavailable, but this vault has fingerprint unlock off, so the refusal is
  // no problem and gives no notice. The count of 2 is one removal tried by each reset.
  ASSERT_EQ(create("another long password"), std::nullopt);
  EXPECT_EQ(reset(), std::nullopt);
  EXPECT_EQ(keyring_->removeCalls(), 2);
  EXPECT_TRUE(model_->notice().isEmpty());
}

}  // namespace
