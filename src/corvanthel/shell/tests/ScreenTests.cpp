// The first-run and lock screens driven through their widgets.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <fstream>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/FirstRunView.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/UnlockView.h"
#include "ShellTestSupport.h"

namespace {

using corvanthel::shell::AppModel;
using corvanthel::shell::FirstRunView;
using Phase = AppModel::Phase;
using shelltest::kPassword;

// Runs the screens against the fixture's model, theme, preferences and fake fingerprint reader.
class ScreenTest : public shelltest::ModelFixture {
 protected:
  // Replaces the whole text and does not add to it, so a test can go from one password to the next
  // without clearing the field.
  void type(corvanthel::shell::RevealableSecureField* field, const QString& text) {
    field->setText(text);
  }
};

// Ten characters are the minimum, counted as characters and not bytes: the ten caseless letters
// take 30 bytes and pass. A common password fails in any mix of case even when long enough. The
// confirmation must match in case, though not in how an accent is composed.
TEST(FirstRunRules, CreateNeedsTenCharactersNoCommonPasswordAndTheSameConfirmation) {
  struct Case {
    const char* password;
    const char* confirm;
    bool ok;
  };
  const Case cases[] = {
      {"abcdefghi", "abcdefghi", false},
      {"abcdefghij", "abcdefghij", true},
      {"QwErTyUiOp", "QwErTyUiOp", false},
      {"P4SSWORD123", "P4SSWORD123", false},
      {"abcdefghij", "Abcdefghij", false},
      {"abcdefghij", "", false},
      {"\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5"
       "\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97",
       "\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97\xE6\xBC\xA2\xE5"
       "\xAD\x97\xE6\xBC\xA2\xE5\xAD\x97",
       true},
      // Canonically equivalent spellings confirm each other.
      {"caf\xC3\xA9-au-lait", "cafe\xCC\x81-au-lait", true},
      {"cafe\xCC\x81-au-lait", "cafe\xCC\x81-au-lait", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FirstRunView::canCreate(QString::fromUtf8(c.password), QString::fromUtf8(c.confirm)), c.ok)
        << c.password << " / " << c.confirm;
  }
}

TEST(FirstRunRules, StrengthLabelsAtTheThresholds) {
  const auto& p = corvanthel::shell::palette(corvanthel::shell::ThemeID::midnight);
  // The labels change at scores of 0.34 and 0.67. Eight small letters fall just short of the first
  // and are weak, nine score 0.37 and are fair; nineteen fall just short of the second, twenty
  // score 0.7 and are strong. "password12" would score 0.5 by its length and classes but is
  // common, so it is weak. The empty password has a single space as its label.
  const std::pair<const char*, const char*> cases[] = {
      {"", " "},          {"abcdefgh", "Weak"},           {"abcdefghi", "Fair"},
      {"abcdefghijklmnopqrs", "Fair"}, {"abcdefghijklmnopqrst", "Strong"},
      {"Ab1!cdef", "Fair"}, {"Ab1!cdefg", "Strong"},      {"password12", "Weak"},
  };
  for (const auto& [password, label] : cases) {
    EXPECT_EQ(FirstRunView::strengthLevel(password, p).label, label) << password;
  }
  // One password from each band, since the colour is chosen together with the label.
  EXPECT_EQ(FirstRunView::strengthLevel("abcdefgh", p).color, p.dangerText);
  EXPECT_EQ(FirstRunView::strengthLevel("abcdefghi", p).color, p.reconnecting);
  EXPECT_EQ(FirstRunView::strengthLevel("Ab1!cdefg", p).color, p.connected);
}

TEST_F(ScreenTest, FirstRunScreenEnablesCreateAndCreatesTheVault) {
  // Set before the view is built, because the fingerprint row is created, or left out, at
  // construction.
  biometrics_.available = false;
  FirstRunView view(*model_, theme_);
  EXPECT_EQ(view.biometricsCheckBox(), nullptr) << "no reader: no fingerprint row";
  // The two fields agree here, so only the length of nine keeps the button off. In the next pair
  // the length is enough and only the case of the last letter differs.
  type(view.passwordField(), "abcdefghi");
  type(view.confirmField(), "abcdefghi");
  EXPECT_FALSE(view.createButton()->isEnabled());
  type(view.passwordField(), "abcdefghij");
  type(view.confirmField(), "abcdefghiJ");
  EXPECT_FALSE(view.createButton()->isEnabled());
  type(view.confirmField(), "abcdefghij");
  EXPECT_TRUE(view.createButton()->isEnabled());
  EXPECT_EQ(view.strengthLabel()->text(), "Fair");
  EXPECT_EQ(view.strengthHint()->text(),
            "Stronger with more characters, capital letters, numbers, symbols.");
  // Only the password changes and the confirmation stays, so the two no longer match; label and
  // hint depend on the password alone.
  type(view.passwordField(), "Abcdefghij1!");
  EXPECT_EQ(view.strengthLabel()->text(), "Strong");
  EXPECT_TRUE(view.strengthHint()->text().isEmpty()) << "a strong password needs no advice";
  // Goes back to the password that the confirmation still holds. Without this the button is
  // disabled and the click does nothing.
  type(view.passwordField(), "abcdefghij");
  view.createButton()->click();
  // The view itself is never shown, so isVisible would be false for its children. isVisibleTo asks
  // whether the label would show if the view did.
  EXPECT_TRUE(view.progressLabel()->isVisibleTo(&view));
  EXPECT_FALSE(view.createButton()->isEnabled()) << "no second vault from a double click";
  // Creation goes on after the click returns, so the test waits for the phase with a generous
  // limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->phase() == Phase::unlocked; }, 20000));
}

TEST_F(ScreenTest, FirstRunOffersFingerprintOnlyWithAReaderAndPassesTheChoice) {
  biometrics_.available = true;
  FirstRunView view(*model_, theme_);
  ASSERT_NE(view.biometricsCheckBox(), nullptr);
  EXPECT_EQ(view.biometricsCheckBox()->text(), "Unlock with fingerprint");
  EXPECT_TRUE(view.biometricsCheckBox()->isChecked());
  // The fingerprint box is left as it was found, checked, so creating the vault must also turn the
  // fingerprint unlock on.
  type(view.passwordField(), kPassword);
  type(view.confirmField(), kPassword);
  view.create();
  // Waits for the preference and not for the phase, since an unlocked vault alone would not show
  // that the choice was passed on.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return corvanthel::shell::biometricUnlockEnabled(prefs_); }, 20000));
  EXPECT_TRUE(keyring_->exists());
}

TEST_F(ScreenTest, AFailedCreationShowsTheMessageAndKeepsTheFields) {
  // A file already has the name of the support folder, so the folder cannot be created and the
  // creation fails after the fields were accepted.
  std::ofstream(dir_.path() / "Corvanthel") << "a file where the folder should be";
  FirstRunView view(*model_, theme_);
  type(view.passwordField(), kPassword);
  type(view.confirmField(), kPassword);
  view.create();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.errorLabel()->isVisibleTo(&view); }, 20000));
  EXPECT_EQ(view.errorLabel()->text(), QString::fromUtf8("Couldn’t create the vault. Please try again."));
  // The password stays and the phase is still the first run, so the user can try again without
  // typing it once more.
  EXPECT_EQ(view.passwordField()->text(), kPassword);
  EXPECT_EQ(model_->phase(), Phase::firstRun);
  type(view.confirmField(), "x");
  EXPECT_TRUE(view.errorLabel()->isVisibleTo(&view)) << "the message stays while editing";
}

