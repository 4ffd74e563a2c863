// The Settings window's panes: each setting writes its key and announces itself once
// (or not at all where nothing announces it), the General pane's auto-lock rules, and
// the About window's version line.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>

#include "corvanthel/settings/AboutWindow.h"
#include "corvanthel/settings/AppearanceSettings.h"
#include "corvanthel/settings/GeneralSettings.h"
#include "corvanthel/settings/SecuritySettings.h"
#include "corvanthel/settings/SettingsWindow.h"
#include "corvanthel/settings/TerminalSettings.h"
#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"

namespace {

using corvanthel::settings::AboutWindow;
using corvanthel::shell::ThemeID;
namespace prefkeys = corvanthel::shell::prefkeys;

// No vault is created for these tests, so the window and its panes have to work before there is
// one.
class SettingsTest : public shelltest::ModelFixture {
 protected:
  // window_ is built from model_ and theme_, which belong to the base class and so exist already.
  // The callback appends to revealed_, declared after window_ and not yet constructed at this
  // point, so it may run only once the fixture is complete.
  SettingsTest()
      : window_(*model_, theme_, [this](const QString& folder) { revealed_ << folder; }) {}

  // The marker tells a key that was never written from one that holds an empty text. The system
  // font is stored as an empty text, so the two must not look alike.
  QString stored(const QString& key) {
    return prefs_.text(key).value_or(QStringLiteral("<missing>"));
  }

  corvanthel::settings::SettingsWindow window_;
  QStringList revealed_;
};

TEST_F(SettingsTest, WindowHasFourTabsAtAFixedSize) {
  EXPECT_EQ(window_.size(), QSize(500, 580));
  // Equal minimum and maximum sizes are what stops the user from resizing the window.
  EXPECT_EQ(window_.minimumSize(), window_.maximumSize());
  const QStringList titles = {"General", "Appearance", "Terminal", "Security"};
  ASSERT_EQ(window_.tabs()->count(), 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(window_.tabs()->tabText(i), titles[i]);
  }
}

// Escape, Ctrl+W and the menus' Ctrl+Shift+W each close the window, also from inside a
// field of one of its panes.
TEST_F(SettingsTest, TheKeyboardClosesTheWindow) {
  const QKeyCombination keys[] = {QKeyCombination(Qt::Key_Escape),
                                  QKeyCombination(Qt::ControlModifier, Qt::Key_W),
                                  QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_W)};
  for (const QKeyCombination key : keys) {
    // Each key closes the window, so every round has to show and activate it again. A fatal
    // failure inside a helper doesn't end its caller by itself, and the macro around the call does
    // that here.
    ASSERT_NO_FATAL_FAILURE(shelltest::showActive(window_, window_.size()));
    // The field lies on the Security tab, which has to be the current one before the field can
    // take the focus and receive the key.
    window_.tabs()->setCurrentWidget(window_.securityPane());
    QWidget* field = window_.securityPane()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClick(field, key.key(), key.keyboardModifiers());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_.isVisible(); }, 2000))
        << QKeySequence(key).toString().toStdString();
  }
}

