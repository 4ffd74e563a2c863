// The Security pane and the fingerprint sheet over a real vault: the new-password
// rules, a password change proved by fresh unlocks, switching fingerprint unlock on and
// off (a keyring that keeps its item keeps it on), and a reset only after "RESET" that
// tells what it could not remove.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <chrono>
#include <fstream>
#include <thread>

#include "corvanthel/settings/FingerprintSheet.h"
#include "corvanthel/settings/SecuritySettings.h"
#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "vault-store/VaultAccount.h"

namespace {

using corvanthel::settings::SecuritySettingsModel;
using corvanthel::settings::SecuritySettingsPane;
using shelltest::kPassword;

// Twenty characters, well over the eight that newPasswordProblem asks for, so a change refused
// with this password fails for another reason than the new-password rules.
constexpr const char* kNewPassword = "a brand new password";

class SecurityTest : public shelltest::ModelFixture {
 protected:
  // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a vault that
  // was never created.
  void SetUp() override { ASSERT_EQ(create(), std::nullopt); }

  // Reads only the stored preference. Whether the keyring holds an item is asked separately
  // through keyring_->exists(), because a removal that fails must leave both in place.
  bool fingerprintOn() { return corvanthel::shell::biometricUnlockEnabled(prefs_); }

  // Runs the event loop until the pane's change has ended, for 20 seconds at most. The ASSERT
  // leaves only this helper: after a timeout the failure is recorded and the calling test still
  // goes on to its next line.
  void waitChange(SecuritySettingsPane& pane) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !pane.model().changing(); }, 20000));
  }

  void waitSwitch(corvanthel::settings::FingerprintSwitch& fingerprint) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !fingerprint.working(); }, 20000));
  }
};

// "abc" against "xyz" breaks both rules, too short and different, and only the mismatch is told.
// Seven characters are refused and eight pass, which pins the limit from both sides. An empty
// confirmation is a mismatch too, not a case of its own.
TEST(SecurityRules, NewPasswordProblemsAreToldMismatchFirst) {
  struct Case {
    QString newPassword;
    QString confirm;
    std::optional<QString> expected;
  } cases[] = {
      {"abc", "xyz", "New passwords don't match."},
      {"abcdefg", "abcdefg", "Use at least 8 characters."},
      {"abcdefgh", "abcdefgh", std::nullopt},
      {QString::fromUtf8("ÅÄÖÜÉÈÑß"), QString::fromUtf8("ÅÄÖÜÉÈÑß"), std::nullopt},
      {"abcdefgh", "", "New passwords don't match."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecuritySettingsModel::newPasswordProblem(c.newPassword, c.confirm), c.expected)
        << c.newPassword.toStdString();
  }
}

// One pane goes through a refused change and then an accepted one, so the second half also shows
// that a refusal leaves nothing behind that blocks another try. The label alone isn't taken as
// proof: the vault is locked and unlocked again with both passwords.
TEST_F(SecurityTest, PasswordChangeIsCheckedByFreshUnlocks) {
  SecuritySettingsPane pane(*model_, theme_);
  pane.newField()->setText(kNewPassword);
  pane.confirmField()->setText(kNewPassword);
  // Both new fields already agree and are long enough, so the missing current password is the only
  // thing that can hold the button back.
  EXPECT_FALSE(pane.changeButton()->isEnabled()) << "no current password";
  pane.currentField()->setText("not the password");
  pane.changeButton()->click();
  // The check against the key slot may still be running or may already have ended when click()
  // returns. Either is accepted here; the result itself is read after the wait.
  EXPECT_TRUE(pane.passwordStatusLabel()->isVisibleTo(&pane) || pane.model().changing());
  waitChange(pane);
  EXPECT_EQ(pane.passwordStatusLabel()->text(), "Current password is incorrect.");
  EXPECT_EQ(pane.newField()->text(), kNewPassword) << "the fields keep their text";

  // Only the current password is replaced. The new one and its confirmation are still in their
  // fields from the refused attempt, and this second click relies on that.
  pane.currentField()->setText(kPassword);
  pane.changeButton()->click();
  // Has to be read before waitChange runs the event loop, while the change is still under way.
  EXPECT_FALSE(pane.changeButton()->isEnabled()) << "disabled while the key slot is rewritten";
  waitChange(pane);
  EXPECT_EQ(pane.passwordStatusLabel()->text(), "Password changed.");
  EXPECT_TRUE(pane.currentField()->text().isEmpty());
  EXPECT_TRUE(pane.newField()->text().isEmpty());
  EXPECT_TRUE(pane.confirmField()->text().isEmpty());

  // Without the lock the vault would stay open from SetUp, and the unlocks below would prove
  // nothing about the rewritten key slot. The old password has to fail as well as the new one
  // succeed, otherwise a change that merely added a password would pass.
  model_->lock();
  EXPECT_EQ(unlock(kPassword), corvanthel::shell::AppModel::UnlockOutcome::wrongPassword);
  EXPECT_EQ(unlock(kNewPassword), corvanthel::shell::AppModel::UnlockOutcome::opened);
}

