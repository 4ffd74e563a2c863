// The small widgets and helpers the screens share: the secure field, the window chrome
// and the table of desktop words.
#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"

#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

#include <QLineEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Members are built in this order, folder, preferences, theme, because each needs the one before
// it.
class WidgetTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "p.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
};

TEST_F(WidgetTest, EyeButtonTogglesMaskingAndKeepsTheText) {
  corvanthel::shell::RevealableSecureField field("Master password", theme_);
  field.setText("s3cret");
  EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(field.eyeButton()->toolTip(), "Show");
  EXPECT_EQ(field.eyeButton()->accessibleName(), "Show password");
  // click() runs the handler before it returns, so the new state can be checked at once.
  field.eyeButton()->click();
  EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(field.eyeButton()->toolTip(), "Hide");
  EXPECT_EQ(field.eyeButton()->accessibleName(), "Hide password");
  field.eyeButton()->click();
  EXPECT_EQ(field.lineEdit()->echoMode(), QLineEdit::Password);
  // Revealing and masking change only the echo mode; the text must come through both switches.
  EXPECT_EQ(field.text(), "s3cret");
  EXPECT_EQ(field.lineEdit()->placeholderText(), "Master password");
}

TEST_F(WidgetTest, ReturnRunsTheSubmitActionOnlyWhenThereIsOne) {
  int submitted = 0;
  corvanthel::shell::RevealableSecureField with("p", theme_, [&] { ++submitted; });
  corvanthel::shell::RevealableSecureField without("p", theme_);
  QTest::keyClick(with.lineEdit(), Qt::Key_Return);
  // With no action given, Return must simply do nothing; calling an empty std::function would
  // throw.
  QTest::keyClick(without.lineEdit(), Qt::Key_Return);
  EXPECT_EQ(submitted, 1);
}

TEST_F(WidgetTest, ChromeAppliesOnceForTheSameValuesAndAgainForAChange) {
  QWidget window;
  corvanthel::shell::WindowChromeCoordinator chrome(&window);
  const auto& night = corvanthel::shell::palette(corvanthel::shell::ThemeID::midnight);
  const auto& day = corvanthel::shell::palette(corvanthel::shell::ThemeID::daylight);
  // The result tells whether these values differ from the last ones. The event loop runs before
  // the window itself is examined, so applying may happen after update() returns.
  EXPECT_TRUE(chrome.update({night.windowBackground, true}, night));
  QTest::qWait(10);
  EXPECT_TRUE(chrome.hasApplied());
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0x1A, 0x1C, 0x22));
  // An exact repeat is refused, which spares the window a needless restyle.
  EXPECT_FALSE(chrome.update({night.windowBackground, true}, night));
  // Same colour, other darkness: still applied.
  EXPECT_TRUE(chrome.update({night.windowBackground, false}, night));
  // Follows the previous update with no event loop in between, so the last request must win: the
  // window ends with the daylight colour and the dark flag false.
  EXPECT_TRUE(chrome.update({day.windowBackground, false}, day));
  QTest::qWait(10);
  EXPECT_EQ(window.palette().color(QPalette::Window), QColor(0xEF, 0xF1, 0xF5));
  EXPECT_EQ(chrome.appliedDark(), false);
}

TEST(LinuxWords, DesktopWordsAreReplacedFromTheOneTable) {
  // The replacement follows its place in the sentence: "with Touch ID" becomes lower-case
  // "fingerprint", while at the start of a text or of a second sentence it becomes "Fingerprint".
  // The last row has nothing to replace and must come back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"Unlock with Touch ID", "Unlock with fingerprint"},
      {"Touch ID to unlock", "Fingerprint to unlock"},
      {"One master password protects everything, encrypted on this Mac.",
       "One master password protects everything, encrypted on this computer."},
      {"There is no recovery. Touch ID is off.", "There is no recovery. Fingerprint is off."},
      {"Show Backups in Finder", "Show Backups in file manager"},
      {"Files on this Mac", "Files on this computer"},
      {"Vault is locked", "Vault is locked"},
  };
  for (const auto& [from, to] : cases) {
    EXPECT_EQ(corvanthel::shell::linuxWords(QString::fromUtf8(from)), QString::fromUtf8(to))
        << from;
  }
}

}  // namespace