// At a start on a locked vault, and at each lock, the password field has the keyboard.
TEST_F(ScreenTest, TheLockScreensPasswordFieldTakesTheKeyboard) {
  // The vault is locked before the window exists, so the window has to open directly on the lock
  // screen and not reach it through a phase change.
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  corvanthel::app::RootWindow window(*model_, theme_);
  window.show();
  // Qt gives a widget the keyboard focus only inside the active window, so the window is
  // activated, and waited for, before the focus is checked.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  auto* unlock = qobject_cast<corvanthel::shell::UnlockView*>(window.centralWidget());
  ASSERT_NE(unlock, nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return unlock->passwordField()->lineEdit()->hasFocus(); }))
      << "focus is on "
      << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                      : "nothing");
  // The keys go to whatever has the focus, not to the field by name. Finding them in the field
  // shows that a user can type without clicking first.
  QTest::keyClicks(QApplication::focusWidget(), "typed");
  EXPECT_EQ(unlock->passwordField()->text(), "typed");
}

TEST_F(ScreenTest, LockScreenWrongPasswordsThenTheHoldThenTheRightOne) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  corvanthel::shell::UnlockView view(*model_, theme_);
  EXPECT_FALSE(view.inBiometricMode());
  EXPECT_EQ(view.titleLabel()->text(), "Vault is locked");
  EXPECT_FALSE(view.messageLabel()->isVisibleTo(&view));
  EXPECT_FALSE(view.unlockButton()->isEnabled());
  // The hold begins with the fifth failure: attempts 1 to 4 leave the screen usable. The answer to
  // a password arrives later, so the loop waits for the failure count before it checks the emptied
  // field and the message.
  for (int attempt = 1; attempt <= 5; ++attempt) {
    view.passwordField()->setText("wrong password");
    // The wrong passwords are sent with the Return key and the right one later with the button, so
    // both ways of submitting are covered.
    QTest::keyClick(view.passwordField()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.failures() == attempt; }, 20000));
    EXPECT_EQ(view.passwordField()->text(), "");
    EXPECT_TRUE(view.messageLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.messageLabel()->text(), "Incorrect password.");
    EXPECT_EQ(view.isHolding(), attempt >= 5) << attempt;
  }
  // During the hold the screen takes no password.
  view.passwordField()->setText(kPassword);
  // Calls submit directly, so the hold must be enforced there and not only by a disabled button.
  // With the right password in the field, a model that is not working shows that no attempt was
  // started, not merely that one has not finished.
  view.submit();
  EXPECT_EQ(model_->phase(), Phase::locked);
  EXPECT_FALSE(model_->isWorking());
  // The hold has to end by itself, with no further input.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isHolding(); }, 2000));
  EXPECT_TRUE(view.messageLabel()->isVisibleTo(&view)) << "the message stays while typing";
  view.passwordField()->setText(kPassword);
  view.unlockButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return model_->phase() == Phase::unlocked; }, 20000));
  EXPECT_FALSE(model_->unlockFailed());
}