TEST_F(SecurityTest, AKeySlotThatCannotBeReadIsNoWrongPassword) {
  SecuritySettingsPane pane(*model_, theme_);
  // The vault was opened before its key slot file goes, so the pane still offers the change and
  // the failure comes only when the file is needed.
  std::filesystem::remove(corvanthel::vault_store::VaultAccount::keyslotURL(support()));
  pane.currentField()->setText(kPassword);
  pane.newField()->setText(kNewPassword);
  pane.confirmField()->setText(kNewPassword);
  pane.changeButton()->click();
  waitChange(pane);
  // The password typed is the right one, so "Current password is incorrect." would mislead the
  // user. Only the start of the line is compared, as the reason after the colon can differ.
  EXPECT_TRUE(pane.passwordStatusLabel()->text().startsWith("Couldn't change the password: "))
      << pane.passwordStatusLabel()->text().toStdString();
}

// "Reset Vault…" while the key slot is rewritten: the reset waits for the rewrite, erases
// it, and the pane never says "Password changed.".
TEST_F(SecurityTest, AResetDuringAPasswordChangeWaitsForItAndTheChangeIsNotReported) {
  // The key slot becomes a named pipe: the rewrite reads it only when the test writes.
  const auto keyslot = corvanthel::vault_store::VaultAccount::keyslotURL(support());
  // The key slot's bytes are saved before the file is replaced, because the test itself has to
  // feed them to the rewrite through the pipe later.
  std::string document;
  {
    std::ifstream in(keyslot);
    document.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(keyslot);
  // mkfifo fails if the path exists, hence the removal just before. From here on, whoever opens
  // the key slot for reading is held until the test has written the document and closed its end.
  ASSERT_EQ(::mkfifo(keyslot.c_str(), 0600), 0);

  SecuritySettingsPane pane(*model_, theme_);
  pane.currentField()->setText(kPassword);
  pane.newField()->setText(kNewPassword);
  pane.confirmField()->setText(kNewPassword);
  pane.changeButton()->click();
  ASSERT_TRUE(pane.model().changing());
  // The rewrite has opened the pipe: it is inside its work.
  int writer = -1;
  // Opening a pipe for writing with O_NONBLOCK fails as long as nobody has it open for reading.
  // The first descriptor that is not negative therefore proves that the rewrite has reached its
  // read. The deadline keeps a rewrite that never starts from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while ((writer = ::open(keyslot.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_GE(writer, 0);
  // The outer optional tells whether the callback has run, the inner one carries the problem it
  // reported. An engaged outer with an empty inner means the reset finished with nothing to
  // report.
  std::optional<std::optional<QString>> reset;
  // Asked for while the rewrite is held at the pipe, so the two are sure to overlap and the
  // outcome doesn't depend on timing.
  model_->resetVault([&](std::optional<QString> p) { reset = p; });
  // The whole document has to go in with one write, since the descriptor does not block and a
  // short write is not continued. Closing it afterwards gives the reader its end of file, which
  // lets the rewrite go on.
  ASSERT_EQ(::write(writer, document.data(), document.size()), static_cast<ssize_t>(document.size()));
  ::close(writer);
  // Waits for both, the reset's callback and the end of the change, because the label is final
  // only when the change has ended as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reset && !pane.model().changing(); }, 20000));
  EXPECT_EQ(*reset, std::nullopt);
  EXPECT_NE(pane.passwordStatusLabel()->text(), "Password changed.");
  EXPECT_TRUE(pane.passwordStatusLabel()->text().contains("reset"))
      << pane.passwordStatusLabel()->text().toStdString();
  // The file is looked for only after the model has stopped working. Looked for earlier, a key
  // slot written late by the password change could be missed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->isWorking(); }, 20000));
  EXPECT_FALSE(std::filesystem::exists(keyslot)) << "no key slot is written after the erase";
  EXPECT_EQ(model_->phase(), corvanthel::shell::AppModel::Phase::firstRun);
}

// The word is compared exactly: lower case, mixed case and a space on either side are all refused,
// and nothing is trimmed.
TEST_F(SecurityTest, ResetHappensOnlyAfterTheTypedWord) {
  SecuritySettingsPane pane(*model_, theme_);
  for (const char* typed : {"", "reset", "Reset", " RESET", "RESET "}) {
    pane.resetField()->setText(typed);
    EXPECT_FALSE(pane.resetButton()->isEnabled()) << typed;
    // Goes past the disabled button straight to the model, which has to refuse the same words by
    // itself. The phase staying unlocked shows that no reset began.
    pane.model().reset(typed);
    EXPECT_EQ(model_->phase(), corvanthel::shell::AppModel::Phase::unlocked) << typed;
  }
  // A default or auto-default button would be pressed by Return in the text field, and the reset
  // must take a click of its own.
  EXPECT_FALSE(pane.resetButton()->isDefault() || pane.resetButton()->autoDefault());
  pane.resetField()->setText("RESET");
  ASSERT_TRUE(pane.resetButton()->isEnabled());
  pane.resetButton()->click();
  // The phase is expected to be firstRun as soon as click() returns, while the files may still be
  // going. That is why their absence is checked only after isWorking() has turned false.
  EXPECT_EQ(model_->phase(), corvanthel::shell::AppModel::Phase::firstRun);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_->isWorking(); }, 20000));
  EXPECT_FALSE(std::filesystem::exists(corvanthel::vault_store::VaultAccount::keyslotURL(support())));
  EXPECT_FALSE(std::filesystem::exists(corvanthel::vault_store::VaultAccount::databaseURL(support())));
  EXPECT_EQ(pane.resetField()->text(), "RESET");
  // The status line is kept for leftovers, so after a complete reset it stays hidden.
  EXPECT_FALSE(pane.resetStatusLabel()->isVisibleTo(&pane));
}

