#pragma once
// The Appearance pane: the theme, picked from a row per theme, and the terminal's font
// family and size with a preview line. Each change is stored at once; font changes are
// then announced to the open terminals, and a theme change by the theme manager.

#include <QAbstractButton>
#include <QObject>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "corvanthel/shell/Palette.h"

class QComboBox;
class QLabel;
class QSpinBox;

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::shell {
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class AppearanceSettingsModel : public QObject {
  Q_OBJECT

 public:
  static constexpr int kMinimumSize = 8;
  static constexpr int kMaximumSize = 24;

  // Seeded from the store once.
  AppearanceSettingsModel(shell::ThemeManager& theme, platform::Preferences& prefs,
                          QObject* parent = nullptr);

  // The installed families whose 12-point font is fixed-pitch, in code-unit order.
  static QStringList monospacedFontFamilies();
  // The family behind the empty choice.
  static QString systemMonospacedFamily();

  QString fontName() const { return fontName_; }
  double fontSize() const { return fontSize_; }
  // Store, then announce; nothing for an unchanged value.
  void setFontName(const QString& name);
  void setFontSize(double size);
  void chooseTheme(shell::ThemeID theme);
  shell::ThemeID currentTheme() const;

 signals:
  void changed();

 private:
  shell::ThemeManager& theme_;
  platform::Preferences& prefs_;
  QString fontName_;
  double fontSize_;
};

// A small picture of a theme: four dots on its terminal background.
class ThemeSwatch : public QWidget {
 public:
  explicit ThemeSwatch(shell::ThemeID theme, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {56, 19}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  shell::ThemeID theme_;
};

// One row of the theme list; the whole row is the button.
class ThemeRow : public QAbstractButton {
 public:
  ThemeRow(shell::ThemeID theme, QWidget* parent = nullptr);
  shell::ThemeID theme() const { return theme_; }
  void setColors(const QColor& text, const QColor& check, const QColor& hover);
  QSize sizeHint() const override { return {300, 30}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  shell::ThemeID theme_;
  QColor text_;
  QColor check_;
  QColor hover_;
};

class AppearanceSettingsPane : public QWidget {
  Q_OBJECT

 public:
  AppearanceSettingsPane(shell::ThemeManager& theme, platform::Preferences& prefs,
                         QWidget* parent = nullptr);

  AppearanceSettingsModel& model() { return model_; }
  const std::vector<ThemeRow*>& themeRows() const { return rows_; }
  QComboBox* fontPicker() const { return font_; }
  QSpinBox* sizeStepper() const { return size_; }
  QLabel* previewLabel() const { return preview_; }
  // The font list is read again each time the pane is shown.
  void fillFonts();

 protected:
  void showEvent(QShowEvent* event) override;
  // The preview line is fitted again whenever its width changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void applyTheme();
  void fitPreview();

  AppearanceSettingsModel model_;
  shell::ThemeManager& theme_;
  std::vector<ThemeRow*> rows_;
  QComboBox* font_;
  QSpinBox* size_;
  QLabel* preview_;
  QLabel* note_;
};

}  // namespace corvanthel::settings