// Fingerprint mode needs both the preference and a reader. The mode is picked when a view is
// built, so a new view is made for each combination: neither setting's absence may be hidden by an
// earlier view's state.
TEST_F(ScreenTest, LockScreenOpensInFingerprintModeOnlyWhenOfferedAndSwitchesModes) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  {
    corvanthel::shell::UnlockView view(*model_, theme_);
    EXPECT_FALSE(view.inBiometricMode()) << "preference off";
  }
  prefs_.setBoolean(corvanthel::shell::prefkeys::biometricUnlockEnabled, true);
  biometrics_.available = false;
  {
    corvanthel::shell::UnlockView view(*model_, theme_);
    EXPECT_FALSE(view.inBiometricMode()) << "no reader";
    // Without a reader the link to fingerprint mode is hidden too, so the user cannot switch to
    // something that would not work.
    EXPECT_FALSE(view.useBiometricsLink()->isVisibleTo(&view));
  }
  biometrics_.available = true;
  corvanthel::shell::UnlockView view(*model_, theme_);
  EXPECT_TRUE(view.inBiometricMode());
  // The fake reader records the reason given with each prompt, so an empty list means that opening
  // the screen has not asked for a finger.
  EXPECT_TRUE(biometrics_.reasonsAsked.isEmpty()) << "no prompt until asked";
  view.usePasswordLink()->click();
  EXPECT_FALSE(view.inBiometricMode());
  EXPECT_TRUE(view.useBiometricsLink()->isVisibleTo(&view));
  EXPECT_EQ(view.useBiometricsLink()->text(), "Use fingerprint instead");
  // Going back by the link switches the mode and prompts at once, with no second click, so exactly
  // one reason is recorded.
  view.useBiometricsLink()->click();
  EXPECT_TRUE(view.inBiometricMode());
  EXPECT_EQ(biometrics_.reasonsAsked.size(), 1);
}

