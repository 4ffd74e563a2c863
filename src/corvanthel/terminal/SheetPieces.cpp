/*
 * Draws the small shared parts of the sheets: a tinted symbol with a fallback, a square outline
 * and a rounded box around a child widget.
 */
#include "corvanthel/terminal/SheetPieces.h"

#include <QHBoxLayout>
#include <QPainter>

#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::terminal {

QPixmap sheetSymbol(const char* symbol, const QColor& color, int size) {
  QPixmap pixmap = corvanthel::widgets::tintedSymbol(QString::fromLatin1(symbol), color, size, 2.0);
  if (pixmap.isNull())
    return corvanthel::shell::symbolPixmap(corvanthel::shell::Symbol::lockShield, color, size);
  return pixmap;
}

void paintSheetOutline(QWidget& sheet, const QColor& color) {
  QPainter p(&sheet);
  p.setPen(QPen(color, 1));
  p.setBrush(Qt::NoBrush);
  // A one-pixel pen is centred on its path, so the half-pixel inset keeps it inside the widget: at
  // width 100 the path runs from 0.5 to 99.5 and covers columns 0 and 99.
  p.drawRect(QRectF(sheet.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

RoundedBox::RoundedBox(QWidget* child, int padding, QWidget* parent) : QFrame(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->addWidget(child);
}

void RoundedBox::setColors(const QColor& background, const QColor& outline) {
  background_ = background;
  outline_ = outline;
  update();
}

void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // A default-constructed QColor is invalid, so setColors() without an outline paints only the
  // fill.
  p.setPen(outline_.isValid() ? QPen(outline_, 1) : QPen(Qt::NoPen));
  p.setBrush(background_);
  p.drawRoundedRect(r, 8, 8);
}

}  // namespace corvanthel::terminal
