#pragma once
// The single holder of the chosen theme. The choice is stored under "themeID"; a real
// change is stored first and then announced ("themeChanged").

#include "corvanthel/shell/Palette.h"

#include <QObject>

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::shell {

class ThemeManager : public QObject {
  Q_OBJECT

 public:
  static inline const QString kKey = QStringLiteral("themeID");

  // Reads the stored theme once: an exact raw value, else midnight. Nothing is written.
  explicit ThemeManager(platform::Preferences& prefs, QObject* parent = nullptr);

  ThemeID current() const { return current_; }
  const Palette& palette() const { return corvanthel::shell::palette(current_); }
  // Stores and announces the theme when it differs from the current one.
  void setCurrent(ThemeID theme);

  // The colour of a vault colour tag in the current theme; the accent for any other text.
  QColor vaultTagColor(const std::string& rawTag) const;

 signals:
  void currentChanged(corvanthel::shell::ThemeID theme);

 private:
  platform::Preferences& prefs_;
  ThemeID current_;
};

}  // namespace corvanthel::shell
