#pragma once
// How well colours of a theme read against each other: every theme's text colours read at
// a contrast of 4.5:1 or more on each surface they are drawn on, as does the text on the
// accent, and field borders stand out from those surfaces at 3:1 or more (the theme tests
// compute the ratios from each palette).

#include <QColor>

namespace corvanthel::shell {

struct Palette;

// What text and field borders need against what they are drawn on.
inline constexpr double kTextContrast = 4.5;
inline constexpr double kBorderContrast = 3.0;

// The contrast ratio of two opaque colours, from 1 to 21 (WCAG 2's relative luminance).
double contrastRatio(const QColor& a, const QColor& b);

// Text and symbols drawn on an accent fill (a default button, a chosen segment): white
// where white reads on both accent colours, else the window's background.
QColor textOnAccent(const Palette& p);

}  // namespace corvanthel::shell
