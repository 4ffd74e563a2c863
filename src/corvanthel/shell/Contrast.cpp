/*
 * Computes the WCAG contrast ratio of two colours and picks the text colour for the accent by it.
 */
#include "corvanthel/shell/Contrast.h"

#include <algorithm>
#include <cmath>

#include "corvanthel/shell/Palette.h"

namespace corvanthel::shell {

// The order of the arguments does not matter: white and black give (1 + 0.05) / (0 + 0.05) = 21,
// equal colours 1. Alpha is ignored.
double contrastRatio(const QColor& a, const QColor& b) {
  const auto luminance = [](const QColor& c) {
    const auto linear = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
  };
  const double x = luminance(a);
  const double y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor textOnAccent(const Palette& p) {
  const QColor white(Qt::white);
  // The lower ratio decides, so white must read on both accent shades.
  const bool whiteReads = std::min(contrastRatio(white, p.accent),
                                   contrastRatio(white, p.accentHover)) >= kTextContrast;
  return whiteReads ? white : p.windowBackground;
}

}  // namespace corvanthel::shell