// The rows run in order on one window and build on each other. "same theme again" expects no
// notice only because the row before it chose that theme, and "system font" is a change only
// because "font family" moved the picker away from it.
TEST_F(SettingsTest, EachSettingWritesItsKeyAndAnnouncesOnce) {
  auto* appearance = window_.appearancePane();
  auto* terminal = window_.terminalPane();
  auto* general = window_.generalPane();
  // Each row gives the action, the key with its expected stored text, and how often each of the
  // three signals may fire. A 0 matters as much as a 1, since an extra notice fails the row too.
  struct Case {
    const char* name;
    std::function<void()> change;
    QString key;
    QString value;
    int terminalNotices;
    int themeNotices;
    int modelNotices;
  } cases[] = {
      {"theme", [&] { appearance->themeRows()[1]->click(); }, prefkeys::themeID, "daylight", 0, 1,
       0},
      {"same theme again", [&] { appearance->themeRows()[1]->click(); }, prefkeys::themeID,
       "daylight", 0, 0, 0},
      {"font size", [&] { appearance->sizeStepper()->stepUp(); }, prefkeys::terminalFontSize, "14",
       1, 0, 0},
      {"font size at its top",
       [&] {
         // The size stands at 14 from the row before, so setting 24 announces once. The step up
         // from 24 changes nothing and must stay silent, which keeps the row's total at 1.
         appearance->sizeStepper()->setValue(24);
         appearance->sizeStepper()->stepUp();
       },
       prefkeys::terminalFontSize, "24", 1, 0, 0},
      {"font family",
       [&] { appearance->fontPicker()->setCurrentIndex(appearance->fontPicker()->count() - 1); },
       prefkeys::terminalFontName,
       appearance->fontPicker()->itemData(appearance->fontPicker()->count() - 1).toString(), 1, 0,
       0},
      {"system font", [&] { appearance->fontPicker()->setCurrentIndex(0); },
       prefkeys::terminalFontName, "", 1, 0, 0},
      {"scrollback", [&] { terminal->linesStepper()->stepUp(); }, prefkeys::terminalScrollback,
       "1500", 1, 0, 0},
      {"copy-mode hint off", [&] { terminal->hintToggle()->click(); },
       prefkeys::copyModeHintSuppressed, "true", 0, 0, 0},
      {"daily backup off", [&] { general->backupToggle()->click(); }, prefkeys::autoBackupEnabled,
       "false", 0, 0, 1},
  };
  // Entry 0 is the system font and the "font family" row picks the last entry. With too few
  // entries the last one could be entry 0 itself, and no change would be announced.
  ASSERT_GE(appearance->fontPicker()->count(), 3)
      << "no fixed-pitch font installed (fonts-dejavu-core)";
  for (const auto& c : cases) {
    // The spies are made anew for each row, so their counts start at 0 and hold only what that
    // row's action caused.
    QSignalSpy terminalNotices(&prefs_, &corvanthel::platform::Preferences::terminalPrefsChanged);
    QSignalSpy themeNotices(&prefs_, &corvanthel::platform::Preferences::themeChanged);
    QSignalSpy modelNotices(model_.get(), &corvanthel::shell::AppModel::changed);
    c.change();
    EXPECT_EQ(stored(c.key), c.value) << c.name;
    EXPECT_EQ(terminalNotices.count(), c.terminalNotices) << c.name;
    EXPECT_EQ(themeNotices.count(), c.themeNotices) << c.name;
    EXPECT_EQ(modelNotices.count(), c.modelNotices) << c.name;
  }
  EXPECT_EQ(theme_.current(), ThemeID::daylight);
  EXPECT_TRUE(appearance->themeRows()[1]->isChecked());
  EXPECT_FALSE(appearance->themeRows()[0]->isChecked());
  EXPECT_FALSE(model_->autoBackupEnabled());
}

TEST_F(SettingsTest, PanesStartFromTheStoreAndKeepOutOfRangeValuesUnwritten) {
  // The values are stored before the panes are built, as if left from an earlier run. 40 lies
  // above the size stepper's top of 24, and 0 lies below the smallest usable scrollback.
  prefs_.setNumber(prefkeys::terminalFontSize, 40);
  prefs_.setInteger(prefkeys::terminalScrollback, 0);
  prefs_.setBoolean(prefkeys::copyModeHintSuppressed, true);
  corvanthel::settings::AppearanceSettingsPane appearance(theme_, prefs_);
  corvanthel::settings::TerminalSettingsPane terminal(theme_, prefs_);
  EXPECT_EQ(appearance.model().fontSize(), 40) << "taken unchanged";
  EXPECT_EQ(terminal.model().scrollback(), 1000) << "below 1 reads as 1000";
  EXPECT_FALSE(terminal.hintToggle()->isChecked());
  // With a stepper that ends at 24, a pane that stored what its widget shows would turn 40 into 24
  // just by being opened. Reading the store again shows that it keeps the user's value.
  EXPECT_EQ(prefs_.number(prefkeys::terminalFontSize), 40) << "seeding writes nothing back";
  EXPECT_EQ(prefs_.integer(prefkeys::terminalScrollback), 0);
  // The stepper reaches down to 0 and stores it; a terminal reads it as 1000 lines.
  terminal.linesStepper()->setValue(500);
  // One step is 500 lines, so 500 goes down to exactly 0. The store and the model keep that 0,
  // while shell::terminalScrollback turns it into 1000 when it is read for a terminal.
  terminal.linesStepper()->stepDown();
  EXPECT_EQ(terminal.linesStepper()->value(), 0);
  EXPECT_EQ(terminal.model().scrollback(), 0);
  EXPECT_EQ(prefs_.integer(prefkeys::terminalScrollback), 0);
  EXPECT_EQ(corvanthel::shell::terminalScrollback(prefs_), 1000);
}

