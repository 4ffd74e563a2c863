/*
 * Keeps the chosen theme in step with the preferences: the constructor loads it, setCurrent
 * replaces it and vaultTagColor looks colours up in its palette.
 */
#include "corvanthel/shell/ThemeManager.h"

#include "platform/Preferences.h"

namespace corvanthel::shell {

ThemeManager::ThemeManager(platform::Preferences& prefs, QObject* parent)
    : QObject(parent), prefs_(prefs), current_(ThemeID::midnight) {
  if (const auto stored = prefs_.text(kKey)) {
    current_ = parseThemeID(*stored).value_or(ThemeID::midnight);
  }
}

void ThemeManager::setCurrent(ThemeID theme) {
  if (theme == current_) {
    return;
  }
  // Set before the signal, so a slot that reads palette() gets the new colours.
  current_ = theme;
  prefs_.setText(kKey, text(theme));
  emit currentChanged(theme);
  prefs_.postThemeChanged();
}

QColor ThemeManager::vaultTagColor(const std::string& rawTag) const {
  const Palette& p = palette();
  const auto it = p.vaultColors.find(rawTag);
  return it == p.vaultColors.end() ? p.accent : it->second;
}

}  // namespace corvanthel::shell
