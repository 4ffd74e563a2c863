#pragma once
// What the first-run and lock screens share to look alike: text styles, the rounded
// frame around a secure field, the prominent button and the drawn symbols.

#include <QColor>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

namespace corvanthel::shell {

struct Palette;

enum class TextStyle { title2, title3, headline, callout, footnote, caption, caption2 };

// The application font in one of the text styles, for text a widget paints itself.
QFont styledFont(TextStyle style);
// A plain-text label (never rich text) in one of the text styles.
QLabel* styledLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);
void setTextStyle(QWidget* widget, TextStyle style);
void setTextColor(QWidget* widget, const QColor& color);

// A rounded field background with a one-point outline, padding 10 around its child. A
// picker inside is drawn flat, the frame being its box, with the frame's chevron.
class FieldFrame : public QFrame {
  Q_OBJECT

 public:
  explicit FieldFrame(QWidget* child, QWidget* parent = nullptr);
  void setColors(const QColor& background, const QColor& outline);
  QColor outline() const { return outline_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kChevronSize = 10;
  QColor background_;
  QColor outline_;
  QWidget* picker_ = nullptr;
};

// The platform's prominent (filled) or ordinary bordered button, tinted.
void styleButton(QPushButton* button, const Palette& palette, bool prominent);
// A borderless link-like button.
void styleLinkButton(QPushButton* button, const QColor& color);
// One segment of a segmented picker (checkable tool buttons side by side): outlined on the
// field colour, the chosen one filled with the accent so it reads at a glance.
void styleSegment(QWidget* segment, const Palette& palette);

enum class Symbol { lockShield, lock, fingerprint };
// A symbol drawn in one colour at the given height in pixels.
QPixmap symbolPixmap(Symbol symbol, const QColor& color, int size);

}  // namespace corvanthel::shell
