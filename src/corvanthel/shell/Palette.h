#pragma once
// The six colour themes. Colours are numbers 0xRRGGBB made into opaque sRGB colours;
// the terminal's own colours stay numbers, which the terminal view converts itself.

#include <QColor>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace corvanthel::shell {

enum class ThemeID { midnight, daylight, nord, tokyoNight, dracula, gruvbox };

inline constexpr std::array<ThemeID, 6> kAllThemes = {
    ThemeID::midnight, ThemeID::daylight, ThemeID::nord,
    ThemeID::tokyoNight, ThemeID::dracula, ThemeID::gruvbox};

QString text(ThemeID theme);                          // the stored raw value, "tokyoNight"
std::optional<ThemeID> parseThemeID(const QString&);  // exact, case-sensitive
QString displayName(ThemeID theme);                   // "Tokyo Night"

// An opaque colour from 0xRRGGBB.
QColor colorFromNumber(std::uint32_t rgb);

struct Palette {
  bool isDark = false;
  QColor windowBackground;
  QColor raisedSurface;
  QColor sidebar;
  QColor terminalBackground;
  QColor fieldBackground;
  QColor borderStrong;
  QColor borderSubtle;
  QColor textPrimary;
  QColor textSecondary;
  QColor textMuted;
  QColor textFaint;
  QColor accent;
  QColor accentHover;
  QColor accentLight;
  QColor teal;
  QColor connected;
  QColor reconnecting;
  QColor dangerText;
  QColor idleDot;
  QColor selectionBackground;
  QColor selectionText;
  std::map<std::string, QColor> vaultColors;  // keyed by the vault colour tag's raw value
  std::uint32_t termBackground = 0;           // always the number of terminalBackground
  std::uint32_t termForeground = 0;
  std::uint32_t termCaret = 0;
  std::uint32_t termSelection = 0;
  std::array<std::uint32_t, 16> ansi{};
};

// Built once per process on first use (safe from any thread) and never changed.
const Palette& palette(ThemeID theme);

}  // namespace corvanthel::shell
