#pragma once
// What every sheet of the application shares: a window-modal dialog over its window,
// fixed in width, on the theme's raised surface, with a header row (title, space, close
// button), rows that scroll when the window is too short for them and buttons that stay
// in view; the caption-over-secret-field block of the export and import sheets; and
// buttons that Return never presses unless a sheet makes one its default.

#include <QDialog>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvanthel::widgets {
class SheetFrame;
}

namespace corvanthel::shell {
class FieldFrame;
class RevealableSecureField;
class ThemeManager;
struct Palette;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class Sheet : public QDialog {
  Q_OBJECT

 public:
  Sheet(const QString& title, int width, shell::ThemeManager& theme, QWidget* parent = nullptr);

  QLabel* titleLabel() const { return title_; }
  QToolButton* closeButton() const { return close_; }
  // The width of the rows inside the padding.
  int contentWidth() const { return width_ - 40; }

 protected:
  // Rows go below the header, 14 points apart.
  QVBoxLayout* body() const;
  // The buttons go below the rows.
  QVBoxLayout* footer() const;
  shell::ThemeManager& theme() const { return theme_; }
  // Recolours the sheet; subclasses colour their own rows after calling it.
  virtual void applyTheme();
  // The height follows the rows shown; call after showing or hiding one.
  void fitHeight();

 private:
  shell::ThemeManager& theme_;
  int width_;
  corvanthel::widgets::SheetFrame* frame_;
  QLabel* title_;
  QToolButton* close_;
};

// A caption over a secret field in a rounded field frame.
struct LabeledSecureField {
  QWidget* block = nullptr;
  QLabel* caption = nullptr;
  shell::FieldFrame* frame = nullptr;
  shell::RevealableSecureField* field = nullptr;

  void applyTheme(const shell::Palette& palette) const;
};
LabeledSecureField labeledSecureField(const QString& label, shell::ThemeManager& theme,
                                      QWidget* parent);

// A push button that Return does not press on its own.
QPushButton* sheetButton(const QString& text, QWidget* parent);

// A footnote line that shows outside text as it is (never as markup), wrapped to the
// given width.
QLabel* plainLine(const QString& text, int width, QWidget* parent);

}  // namespace corvanthel::settings
