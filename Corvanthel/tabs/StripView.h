#pragma once
// The row of tab chips above the content area: one chip per open tab in strip order, a
// dot and the title for a terminal (its connection state in the dot's colour), the title
// for a manager pane; a click selects, the close glyph closes. A thin widget: the owner
// hands in the chips and acts on the signals.
//
// Chips keep their natural width while the row has room; when it has not, the widest
// give way first, down to one common width and no further than a chip's minimum, and a
// title that no longer fits ends in "…" (its chip's tooltip holds the whole title). The
// row never asks its column for more than its margins, so adding tabs never squeezes the
// sidebar; chips past the minimum run off the right edge.

#include <QUuid>
#include <QWidget>
#include <vector>

#include "Corvanthel/tabs/ContentPane.h"

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::tabs {

struct StripChip {
  StripRef ref;
  QString title;
  bool active = false;
  bool isTerminal = false;
  bool connected = false;  // terminals: a live session
};

// The width one chip would like and the least it can show in.
struct ChipSpan {
  int natural = 0;
  int minimum = 0;
};

// Widths for chips sharing `available` pixels (gaps already taken off), in chip order.
std::vector<int> fitChipWidths(const std::vector<ChipSpan>& chips, int available);

class StripView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 2;

  explicit StripView(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setChips(std::vector<StripChip> chips);
  const std::vector<StripChip>& chips() const { return chips_; }
  // The chip widget of a reference, for tests that click it.
  QWidget* chipWidget(const StripRef& ref) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void selectRequested(const corvanthel::tabs::StripRef& ref);
  void closeRequested(const corvanthel::tabs::StripRef& ref);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void placeChips();
  int chipHeight() const;

  corvanthel::shell::ThemeManager& theme_;
  std::vector<StripChip> chips_;
  std::vector<QWidget*> chipWidgets_;
};

}  // namespace corvanthel::tabs
