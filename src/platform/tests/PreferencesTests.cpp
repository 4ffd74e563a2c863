/*
 * Checks the preferences store through a real INI file in a temporary directory owned by the
 * fixture. Values reach that file either through the store's own setters or raw through QSettings,
 * and a newly built store then reads them back. The last test watches the change signals instead
 * of the file.
 */
#include "platform/Preferences.h"

#include "tests/support/PeerInfo.h"

#include <QSettings>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

class PreferencesTest : public ::testing::Test {
 protected:
  // The path is the same on each call within one test, so a second store built on it reads what
  // the first one wrote.
  QString file() const { return QString::fromStdString((dir_.path() / "prefs.conf").string()); }
  // Writes a raw INI value the way a hand-edited or older file might hold it.
  void storeRaw(const QString& key, const QVariant& value) {
    // QSettings writes its pending changes when it is destroyed, so the value is on disk once this
    // helper returns.
    QSettings raw(file(), QSettings::IniFormat);
    raw.setValue(key, value);
  }
  testsupport::TempDir dir_;
};

TEST_F(PreferencesTest, MissingKeysReadAsTheStoreDefaults) {
  corvanthel::platform::Preferences prefs(file());
  EXPECT_FALSE(prefs.text("a"));
  EXPECT_EQ(prefs.number("a"), 0.0);
  EXPECT_EQ(prefs.integer("a"), 0);
  EXPECT_FALSE(prefs.boolean("a"));
  EXPECT_FALSE(prefs.storedBoolean("a"));
}

TEST_F(PreferencesTest, ValuesSurviveANewStoreOnTheSameFile) {
  {
    corvanthel::platform::Preferences prefs(file());
    prefs.setText("name", "Mono Sans");
    prefs.setNumber("size", 14.5);
    prefs.setInteger("lines", 5000);
    prefs.setBoolean("flag", true);
    prefs.setBoolean("off", false);
  }
  // The first store was destroyed at the end of the block above, so these values come from the
  // file.
  corvanthel::platform::Preferences again(file());
  EXPECT_EQ(again.text("name"), QString("Mono Sans"));
  EXPECT_EQ(again.number("size"), 14.5);
  EXPECT_EQ(again.integer("lines"), 5000);
  EXPECT_TRUE(again.boolean("flag"));
  EXPECT_EQ(again.storedBoolean("flag"), true);
  EXPECT_EQ(again.storedBoolean("off"), false);
}

TEST_F(PreferencesTest, StoredTextsReadThroughTheTypedReaders) {
  struct Case {
    const char* stored;
    double number;
    qint64 integer;
    bool boolean;
    std::optional<bool> storedBoolean;
  };
  // "12.7" shows that the integer reader drops the fraction, and "yes" against "seven" that not
  // every non-empty word reads as true. Only the words "true" and "false" count as a stored
  // boolean; "0" does not.
  const Case cases[] = {
      {"12.7", 12.7, 12, true, std::nullopt},
      {"-3", -3.0, -3, true, std::nullopt},
      {"0", 0.0, 0, false, std::nullopt},
      {"true", 0.0, 0, true, true},
      {"false", 0.0, 0, false, false},
      {"yes", 0.0, 0, true, std::nullopt},
      {"seven", 0.0, 0, false, std::nullopt},
      {"", 0.0, 0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    storeRaw("k", QString::fromUtf8(c.stored));
    corvanthel::platform::Preferences prefs(file());
    EXPECT_DOUBLE_EQ(prefs.number("k"), c.number) << c.stored;
    EXPECT_EQ(prefs.integer("k"), c.integer) << c.stored;
    EXPECT_EQ(prefs.boolean("k"), c.boolean) << c.stored;
    EXPECT_EQ(prefs.storedBoolean("k"), c.storedBoolean) << c.stored;
  }
}

TEST_F(PreferencesTest, NotificationsArePostedOnlyWhenAsked) {
  corvanthel::platform::Preferences prefs(file());
  QSignalSpy terminal(&prefs, &corvanthel::platform::Preferences::terminalPrefsChanged);
  QSignalSpy theme(&prefs, &corvanthel::platform::Preferences::themeChanged);
  prefs.setInteger("terminalScrollback", 2000);
  // Checked before the posts below, so a signal sent by the setter itself would show here.
  EXPECT_EQ(terminal.count(), 0);
  prefs.postTerminalPrefsChanged();
  prefs.postThemeChanged();
  EXPECT_EQ(terminal.count(), 1);
  EXPECT_EQ(theme.count(), 1);
}

}  // namespace
