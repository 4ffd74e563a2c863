/*
 * Gives the screens their shared look: fonts derived from the application font, theme colours
 * applied through palettes or style sheets, a rounded frame for entry fields, and symbols drawn in
 * code. The styling functions keep no link to the palette or font they were given, so they have to
 * be called again when the theme or application font changes. FieldFrame does keep its colours and
 * paints with them until setColors replaces them.
 */
#include "corvanthel/shell/ScreenStyle.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "corvanthel/shell/Contrast.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::shell {
namespace {

struct StyleMetrics {
  double pointDelta;  // relative to the application font
  bool semibold;
};

StyleMetrics metrics(TextStyle style) {
  switch (style) {
    case TextStyle::title2:
      return {+8, true};
    case TextStyle::title3:
      return {+5, true};
    case TextStyle::headline:
      return {+1, true};
    case TextStyle::callout:
      return {+1, false};
    case TextStyle::footnote:
      return {-1, false};
    case TextStyle::caption:
      return {-2, false};
    case TextStyle::caption2:
      return {-3, false};
  }
  // Styles not listed above use the application font's size at normal weight.
  return {0, false};
}

}  // namespace

QFont styledFont(TextStyle style) {
  const auto m = metrics(style);
  QFont font = QApplication::font();
  // The floor keeps small styles readable: with an 8-point application font, caption2 would come
  // to 5 points and is raised to 6.
  font.setPointSizeF(std::max(6.0, font.pointSizeF() + m.pointDelta));
  font.setWeight(m.semibold ? QFont::DemiBold : QFont::Normal);
  return font;
}

void setTextStyle(QWidget* widget, TextStyle style) { widget->setFont(styledFont(style)); }

QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  // Without this, QLabel guesses the format, and text that looks like markup would be rendered
  // instead of shown as written.
  label->setTextFormat(Qt::PlainText);
  setTextStyle(label, style);
  return label;
}

// Widgets take their text colour from different roles: labels from WindowText, entries from Text,
// buttons from ButtonText. Setting all three lets one call serve each kind.
void setTextColor(QWidget* widget, const QColor& color) {
  QPalette colors = widget->palette();
  colors.setColor(QPalette::WindowText, color);
  colors.setColor(QPalette::Text, color);
  colors.setColor(QPalette::ButtonText, color);
  widget->setPalette(colors);
}

FieldFrame::FieldFrame(QWidget* child, QWidget* parent) : QFrame(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->addWidget(child);
  // The frame is the picker's box: the picker's own bevel inside it would draw a second.
  // The picker draws its text only; the frame draws the chevron behind its right end.
  if (auto* picker = qobject_cast<QComboBox*>(child)) {
    picker_ = picker;
    picker->setFrame(false);
    // The right padding keeps long text clear of the chevron. The background has to stay
    // transparent, because a child is painted over its parent and would otherwise hide the
    // chevron.
    picker->setStyleSheet(QStringLiteral(
        "QComboBox { border: none; background: transparent; padding: 0px %1px 0px 0px; }"
        "QComboBox::drop-down { border: none; width: 0px; }")
                              .arg(kChevronSize + 6));
  }
}

void FieldFrame::setColors(const QColor& background, const QColor& outline) {
  background_ = background;
  outline_ = outline;
  update();
}

void FieldFrame::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A 1-pixel pen is centred on its path, so the half-pixel inset puts the outline on whole
  // pixels: in a frame 100 wide the left edge covers 0 to 1 and the right edge 99 to 100.
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(outline_, 1));
  p.setBrush(background_);
  p.drawRoundedRect(r, 8, 8);
  if (picker_) {
    const QRect at = picker_->geometry();
    const QColor color = picker_->palette().color(picker_->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                                  QPalette::Text);
    const QPixmap chevron =
        corvanthel::widgets::tintedSymbol(u"chevron.down", color, kChevronSize, devicePixelRatioF());
    // QRect::right() is the last column inside, hence the +1: a picker at x 10 and 200 wide has
    // right() 209, and the chevron ends at 210.
    p.drawPixmap(at.right() + 1 - kChevronSize, at.center().y() - kChevronSize / 2, chevron);
  }
}

