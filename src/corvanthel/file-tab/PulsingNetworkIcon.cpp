/*
 * Paints a symbol whose opacity swings smoothly for as long as the widget is shown. The animation
 * writes the `phase` property, setPhase asks for a repaint, and paintEvent works the opacity out
 * from the phase. Showing starts the loop and hiding stops it.
 */
#include "corvanthel/file-tab/PulsingNetworkIcon.h"

#include <QPainter>
#include <cmath>
#include <numbers>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_tab {

PulsingNetworkIcon::PulsingNetworkIcon(qreal startOpacity, shell::ThemeManager& theme,
                                       QWidget* parent)
    : QWidget(parent), theme_(theme), start_(startOpacity), pulse_(this, "phase") {
  setFixedSize(kSize, kSize);
  pulse_.setStartValue(0.0);
  pulse_.setEndValue(1.0);
  // One loop goes up and back down, each way eased in and out over the half period.
  pulse_.setDuration(2 * kHalfPeriodMs);
  pulse_.setLoopCount(-1);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, [this] { update(); });
}

// The cosine gives 0 at both ends of the phase and 1 in the middle, so the endless loop restarts
// without a jump. With a start of 0.4, phase 0 gives 0.4, 0.25 gives 0.7 and 0.5 gives 1.
qreal PulsingNetworkIcon::opacity() const {
  const qreal rise = (1 - std::cos(2 * std::numbers::pi * phase_)) / 2;
  return start_ + (1 - start_) * rise;
}

void PulsingNetworkIcon::setPhase(qreal phase) {
  phase_ = phase;
  update();
}

void PulsingNetworkIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setOpacity(opacity());
  const QPixmap symbol = widgets::tintedSymbol(
      QStringLiteral("network"), theme_.palette().accentLight, kSize, devicePixelRatioF());
  painter.drawPixmap(0, 0, symbol);
}

void PulsingNetworkIcon::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  pulse_.start();
}

void PulsingNetworkIcon::hideEvent(QHideEvent* event) {
  pulse_.stop();
  QWidget::hideEvent(event);
}

}  // namespace corvanthel::file_tab
