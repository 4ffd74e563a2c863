/*
 * Exercises the preference readers and the window placement functions against a real settings
 * file. Values reach that file either through a raw QSettings write or through the setters of
 * Preferences, and are then read back with the shell's functions. The cases cover a file with
 * nothing stored, values that cannot be used, values that can, and a placement that is absent,
 * stored or damaged. A Preferences is opened after a raw write, so it starts from what that write
 * left.
 */
#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/WindowPlacement.h"

#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

class AppPreferencesTest : public ::testing::Test {
 protected:
  // The same path comes back throughout one test, so several Preferences objects can share a file;
  // gtest builds a new fixture for each test, which gives each its own directory.
  QString file() const { return QString::fromStdString((dir_.path() / "p.conf").string()); }
  void store(const QString& key, const QVariant& value) {
    // The temporary QSettings is destroyed at the end of this statement, which flushes the value
    // to the file before the caller goes on to open it.
    QSettings(file(), QSettings::IniFormat).setValue(key, value);
  }
  testsupport::TempDir dir_;
};

TEST_F(AppPreferencesTest, AFreshAccountHasTheDefaults) {
  corvanthel::platform::Preferences prefs(file());
  EXPECT_EQ(corvanthel::shell::terminalFontName(prefs), QString());
  EXPECT_EQ(corvanthel::shell::terminalFontSize(prefs), 13.0);
  EXPECT_EQ(corvanthel::shell::terminalScrollback(prefs), 1000);
  EXPECT_FALSE(corvanthel::shell::copyModeHintSuppressed(prefs));
  EXPECT_FALSE(corvanthel::shell::biometricUnlockEnabled(prefs));
  EXPECT_TRUE(corvanthel::shell::autoBackupEnabled(prefs));
  // Asking for the default must not write it: the key is still absent after the read above.
  EXPECT_FALSE(prefs.contains(corvanthel::shell::prefkeys::autoBackupEnabled));
}

TEST_F(AppPreferencesTest, UnusableStoredValuesGiveTheDefaultAndStayStored) {
  struct Case {
    QString key;
    QVariant stored;
  };
  const Case cases[] = {
      {corvanthel::shell::prefkeys::terminalFontSize, 0},
      {corvanthel::shell::prefkeys::terminalFontSize, -4.5},
      {corvanthel::shell::prefkeys::terminalScrollback, 0},
      {corvanthel::shell::prefkeys::terminalScrollback, -10},
      {corvanthel::shell::prefkeys::autoBackupEnabled, "no"},
      {corvanthel::shell::prefkeys::autoBackupEnabled, 0},
  };
  // The file is not reset between rounds, so bad values pile up: in the last one it holds -4.5,
  // -10 and 0 together, and all three readers must still fall back.
  for (const auto& c : cases) {
    store(c.key, c.stored);
    corvanthel::platform::Preferences prefs(file());
    EXPECT_EQ(corvanthel::shell::terminalFontSize(prefs), 13.0);
    EXPECT_EQ(corvanthel::shell::terminalScrollback(prefs), 1000);
    EXPECT_TRUE(corvanthel::shell::autoBackupEnabled(prefs)) << c.stored.toString().toStdString();
    // Compared as text, since an INI file keeps no number type; the fallback leaves the stored
    // value alone.
    EXPECT_EQ(prefs.text(c.key), c.stored.toString());
  }
}

TEST_F(AppPreferencesTest, UsableStoredValuesAreTakenUnchanged) {
  corvanthel::platform::Preferences prefs(file());
  prefs.setText(corvanthel::shell::prefkeys::terminalFontName, "DejaVu Sans Mono");
  prefs.setNumber(corvanthel::shell::prefkeys::terminalFontSize, 15.5);
  // The smallest positive count is kept as 1, next to the 0 that falls back to 1000.
  prefs.setInteger(corvanthel::shell::prefkeys::terminalScrollback, 1);
  prefs.setBoolean(corvanthel::shell::prefkeys::autoBackupEnabled, false);
  prefs.setBoolean(corvanthel::shell::prefkeys::biometricUnlockEnabled, true);
  EXPECT_EQ(corvanthel::shell::terminalFontName(prefs), "DejaVu Sans Mono");
  EXPECT_EQ(corvanthel::shell::terminalFontSize(prefs), 15.5);
  EXPECT_EQ(corvanthel::shell::terminalScrollback(prefs), 1);
  EXPECT_FALSE(corvanthel::shell::autoBackupEnabled(prefs));
  EXPECT_TRUE(corvanthel::shell::biometricUnlockEnabled(prefs));
}

}  // namespace

namespace {

// The window opens at the size and place it had when it closed; a placement the store
// does not hold, or cannot read, leaves the window as it is.
TEST_F(AppPreferencesTest, TheWindowsPlacementComesBackFromThePreferences) {
  corvanthel::platform::Preferences prefs(file());
  QWidget fresh;
  fresh.resize(1100, 700);
  EXPECT_FALSE(corvanthel::shell::restoreWindowPlacement(fresh, prefs));
  EXPECT_EQ(fresh.size(), QSize(1100, 700));

  QWidget closed;
  closed.setGeometry(60, 80, 640, 420);  // inside the test platform's small screen
  corvanthel::shell::storeWindowPlacement(closed, prefs);
  corvanthel::platform::Preferences reread(file());
  QWidget next;
  // Starts at a size other than the stored one, so 640 by 420 can only come from the restore.
  next.resize(1100, 700);
  ASSERT_TRUE(corvanthel::shell::restoreWindowPlacement(next, reread));
  EXPECT_EQ(next.size(), QSize(640, 420));

  // Replaces the good placement stored above, so the refusal below comes from unreadable text and
  // not from a missing key.
  store(corvanthel::shell::prefkeys::windowPlacement, QStringLiteral("not base64 !"));
  corvanthel::platform::Preferences damaged(file());
  QWidget kept;
  kept.resize(1100, 700);
  EXPECT_FALSE(corvanthel::shell::restoreWindowPlacement(kept, damaged));
  EXPECT_EQ(kept.size(), QSize(1100, 700));
}

}  // namespace