TEST_F(SecurityTest, ResetTellsWhatItCouldNotRemove) {
  SecuritySettingsPane pane(*model_, theme_);
  // A folder where the journal would be cannot be unlinked, not even by root.
  std::filesystem::create_directories(support() / "vault.db-journal" / "inside");
  // The folder put in the journal's place is not empty, so the reset runs into an entry it can't
  // remove, and the status line has to name that entry.
  pane.resetField()->setText("RESET");
  pane.resetButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane.resetStatusLabel()->isVisibleTo(&pane); }, 20000));
  EXPECT_TRUE(pane.resetStatusLabel()->text().contains("vault.db-journal"))
      << pane.resetStatusLabel()->text().toStdString();
}

// Three steps on one pane: a wrong password, a successful enrolment, and a removal tried first
// with the keyring out of reach and then with it back. After each step the preference, the keyring
// and the visible buttons have to agree.
TEST_F(SecurityTest, FingerprintUnlockSwitchesOnWithTheMasterPasswordAndOffWithTheKeyring) {
  SecuritySettingsPane pane(*model_, theme_);
  ASSERT_TRUE(pane.enableFingerprintButton()->isVisibleTo(&pane));
  pane.enrollField()->setText("wrong password");
  pane.enableFingerprintButton()->click();
  waitSwitch(pane.model().fingerprint());
  EXPECT_EQ(pane.fingerprintStatusLabel()->text(), "Incorrect master password.");
  EXPECT_EQ(pane.enrollField()->text(), "wrong password");

  pane.enrollField()->setText(kPassword);
  pane.enableFingerprintButton()->click();
  waitSwitch(pane.model().fingerprint());
  // The preference and the keyring item are checked together: the switch counts as on only with
  // both in place.
  EXPECT_TRUE(fingerprintOn());
  EXPECT_TRUE(keyring_->exists());
  EXPECT_TRUE(pane.enrollField()->text().isEmpty());
  EXPECT_TRUE(pane.enabledLabel()->isVisibleTo(&pane));
  EXPECT_TRUE(pane.fingerprintChangeButton()->isVisibleTo(&pane));

  // A keyring that cannot be reached still holds the key: fingerprint unlock stays on.
  keyring_->setAvailable(false);
  pane.removeFingerprintButton()->click();
  waitSwitch(pane.model().fingerprint());
  EXPECT_TRUE(fingerprintOn());
  EXPECT_TRUE(pane.fingerprintStatusLabel()->text().startsWith(
      "Couldn't remove the master key from the keyring ("))
      << pane.fingerprintStatusLabel()->text().toStdString();
  // The remove button stays on view after the failure, which is what makes the second try below
  // possible without opening the pane again.
  EXPECT_TRUE(pane.removeFingerprintButton()->isVisibleTo(&pane));

  keyring_->setAvailable(true);
  pane.removeFingerprintButton()->click();
  waitSwitch(pane.model().fingerprint());
  EXPECT_FALSE(fingerprintOn());
  EXPECT_FALSE(keyring_->exists());
  EXPECT_TRUE(pane.enableFingerprintButton()->isVisibleTo(&pane));
}

