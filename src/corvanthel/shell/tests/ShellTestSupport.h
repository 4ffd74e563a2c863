#pragma once
// A complete application model over a temporary support folder, with the desktop's
// services replaced by test doubles and a clock the test moves.

#include <gtest/gtest.h>

#include <QWidget>
#include <QtTest/QTest>
#include <memory>
#include <vector>

#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/AutoBackup.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "corvanthel/shell/ThemeManager.h"
#include "vault-core/InMemoryMasterKeyStore.h"
#include "platform/FakeBiometricAuthenticator.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace shelltest {

inline constexpr const char* kPassword = "correct horse battery";

// Records each backup start instead of sealing a backup; a test finishes it.
class RecordingBackups : public corvanthel::shell::AutoBackupStarter {
 public:
  // Keeps what a start was given, including a share in the database, which stays open at least as
  // long as the record. The test decides when, and on which thread, to call finished.
  struct Start {
    std::shared_ptr<corvanthel::vault_store::VaultDatabase> database;
    corvanthel::shell::SecretText password;
    std::filesystem::path folder;
    Finished finished;
  };
  std::vector<Start> starts;
  void start(std::shared_ptr<corvanthel::vault_store::VaultDatabase> database,
             corvanthel::shell::SecretText password, const std::filesystem::path& folder,
             Finished finished) override {
    starts.push_back({std::move(database), std::move(password), folder, std::move(finished)});
  }
};

// Shows `window` at the screen's corner in `size` and waits until it is the active window,
// as the window a person works in.
inline void showActive(QWidget& window, QSize size) {
  window.move(0, 0);
  window.resize(size);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // Asked for only once the window is exposed, as a window that is not yet on screen cannot be
  // made active.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

class ModelFixture : public ::testing::Test {
 protected:
  // Runs after all the members below have been initialised, so the pointers given to the model
  // refer to finished objects.
  ModelFixture() { makeModel(); }

  // Only a path: the fixture does not create the folder, so a test can put something else there
  // first.
  std::filesystem::path support() const { return dir_.path() / "Corvanthel"; }

  // A new model over the same folder and preferences, as at the next start.
  void makeModel() {
    // The old model must be gone before the new one opens the same folder. Assigning alone would
    // build the new one while the old still lived.
    model_.reset();
    model_ = std::make_unique<corvanthel::shell::AppModel>(dependencies());
  }

  corvanthel::shell::AppModel::Dependencies dependencies() {
    corvanthel::shell::AppModel::Dependencies deps;
    deps.supportDirectory = support();
    deps.prefs = &prefs_;
    deps.keyring = keyring_;
    deps.biometrics = &biometrics_;
    deps.backups = &backups_;
    deps.paneMemory = &paneMemory_;
    // Reads now_ at each call, so a later advance() is seen by a model that already exists.
    deps.clock = [this] { return now_; };
    // A very small memory cost keeps key derivation quick in tests that create and unlock
    // repeatedly.
    deps.kdfMemoryKiB = 8;
    return deps;
  }

  // Takes fractions, so 0.5 adds half a second, cut to the clock's own tick. Nothing sleeps, and
  // timers of Qt do not move with it.
  void advance(double seconds) {
    now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(seconds));
  }

  // Gives the message of the problem, or nullopt when none was reported. A callback that never
  // comes fails the test through EXPECT_TRUE.
  std::optional<QString> create(const char* password = kPassword, bool biometrics = false) {
    bool finished = false;
    std::optional<QString> problem;
    model_->createVault(password, biometrics,
                        [&](std::optional<corvanthel::shell::AppModel::CreateProblem> p) {
                          if (p) problem = p->message;
                          finished = true;
                        });
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 20000));
    return problem;
  }

  // The empty optional marks that no answer has come yet; after a timeout the result is failed.
  corvanthel::shell::AppModel::UnlockOutcome unlock(const char* password) {
    std::optional<corvanthel::shell::AppModel::UnlockOutcome> outcome;
    model_->unlock(password, [&](corvanthel::shell::AppModel::UnlockOutcome o) { outcome = o; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, 20000));
    return outcome.value_or(corvanthel::shell::AppModel::UnlockOutcome::failed);
  }

  // Resets and waits for the erase; the file that could not be removed, if any.
  std::optional<QString> reset() {
    // The outer optional tells whether the callback ran, the inner one carries its answer. An
    // engaged outer with an empty inner means that everything was erased.
    std::optional<std::optional<QString>> problem;
    model_->resetVault([&](std::optional<QString> p) { problem = std::move(p); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return problem.has_value(); }, 20000));
    return problem.value_or(QStringLiteral("the reset never finished"));
  }

  corvanthel::shell::AppModel::EnrollResult enroll(const char* password) {
    std::optional<corvanthel::shell::AppModel::EnrollResult> result;
    model_->enrollBiometrics(password,
                             [&](corvanthel::shell::AppModel::EnrollResult r) { result = r; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 20000));
    return result.value_or(corvanthel::shell::AppModel::EnrollResult{
        corvanthel::shell::AppModel::EnrollResult::Kind::failed, {}});
  }

  // Declaration order matters from here on. The preferences need the folder's path and the theme
  // needs the preferences, while destruction runs in reverse: the model goes first, before the
  // services it points to, and the folder last.
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  std::shared_ptr<corvanthel::vault_core::InMemoryMasterKeyStore> keyring_ = std::make_shared<corvanthel::vault_core::InMemoryMasterKeyStore>();
  corvanthel::platform::FakeBiometricAuthenticator biometrics_;
  RecordingBackups backups_;
  corvanthel::shell::PaneMemoryStore paneMemory_;
  corvanthel::base::SystemTime now_ = std::chrono::system_clock::now();
  std::unique_ptr<corvanthel::shell::AppModel> model_;
};

}  // namespace shelltest