TEST_F(ScreenTest, RootWindowFollowsThePhaseAndTheMenuFollowsTheVault) {
  int built = 0;
  // The window calls this to make the unlocked screen. The count shows when that happens: not at
  // construction, and once for each unlock.
  corvanthel::app::RootWindow window(*model_, theme_, [&built]() -> QWidget* {
    ++built;
    return new QLabel(QStringLiteral("unlocked"));
  });
  QSignalSpy closeTab(&window, &corvanthel::app::RootWindow::closeTabRequested);
  EXPECT_GE(window.minimumWidth(), 900);
  EXPECT_GE(window.minimumHeight(), 560);
  EXPECT_NE(qobject_cast<FirstRunView*>(window.centralWidget()), nullptr);
  EXPECT_FALSE(window.exportAction()->isEnabled());
  EXPECT_EQ(window.exportAction()->shortcut(), QKeySequence("Ctrl+Shift+E"));
  EXPECT_EQ(window.closeTabAction()->shortcut(), QKeySequence("Ctrl+Shift+W"));
  bool tabShown = true;
  // The window asks this function whether a tab is shown. That is not enough to enable the action:
  // in the first run it stays off although the answer is yes.
  window.setShownTabCheck([&tabShown] { return tabShown; });
  EXPECT_FALSE(window.closeTabAction()->isEnabled()) << "nothing is shown behind this screen";
  // Triggering a disabled action does nothing in Qt, so the signal must not be sent. The same
  // holds for the export action after the lock.
  window.closeTabAction()->trigger();
  EXPECT_EQ(closeTab.count(), 0);
  ASSERT_EQ(create(), std::nullopt);
  EXPECT_TRUE(window.closeTabAction()->isEnabled());
  window.closeTabAction()->trigger();
  EXPECT_EQ(closeTab.count(), 1);
  tabShown = false;
  // Changing the flag does not reach the window by itself; this call makes it ask again. Code that
  // shows or closes a tab has to do the same.
  window.refreshCloseTab();
  EXPECT_FALSE(window.closeTabAction()->isEnabled()) << "no tab shown";
  tabShown = true;
  window.refreshCloseTab();
  auto* unlocked = qobject_cast<QLabel*>(window.centralWidget());
  ASSERT_NE(unlocked, nullptr);
  EXPECT_EQ(unlocked->text(), "unlocked");
  EXPECT_EQ(built, 1);
  EXPECT_TRUE(window.exportAction()->isEnabled());
  window.exportAction()->trigger();
  // The request is a counter on the model and not a flag, so a second export can be told from the
  // first.
  EXPECT_EQ(model_->exportRequest(), 1);
  model_->lock();
  EXPECT_NE(qobject_cast<corvanthel::shell::UnlockView*>(window.centralWidget()), nullptr);
  EXPECT_FALSE(window.exportAction()->isEnabled());
  EXPECT_FALSE(window.closeTabAction()->isEnabled()) << "the lock screen hides every tab";
  window.exportAction()->trigger();
  // Still 1: the shortcut and the menu entry must not start an export from the lock screen.
  EXPECT_EQ(model_->exportRequest(), 1);
  ASSERT_EQ(unlock(shelltest::kPassword), corvanthel::shell::AppModel::UnlockOutcome::opened);
  // The unlocked screen is built anew and not kept through the lock, so whatever state it held has
  // to live elsewhere to survive.
  EXPECT_EQ(built, 2) << "a new screen at each unlock";
}

TEST_F(ScreenTest, AlertsOverTheWindowTakeTheThemesColoursAndFollowAChange) {
  corvanthel::app::RootWindow window(*model_, theme_);
  // Goes to the light theme and back, so colours left over from the theme before would be noticed.
  for (auto theme : {corvanthel::shell::ThemeID::midnight, corvanthel::shell::ThemeID::daylight,
                     corvanthel::shell::ThemeID::midnight}) {
    theme_.setCurrent(theme);
    const corvanthel::shell::Palette& p = corvanthel::shell::palette(theme);
    // The window is the alert's parent, which ties it to the window whose colours it must match.
    QMessageBox alert(QMessageBox::Warning, QStringLiteral("Can't connect"),
                      QStringLiteral("The jump-host chain has a loop."), QMessageBox::Ok, &window);
    alert.show();
    EXPECT_EQ(alert.palette().color(QPalette::Window), p.windowBackground) << int(theme);
    EXPECT_EQ(alert.palette().color(QPalette::WindowText), p.textPrimary) << int(theme);
    EXPECT_EQ(alert.palette().color(QPalette::Button), p.raisedSurface) << int(theme);
  }
  QMessageBox open(QMessageBox::Warning, QStringLiteral("Couldn't save"), QStringLiteral("x"),
                   QMessageBox::Ok, &window);
  open.show();
  // The loop ended on midnight, so this is a real change, made while the alert is already on
  // screen.
  theme_.setCurrent(corvanthel::shell::ThemeID::daylight);
  EXPECT_EQ(open.palette().color(QPalette::Window),
            corvanthel::shell::palette(corvanthel::shell::ThemeID::daylight).windowBackground)
      << "an alert already open follows a change of theme";
}

}  // namespace