// A prominent button is filled with the accent colour, another with the raised surface.
// QColor::name() gives #RRGGBB, so any alpha in a palette colour does not reach the sheet.
void styleButton(QPushButton* button, const Palette& p, bool prominent) {
  const QString fill = prominent ? p.accent.name() : p.raisedSurface.name();
  const QString text = prominent ? shell::textOnAccent(p).name() : p.textPrimary.name();
  const QString border = prominent ? p.accent.name() : p.borderStrong.name();
  button->setStyleSheet(
      QStringLiteral(
          "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 6px;"
          " padding: 8px 12px; }"
          "QPushButton:hover { background: %4; }"
          "QPushButton:disabled { background: %5; color: %6; border-color: %5; }")
          .arg(fill, text, border, prominent ? p.accentHover.name() : p.borderSubtle.name(),
               p.borderSubtle.name(), p.textFaint.name()));
}

void styleLinkButton(QPushButton* button, const QColor& color) {
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  button->setStyleSheet(
      QStringLiteral("QPushButton { border: none; background: transparent; color: %1; }"
                     "QPushButton:hover { text-decoration: underline; }")
          .arg(color.name()));
}

// The sheet is set on the container and reaches the tool buttons inside it through the QToolButton
// selector, so buttons added later are styled too.
void styleSegment(QWidget* segment, const Palette& p) {
  segment->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                     " padding: 3px 8px; }"
                     "QToolButton:checked { color: %4; background: %5; border-color: %5; }"
                     "QToolButton:disabled { color: %6; }")
          .arg(p.textPrimary.name(), p.fieldBackground.name(), p.borderSubtle.name(),
               shell::textOnAccent(p).name(), p.accent.name(), p.textFaint.name()));
}

QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size) {
  const qreal ratio = 2.0;
  QPixmap pixmap(QSize(size, size) * ratio);
  // Set before the painter starts, so drawing uses logical units: a size of 24 gives 48 by 48
  // pixels, while coordinates still run from 0 to 24.
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  switch (symbol) {
    case Symbol::lockShield: {
      QPainterPath shield;
      shield.moveTo(s * 0.5, s * 0.04);
      shield.cubicTo(s * 0.68, s * 0.14, s * 0.82, s * 0.16, s * 0.92, s * 0.16);
      shield.cubicTo(s * 0.92, s * 0.62, s * 0.76, s * 0.84, s * 0.5, s * 0.97);
      shield.cubicTo(s * 0.24, s * 0.84, s * 0.08, s * 0.62, s * 0.08, s * 0.16);
      shield.cubicTo(s * 0.18, s * 0.16, s * 0.32, s * 0.14, s * 0.5, s * 0.04);
      p.fillPath(shield, color);
      // Clear mode cuts the padlock out of the shield so that the background shows through; the
      // black pen and brush supply only the shape.
      p.setCompositionMode(QPainter::CompositionMode_Clear);
      p.setPen(QPen(Qt::black, s * 0.07));
      p.drawArc(QRectF(s * 0.38, s * 0.28, s * 0.24, s * 0.26), 0, 180 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::black);
      p.drawRoundedRect(QRectF(s * 0.32, s * 0.41, s * 0.36, s * 0.28), s * 0.04, s * 0.04);
      break;
    }
    case Symbol::lock: {
      p.setPen(QPen(color, s * 0.1));
      // Arc angles are in sixteenths of a degree, so this is the upper half of an ellipse centred
      // at 0.34 of the size. The two lines carry its ends down to 0.45, overlapping the body that
      // starts at 0.42.
      p.drawArc(QRectF(s * 0.27, s * 0.06, s * 0.46, s * 0.56), 0, 180 * 16);
      p.drawLine(QPointF(s * 0.27, s * 0.34), QPointF(s * 0.27, s * 0.45));
      p.drawLine(QPointF(s * 0.73, s * 0.34), QPointF(s * 0.73, s * 0.45));
      p.setPen(Qt::NoPen);
      p.setBrush(color);
      p.drawRoundedRect(QRectF(s * 0.14, s * 0.42, s * 0.72, s * 0.54), s * 0.1, s * 0.1);
      break;
    }
    case Symbol::fingerprint: {
      p.setPen(QPen(color, s * 0.05, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      for (int ring = 0; ring < 5; ++ring) {
        // The insets grow from 0.06 to 0.4 of the size, so the rings shrink from 0.88 to 0.2
        // across. Their start turns from 20 to 68 degrees and their sweep falls from 300 to 180,
        // which staggers the gaps.
        const qreal inset = s * (0.06 + ring * 0.085);
        const QRectF box(inset, inset + s * 0.04, s - 2 * inset, s - 2 * inset);
        p.drawArc(box, (20 + ring * 12) * 16, (300 - ring * 30) * 16);
      }
      break;
    }
  }
  return pixmap;
}

}  // namespace corvanthel::shell