TEST_F(SettingsTest, AutoLockFollowsTheToggleAndTheSlider) {
  auto* general = window_.generalPane();
  window_.show();
  window_.tabs()->setCurrentIndex(0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return general->isVisible(); }, 2000));
  EXPECT_TRUE(general->autoLockToggle()->isChecked());
  EXPECT_EQ(general->minutesSlider()->value(), 15);
  EXPECT_EQ(general->minutesLabel()->text(), "15 min");
  general->minutesSlider()->setValue(1);
  // The slider counts minutes and the model's interval seconds: 1 becomes 60 and 60 becomes 3600.
  EXPECT_EQ(model_->idle().interval, 60);
  general->minutesSlider()->setValue(60);
  EXPECT_EQ(model_->idle().interval, 3600);
  general->autoLockToggle()->click();
  // Switched off, the interval is empty rather than 0 or very large, so code that reads it has to
  // handle the missing value.
  EXPECT_EQ(model_->idle().interval, std::nullopt);
  EXPECT_FALSE(general->minutesSlider()->isVisibleTo(general));
  general->autoLockToggle()->click();
  EXPECT_EQ(model_->idle().interval, 3600) << "from the slider, not 15 minutes";
}

TEST_F(SettingsTest, GeneralPaneIsSeededFromTheRunningInterval) {
  // 1800 seconds have to come back as 30 minutes on the slider, and the seeding must leave the
  // interval itself as it was.
  model_->setIdleInterval(1800);
  corvanthel::settings::GeneralSettingsModel seeded(*model_, {});
  const auto before = model_->idle().lastActivity;
  // The clock is moved on by 5 after the last activity was noted. Otherwise the activity recorded
  // by seed() could carry the same time and the comparison below would fail.
  advance(5);
  seeded.seed();
  EXPECT_EQ(seeded.minutes(), 30);
  EXPECT_EQ(model_->idle().interval, 1800);
  EXPECT_GT(model_->idle().lastActivity, before) << "the seeding's change counts as activity";
  model_->setIdleInterval(std::nullopt);
  corvanthel::settings::GeneralSettingsModel off(*model_, {});
  off.seed();
  EXPECT_FALSE(off.autoLockOn());
  // With auto-lock off there is no interval to derive minutes from, so the slider rests at 15,
  // ready for when the toggle is switched on.
  EXPECT_EQ(off.minutes(), 15);
}

TEST_F(SettingsTest, ShowBackupsCreatesTheFolderAndShowsIt) {
  window_.generalPane()->showBackupsButton()->click();
  EXPECT_TRUE(std::filesystem::is_directory(support() / "backups"));
  // Exactly one folder is handed to the callback, the one that was just created.
  EXPECT_EQ(revealed_, QStringList{QString::fromStdString((support() / "backups").string())});
}

// The version falls back to "1.0" and the build to "1", each on its own. With a version of "2.3.1"
// and no build, the line reads "Version 2.3.1 (1)" and keeps the known part.
TEST(AboutRules, VersionLineFallsBackPartByPart) {
  struct Case {
    std::optional<QString> shortVersion;
    std::optional<QString> build;
    QString expected;
  } cases[] = {
      {"2.3.1", "118", "Version 2.3.1 (118)"},
      {std::nullopt, std::nullopt, "Version 1.0 (1)"},
      {"2.3.1", std::nullopt, "Version 2.3.1 (1)"},
      {std::nullopt, "7", "Version 1.0 (7)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AboutWindow::versionText(c.shortVersion, c.build), c.expected);
  }
}

TEST(AboutRules, AValueOfTheWrongKindCountsAsMissing) {
  // A number where a text is expected is treated as absent, so the build falls back to 1. The
  // closing bracket in the comparison matters: "(118)" does not end with "(1)", so a number taken
  // after all would be noticed.
  qApp->setProperty("buildNumber", 118);
  EXPECT_TRUE(AboutWindow::applicationVersionText().endsWith("(1)"));
  qApp->setProperty("buildNumber", QStringLiteral("118"));
  EXPECT_TRUE(AboutWindow::applicationVersionText().endsWith("(118)"));
  // Setting an invalid QVariant removes the dynamic property. The application object is shared by
  // all tests of the process, and a value left behind would reach later ones.
  qApp->setProperty("buildNumber", QVariant());
}

}  // namespace
