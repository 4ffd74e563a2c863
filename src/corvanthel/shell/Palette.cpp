/*
 * Turns tables of plain numbers into the palettes the widgets draw with. palette() picks a table
 * by theme and passes it to build() on the first request, then hands out the same object each
 * time. build() assigns the colours by position and takes the tag colours from tagMap(), while
 * theme names are looked up in kThemeRows in both directions.
 */
#include "corvanthel/shell/Palette.h"

namespace corvanthel::shell {
namespace {

struct ThemeRow {
  ThemeID id;
  const char* raw;
  const char* name;
};

// Rows stand in the order of ThemeID because row() uses the enumerator's value as index: dracula
// is 4 and must be the fifth row.
constexpr ThemeRow kThemeRows[] = {
    {ThemeID::midnight, "midnight", "Midnight"}, {ThemeID::daylight, "daylight", "Daylight"},
    {ThemeID::nord, "nord", "Nord"},             {ThemeID::tokyoNight, "tokyoNight", "Tokyo Night"},
    {ThemeID::dracula, "dracula", "Dracula"},    {ThemeID::gruvbox, "gruvbox", "Gruvbox"},
};

// A palette as declared: darkness, the 21 colours in field order, the tag map, then the
// terminal's foreground, caret, selection and ANSI table (its background is colour 4).
struct PaletteNumbers {
  bool isDark;
  std::array<std::uint32_t, 21> colors;
  // Chooses the column of kTagColors. It is kept apart from isDark, though in the six tables here
  // the one is the opposite of the other.
  bool lightTags;
  std::uint32_t termForeground, termCaret, termSelection;
  // The eight normal terminal colours, then their eight bright forms.
  std::array<std::uint32_t, 16> ansi;
};

constexpr PaletteNumbers kMidnight{
    true,
    {0x1A1C22, 0x22242C, 0x1F2129, 0x15161B, 0x1A1C22, 0x676D93, 0x2A2D38,
     0xE8E9ED, 0xA3A6B1, 0x8A8D99, 0x888B97, 0x534AB7, 0x5F56C9, 0xAFA9EC,
     0x9FE1CB, 0x34C759, 0xFEBC2E, 0xF09595, 0x4A4D5A, 0x534AB7, 0xFFFFFF},
    false,
    0xE8E9ED,
    0xAFA9EC,
    0x534AB7,
    {0x2A2D38, 0xF09595, 0x97C459, 0xFAC775, 0x85B7EB, 0x7F77DD, 0x9FE1CB, 0xE8E9ED, 0x6B6E7A,
     0xF5AEAE, 0xB0D77E, 0xFFD98C, 0xA6CBF2, 0xAFA9EC, 0xBDEBDC, 0xFFFFFF}};

// The one light theme, and so the only table that takes the light tag colours.
constexpr PaletteNumbers kDaylight{
    false,
    {0xEFF1F5, 0xE6E9EF, 0xE6E9EF, 0xEFF1F5, 0xFFFFFF, 0x7C849C, 0xCCD0DA,
     0x4C4F69, 0x5C5F77, 0x65677C, 0x62677B, 0x8839EF, 0x7C2EE0, 0x3453FC,
     0x127379, 0x40A02B, 0xDF8E1D, 0xCE0F38, 0x9CA0B0, 0x8839EF, 0xFFFFFF},
    true,
    0x4C4F69,
    0x8839EF,
    0xB4C4E4,
    {0x5C5F77, 0xD20F39, 0x40A02B, 0xDF8E1D, 0x1E66F5, 0xEA76CB, 0x179299, 0xACB0BE, 0x6C6F85,
     0xDE293E, 0x49AF3D, 0xEEA02D, 0x456EFF, 0xFE85D8, 0x2D9FA8, 0xBCC0CC}};

// ANSI entries 9 to 13 repeat 1 to 5, so bright red to bright magenta look the same as the normal
// ones.
constexpr PaletteNumbers kNord{
    true,
    {0x2E3440, 0x3B4252, 0x2E3440, 0x272C36, 0x3B4252, 0x838FA6, 0x434C5E,
     0xECEFF4, 0xD8DEE9, 0xA7AFBD, 0xA8AFB9, 0x88C0D0, 0x8FBCBB, 0xA9D0D8,
     0x8FBCBB, 0xA3BE8C, 0xEBCB8B, 0xD9A1A6, 0x4C566A, 0x4D6E96, 0xECEFF4},
    false,
    0xD8DEE9,
    0x88C0D0,
    0x5E6A82,
    {0x3B4252, 0xBF616A, 0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x88C0D0, 0xE5E9F0, 0x4C566A,
     0xBF616A, 0xA3BE8C, 0xEBCB8B, 0x81A1C1, 0xB48EAD, 0x8FBCBB, 0xECEFF4}};

constexpr PaletteNumbers kTokyoNight{
    true,
    {0x1A1B26, 0x24283B, 0x16161E, 0x1A1B26, 0x24283B, 0x6671A0, 0x292E42,
     0xC0CAF5, 0xA9B1D6, 0x8C8FA8, 0x878FB4, 0x7AA2F7, 0x89B4FF, 0xBB9AF7,
     0x1ABC9C, 0x9ECE6A, 0xE0AF68, 0xF7768E, 0x414868, 0x3D59A1, 0xFFFFFF},
    false,
    0xC0CAF5,
    0x7AA2F7,
    0x33467C,
    {0x15161E, 0xF7768E, 0x9ECE6A, 0xE0AF68, 0x7AA2F7, 0xBB9AF7, 0x7DCFFF, 0xA9B1D6, 0x414868,
     0xF7768E, 0x9ECE6A, 0xE0AF68, 0x7AA2F7, 0xBB9AF7, 0x7DCFFF, 0xC0CAF5}};

// The raised surface, field background and subtle border are one colour here, 0x343746, so such a
// border does not show against either surface.
constexpr PaletteNumbers kDracula{
    true,
    {0x282A36, 0x343746, 0x21222C, 0x282A36, 0x343746, 0x7C819C, 0x343746,
     0xF8F8F2, 0xC8C9D0, 0x9FA1AF, 0x96A0C2, 0xBD93F9, 0xC9A6FF, 0xFF79C6,
     0x8BE9FD, 0x50FA7B, 0xFFB86C, 0xFF7676, 0x44475A, 0x5F6FA2, 0xF8F8F2},
    false,
    0xF8F8F2,
    0xF8F8F2,
    0x565973,
    {0x21222C, 0xFF5555, 0x50FA7B, 0xF1FA8C, 0xBD93F9, 0xFF79C6, 0x8BE9FD, 0xF8F8F2, 0x6272A4,
     0xFF6E6E, 0x69FF94, 0xFFFFA5, 0xD6ACFF, 0xFF92DF, 0x8BE9FD, 0xFFFFFF}};

constexpr PaletteNumbers kGruvbox{
    true,
    {0x282828, 0x3C3836, 0x32302F, 0x282828, 0x3C3836, 0x8C817A, 0x3C3836,
     0xEBDBB2, 0xD5C4A1, 0xAFA18E, 0xACA196, 0xFE8019, 0xFF9540, 0xFABD2F,
     0x8EC07C, 0xB8BB26, 0xFABD2F, 0xFC7D6E, 0x504945, 0x665C54, 0xFBF1C7},
    false,
    0xEBDBB2,
    0xFE8019,
    0x665C54,
    {0x282828, 0xCC241D, 0x98971A, 0xD79921, 0x458588, 0xB16286, 0x689D6A, 0xA89984, 0x928374,
     0xFB4934, 0xB8BB26, 0xFABD2F, 0x83A598, 0xD3869B, 0x8EC07C, 0xEBDBB2}};

struct TagNumbers {
  // Becomes the key in Palette::vaultColors, so it must equal the vault's raw tag.
  const char* tag;
  std::uint32_t dark;
  std::uint32_t light;
};

// In the order of the vault colour tags.
constexpr TagNumbers kTagColors[] = {
    {"purple", 0x7F77DD, 0x8839EF}, {"teal", 0x5DCAA5, 0x179299}, {"coral", 0xF0997B, 0xE8590C},
    {"pink", 0xED93B1, 0xE64980},   {"blue", 0x85B7EB, 0x1971C2}, {"green", 0x97C459, 0x2F9E44},
    {"amber", 0xFAC775, 0xE8950C},  {"gray", 0xB4B2A9, 0x6C6F85},
};

// Both maps are made once, on the first call; each palette then copies the one it needs.
const std::map<std::string, QColor>& tagMap(bool light) {
  static const auto build = [](bool lightMap) {
    std::map<std::string, QColor> map;
    for (const auto& row : kTagColors) {
      map.emplace(row.tag, colorFromNumber(lightMap ? row.light : row.dark));
    }
    return map;
  };
  static const std::map<std::string, QColor> dark = build(false);
  static const std::map<std::string, QColor> lightTags = build(true);
  return light ? lightTags : dark;
}

Palette build(const PaletteNumbers& n) {
  Palette p;
  p.isDark = n.isDark;
  // Must list the fields in the order of PaletteNumbers::colors, all 21 of them: two swapped
  // entries still compile but trade their colours, and a missing one sends the loop below past the
  // end.
  QColor* fields[] = {&p.windowBackground, &p.raisedSurface, &p.sidebar,
                      &p.terminalBackground, &p.fieldBackground, &p.borderStrong,
                      &p.borderSubtle, &p.textPrimary, &p.textSecondary,
                      &p.textMuted, &p.textFaint, &p.accent,
                      &p.accentHover, &p.accentLight, &p.teal,
                      &p.connected, &p.reconnecting, &p.dangerText,
                      &p.idleDot, &p.selectionBackground, &p.selectionText};
  for (std::size_t i = 0; i < n.colors.size(); ++i) {
    *fields[i] = colorFromNumber(n.colors[i]);
  }
  p.vaultColors = tagMap(n.lightTags);
  // Read from the same entry as terminalBackground, the fourth, so the two cannot differ.
  p.termBackground = n.colors[3];
  p.termForeground = n.termForeground;
  p.termCaret = n.termCaret;
  p.termSelection = n.termSelection;
  p.ansi = n.ansi;
  return p;
}

const ThemeRow& row(ThemeID theme) { return kThemeRows[static_cast<int>(theme)]; }

}  // namespace

QString text(ThemeID theme) { return QString::fromLatin1(row(theme).raw); }

// Compares with the stored value, not the display name: "tokyoNight" gives a theme, "Tokyo Night"
// gives nothing.
std::optional<ThemeID> parseThemeID(const QString& raw) {
  for (const auto& r : kThemeRows) {
    if (raw == QLatin1String(r.raw)) {
      return r.id;
    }
  }
  return std::nullopt;
}

QString displayName(ThemeID theme) { return QString::fromLatin1(row(theme).name); }

// 0x5F56C9 splits into 95, 86 and 201. Bits above the lowest 24 are masked away.
QColor colorFromNumber(std::uint32_t rgb) {
  return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                         static_cast<int>(rgb & 0xFF));
}

// Each case has its own static, so a theme is not built until it is asked for, and the returned
// reference stays good while the program runs.
const Palette& palette(ThemeID theme) {
  switch (theme) {
    case ThemeID::midnight: {
      static const Palette p = build(kMidnight);
      return p;
    }
    case ThemeID::daylight: {
      static const Palette p = build(kDaylight);
      return p;
    }
    case ThemeID::nord: {
      static const Palette p = build(kNord);
      return p;
    }
    case ThemeID::tokyoNight: {
      static const Palette p = build(kTokyoNight);
      return p;
    }
    case ThemeID::dracula: {
      static const Palette p = build(kDracula);
      return p;
    }
    case ThemeID::gruvbox: {
      static const Palette p = build(kGruvbox);
      return p;
    }
  }
  // For a value outside the enumerators; the call ends at the midnight case, so it goes no deeper.
  return palette(ThemeID::midnight);
}

}  // namespace corvanthel::shell
