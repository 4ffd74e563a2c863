/*
 * Paints a faint full ring with a 100-degree arc in the full colour over it. A timer that runs
 * only between the show and hide events advances the angle and asks for a repaint, which reads the
 * angle and colour afresh.
 */
#include "corvanthel/widgets/BusySpinner.h"

#include <QPainter>
#include <algorithm>

namespace corvanthel::widgets {

namespace {
constexpr int kStepDegrees = 30;
constexpr int kStepMs = 80;
}  // namespace

BusySpinner::BusySpinner(int size, QWidget* parent) : QWidget(parent), color_(Qt::gray) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  timer_.setInterval(kStepMs);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 degrees make one turn, about 960 ms; the modulo keeps the angle within 0
    // to 330.
    angle_ = (angle_ + kStepDegrees) % 360;
    update();
  });
}

void BusySpinner::setColor(const QColor& color) {
  color_ = color;
  update();
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal pen = std::max(1.5, width() / 7.0);
  // A stroke is centred on its path, so the box shrinks by half the pen on each side; otherwise
  // the widget's edge would clip the ring.
  const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
  QColor track = color_;
  track.setAlphaF(0.25f);
  p.setPen(QPen(track, pen));
  p.drawEllipse(box);
  p.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
  // Qt counts arcs in sixteenths of a degree, anticlockwise; the arc turns clockwise.
  p.drawArc(box, -angle_ * 16, 100 * 16);
}

void BusySpinner::showEvent(QShowEvent*) { timer_.start(); }
void BusySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace corvanthel::widgets
