/*
 * Checks the theme table, the contrast arithmetic and the manager that remembers the chosen theme.
 * Tests of the table loop over kAllThemes, so a theme added there is checked without a new test,
 * though the identifier test also needs its names. Tests of the manager work on a preferences file
 * in a temporary folder and follow a choice from the stored text to the current theme, and from a
 * change to the stored text and its signal.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>

#include "corvanthel/shell/Contrast.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace {

using corvanthel::shell::ThemeID;

class ThemeManagerTest : public ::testing::Test {
 protected:
  // The file does not exist until something is stored in it, so a test starts with no saved theme.
  QString file() const { return QString::fromStdString((dir_.path() / "p.conf").string()); }
  testsupport::TempDir dir_;
};

TEST(Themes, IdentifiersNamesAndOrder) {
  // Both arrays run parallel to kAllThemes and need an entry for each theme in the same order,
  // because its size sets the loop's end.
  const char* raw[] = {"midnight", "daylight", "nord", "tokyoNight", "dracula", "gruvbox"};
  const char* names[] = {"Midnight", "Daylight", "Nord", "Tokyo Night", "Dracula", "Gruvbox"};
  for (std::size_t i = 0; i < corvanthel::shell::kAllThemes.size(); ++i) {
    EXPECT_EQ(corvanthel::shell::text(corvanthel::shell::kAllThemes[i]), raw[i]);
    EXPECT_EQ(corvanthel::shell::displayName(corvanthel::shell::kAllThemes[i]), names[i]);
    EXPECT_EQ(corvanthel::shell::parseThemeID(raw[i]), corvanthel::shell::kAllThemes[i]);
  }
  // Parsing is exact: "tokyonight" differs from the identifier in one capital, and "Midnight" is
  // the display name rather than the identifier.
  EXPECT_FALSE(corvanthel::shell::parseThemeID("tokyonight"));
  EXPECT_FALSE(corvanthel::shell::parseThemeID("Midnight"));
  EXPECT_FALSE(corvanthel::shell::palette(ThemeID::daylight).isDark);
  EXPECT_TRUE(corvanthel::shell::palette(ThemeID::gruvbox).isDark);
}

TEST(Themes, TerminalBackgroundMatchesAndEveryAnsiTableIsComplete) {
  for (ThemeID theme : corvanthel::shell::kAllThemes) {
    const auto& p = corvanthel::shell::palette(theme);
    // A palette holds the terminal background twice, as a number and as a QColor, and the two must
    // agree or the terminal would not match what surrounds it.
    EXPECT_EQ(corvanthel::shell::colorFromNumber(p.termBackground), p.terminalBackground)
        << corvanthel::shell::text(theme).toStdString();
    EXPECT_EQ(p.ansi.size(), 16u);
    EXPECT_EQ(p.vaultColors.size(), 8u);
  }
  EXPECT_EQ(corvanthel::shell::palette(ThemeID::midnight).windowBackground,
            QColor(0x1A, 0x1C, 0x22));
  EXPECT_EQ(corvanthel::shell::palette(ThemeID::daylight).windowBackground,
            QColor(0xEF, 0xF1, 0xF5));
  // The last of the sixteen entries, so a table that is shifted or cut short shows up here.
  // Entries are written as 0xRRGGBB.
  EXPECT_EQ(corvanthel::shell::palette(ThemeID::gruvbox).ansi[15], 0xEBDBB2u);
}

// Every theme's text reads on every surface it is drawn on, text on the accent reads, and
// field borders stand out from the surfaces around and inside them - ratios computed from
// each palette.
TEST(Themes, TextAccentAndFieldBordersMeetTheirContrast) {
  using corvanthel::shell::contrastRatio;
  using corvanthel::shell::Palette;
  // Pairs a name for failure messages with a pointer to a palette member, so one list serves all
  // palettes.
  struct Named {
    const char* name;
    QColor Palette::*colour;
  };
  const Named surfaces[] = {{"windowBackground", &Palette::windowBackground},
                            {"raisedSurface", &Palette::raisedSurface},
                            {"sidebar", &Palette::sidebar},
                            {"fieldBackground", &Palette::fieldBackground},
                            {"terminalBackground", &Palette::terminalBackground}};
  const Named texts[] = {{"textPrimary", &Palette::textPrimary},
                         {"textSecondary", &Palette::textSecondary},
                         {"textMuted", &Palette::textMuted},
                         {"textFaint", &Palette::textFaint},
                         {"accentLight", &Palette::accentLight},
                         {"dangerText", &Palette::dangerText},
                         {"teal", &Palette::teal}};
  for (ThemeID theme : corvanthel::shell::kAllThemes) {
    const Palette& p = corvanthel::shell::palette(theme);
    const std::string name = corvanthel::shell::text(theme).toStdString();
    for (const auto& surface : surfaces) {
      // Five surfaces and seven text colours give 35 pairs for each theme, and a colour that fails
      // on just one surface fails the test.
      for (const auto& text : texts)
        EXPECT_GE(contrastRatio(p.*text.colour, p.*surface.colour),
                  corvanthel::shell::kTextContrast)
            << name << ": " << text.name << " on " << surface.name;
      // The border is held to its own limit, and against the field's inside as well as the
      // surfaces around it.
      EXPECT_GE(contrastRatio(p.borderStrong, p.*surface.colour),
                corvanthel::shell::kBorderContrast)
          << name << ": field border on " << surface.name;
    }
    // textOnAccent() gives one colour for a palette, so it has to read on the hover shade as well
    // as on the plain accent.
    for (const QColor& fill : {p.accent, p.accentHover})
      EXPECT_GE(contrastRatio(corvanthel::shell::textOnAccent(p), fill),
                corvanthel::shell::kTextContrast)
          << name << ": text on the accent " << fill.name().toStdString();
    EXPECT_GE(contrastRatio(p.selectionText, p.selectionBackground),
              corvanthel::shell::kTextContrast)
        << name << ": selected text";
  }
  // White where it reads, as before; the window's background on the light accents.
  using corvanthel::shell::palette;
  EXPECT_EQ(corvanthel::shell::textOnAccent(palette(ThemeID::midnight)), QColor(Qt::white));
  for (ThemeID light : {ThemeID::dracula, ThemeID::nord})
    EXPECT_EQ(corvanthel::shell::textOnAccent(palette(light)), palette(light).windowBackground);
}

TEST(Themes, TheContrastRatioIsWcags) {
  using corvanthel::shell::contrastRatio;
  // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: 1.05 / 0.05 = 21 for
  // black and white, and 1 for equal colours. The darker colour comes first here, so the function
  // must sort the two itself.
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
  EXPECT_NEAR(contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
  // This grey has a luminance of about 0.184, and 1.05 / 0.234 gives about 4.48. Skipping the sRGB
  // linearisation would give about 2.03, far outside the tolerance.
  EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
}

TEST(Themes, ColourFromNumberIsOpaqueWithExactChannels) {
  // The bytes are red FE = 254, green 80 = 128 and blue 19 = 25. The number carries no alpha, so
  // the colour must come out opaque.
  const QColor c = corvanthel::shell::colorFromNumber(0xFE8019);
  EXPECT_EQ(c.red(), 254);
  EXPECT_EQ(c.green(), 128);
  EXPECT_EQ(c.blue(), 25);
  EXPECT_EQ(c.alpha(), 255);
  EXPECT_NEAR(c.redF(), 254.0 / 255.0, 1e-6);
  EXPECT_EQ(c.spec(), QColor::Rgb);
}

TEST_F(ThemeManagerTest, StoredValuesThatAreNotExactlyARawValueGiveMidnightAndStay) {
  for (const char* stored : {"", "tokyonight", "Midnight", "solarized"}) {
    // The temporary QSettings writes its changes out when it is destroyed at the end of this
    // statement, before Preferences opens the file.
    QSettings(file(), QSettings::IniFormat).setValue("themeID", stored);
    corvanthel::platform::Preferences prefs(file());
    corvanthel::shell::ThemeManager manager(prefs);
    EXPECT_EQ(manager.current(), ThemeID::midnight) << stored;
    // Falling back to midnight must not overwrite the stored text.
    EXPECT_EQ(prefs.text("themeID"), QString(stored));
  }
  // The counterpart: an exact identifier is honoured, so the fallback above is not simply what the
  // manager gives for everything.
  QSettings(file(), QSettings::IniFormat).setValue("themeID", "dracula");
  corvanthel::platform::Preferences prefs(file());
  EXPECT_EQ(corvanthel::shell::ThemeManager(prefs).current(), ThemeID::dracula);
}

TEST_F(ThemeManagerTest, OnlyARealChangeIsStoredAndAnnounced) {
  corvanthel::platform::Preferences prefs(file());
  corvanthel::shell::ThemeManager manager(prefs);
  QSignalSpy posted(&prefs, &corvanthel::platform::Preferences::themeChanged);
  EXPECT_FALSE(prefs.contains("themeID"));
  // Midnight is already current with nothing stored. Choosing it again must neither write the key
  // nor send the signal.
  manager.setCurrent(ThemeID::midnight);
  EXPECT_EQ(posted.count(), 0);
  EXPECT_FALSE(prefs.contains("themeID"));
  // The notification's observers must already read the new value.
  QString seen;
  // Connected directly, so the lambda runs inside the emit and records what an observer can read
  // at that moment. Had the signal been sent before the value was stored, seen would not be
  // "daylight".
  QObject::connect(&prefs, &corvanthel::platform::Preferences::themeChanged,
                   [&] { seen = prefs.text("themeID").value_or(""); });
  manager.setCurrent(ThemeID::daylight);
  EXPECT_EQ(posted.count(), 1);
  EXPECT_EQ(seen, "daylight");
}

TEST_F(ThemeManagerTest, VaultTagColoursFollowTheThemeAndFallBackToTheAccent) {
  corvanthel::platform::Preferences prefs(file());
  corvanthel::shell::ThemeManager manager(prefs);
  EXPECT_EQ(manager.vaultTagColor(""), QColor(0x53, 0x4A, 0xB7));
  // A name that is not a tag colour gets the same fallback as no name.
  EXPECT_EQ(manager.vaultTagColor("crimson"), QColor(0x53, 0x4A, 0xB7));
  // The same manager is asked again after each change, so a colour kept from the earlier theme
  // would be noticed.
  manager.setCurrent(ThemeID::daylight);
  EXPECT_EQ(manager.vaultTagColor("teal"), QColor(0x17, 0x92, 0x99));
  manager.setCurrent(ThemeID::nord);
  EXPECT_EQ(manager.vaultTagColor("teal"), QColor(0x5D, 0xCA, 0xA5));
}

}  // namespace
