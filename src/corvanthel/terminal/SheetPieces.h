#pragma once
// Pieces the terminal's sheets and hint share: the symbols they show, tinted, and the
// rounded boxes around fingerprints and entry fields.

#include <QColor>
#include <QFrame>
#include <QPixmap>

namespace corvanthel::terminal {

// A symbol of the icon table in one colour, `size` pixels high; a drawn shield when the
// icon theme lacks it, so a sheet never shows an empty corner.
QPixmap sheetSymbol(const char* symbol, const QColor& color, int size);

// A one-pixel outline around a sheet, so that it stands apart from a window of the same
// colour where no window manager draws a frame or shadow.
void paintSheetOutline(QWidget& sheet, const QColor& color);

// A rounded box (corner radius 8) with an optional one-pixel outline around one child.
class RoundedBox : public QFrame {
 public:
  RoundedBox(QWidget* child, int padding, QWidget* parent = nullptr);
  void setColors(const QColor& background, const QColor& outline = QColor());

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor background_;
  QColor outline_;
};

}  // namespace corvanthel::terminal