TEST_F(SecurityTest, FingerprintSectionSaysWhenNoReaderCanBeUsed) {
  // Has to be set before the pane is built, so that the pane meets a computer without a usable
  // reader from its start.
  biometrics_.available = false;
  SecuritySettingsPane pane(*model_, theme_);
  EXPECT_TRUE(pane.unavailableNote()->isVisibleTo(&pane));
  EXPECT_EQ(pane.unavailableNote()->text(), "Fingerprint isn't available on this computer.");
  EXPECT_FALSE(pane.enableFingerprintButton()->isVisibleTo(&pane));
  EXPECT_FALSE(pane.removeFingerprintButton()->isVisibleTo(&pane));
}

// The sheet shows one of two forms, to enable or to disable. The test goes through enabling on a
// first sheet and then builds a second one for the removal, which first fails and then succeeds.
TEST_F(SecurityTest, FingerprintSheetEnablesOnceAndClosesAfterEachChange) {
  auto sheet = std::make_unique<corvanthel::settings::FingerprintSheet>(*model_, theme_);
  EXPECT_FALSE(sheet->showsEnabledForm());
  EXPECT_TRUE(sheet->enableButton()->isDefault());
  EXPECT_FALSE(sheet->enableButton()->isEnabled()) << "empty password";
  sheet->passwordField()->setText(kPassword);
  QSignalSpy closed(sheet.get(), &QDialog::accepted);
  sheet->enableButton()->click();
  EXPECT_FALSE(sheet->enableButton()->isEnabled()) << "one enrolment at a time";
  // Return in the password field is another way to submit. Pressed while the first enrolment runs
  // it must start nothing, which the single store call counted below confirms.
  QTest::keyClick(sheet->passwordField()->lineEdit(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.count() == 1; }, 20000));
  EXPECT_EQ(keyring_->storeCalls(), 1);
  EXPECT_TRUE(fingerprintOn());

  // A new sheet is built because the first one closed when it was accepted. Being made with
  // fingerprint unlock on, this one has to come up in its enabled form.
  sheet = std::make_unique<corvanthel::settings::FingerprintSheet>(*model_, theme_);
  ASSERT_TRUE(sheet->showsEnabledForm());
  EXPECT_EQ(sheet->enabledLabel()->text(), QString::fromUtf8("✔ Fingerprint unlock is enabled."));
  EXPECT_EQ(sheet->enabledNote()->text(),
            "Your master key is stored behind fingerprint on this computer. You can still "
            "unlock with the master password.");
  EXPECT_FALSE(sheet->disableButton()->isDefault() || sheet->disableButton()->autoDefault());
  keyring_->setAvailable(false);
  // finished is emitted for an accepted dialog and for a rejected one, so a count of 0 rules out
  // both ways of closing after the failed removal.
  QSignalSpy stillOpen(sheet.get(), &QDialog::finished);
  sheet->disableButton()->click();
  waitSwitch(sheet->model());
  EXPECT_EQ(stillOpen.count(), 0) << "a failed removal keeps the sheet open";
  EXPECT_TRUE(sheet->statusLabel()->isVisibleTo(sheet.get()));
  EXPECT_TRUE(fingerprintOn());
  keyring_->setAvailable(true);
  QSignalSpy done(sheet.get(), &QDialog::accepted);
  sheet->disableButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 20000));
  EXPECT_FALSE(fingerprintOn());
}

}  // namespace
