#pragma once
// The row of tab chips above the content area, in strip order. A full chip shows the
// kind (a dot in the connection's colour for a terminal, an icon otherwise), the title -
// or, while the tab is renamed, the rename field - an editor's unsaved-changes dot while
// its text is unsaved, and the close glyph; a pinned tab
// shows a compact chip: its icon, the first three letters of its title and a pin badge.
// A click selects, a double click renames, a right click asks for the tab's menu, and a
// drag moves the chip among the others of its zone. A thin widget: the owner hands in the
// chips and acts on the signals.
//
// Chips keep their natural width while the row has room; when it has not, the widest
// give way first, down to one common width and no further than a chip's minimum, and a
// title that no longer fits ends in "…" (its chip's tooltip holds the whole title). When
// even the minimums do not fit, the row shows the run of chips that fits around the
// active one (the wheel scrolls it) and an overflow button whose menu lists every tab, so
// none is ever out of reach. The row never asks its column for more than its margins.

#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

#include "corvanthel/tabs/StripChips.h"

class QMenu;
class QToolButton;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::tabs {

// The width one chip would like and the least it can show in.
struct ChipSpan {
  int natural = 0;
  int minimum = 0;
};

// Widths for chips sharing `available` pixels (gaps already taken off), in chip order.
std::vector<int> fitChipWidths(const std::vector<ChipSpan>& chips, int available);

// Which chips the row shows and how wide: `widths` has one entry per chip, 0 for a chip
// not shown; `overflow` says the row needs its overflow button.
struct StripFit {
  std::vector<int> widths;
  bool overflow = false;
  std::size_t first = 0;  // the first chip shown
};
// `available`: the row's width between its margins; `overflowWidth`: the button's, with
// its gap; `first`: where the shown run started before (the wheel moves it). The active
// chip is always shown.
StripFit fitStrip(const std::vector<ChipSpan>& chips, int available, int gap, int overflowWidth,
                  std::optional<std::size_t> active, std::size_t first);

class StripView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 2;
  static constexpr int kRenameFieldWidth = 90;

  explicit StripView(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  void setChips(std::vector<StripChip> chips);
  const std::vector<StripChip>& chips() const { return chips_; }
  // The chip widget of a reference, for tests that click it.
  QWidget* chipWidget(const StripRef& ref) const;
  // Whether the chip of a reference is on the row (not only in the overflow menu).
  bool isChipShown(const StripRef& ref) const;
  // The overflow button (hidden while every chip fits) and the menu it opens.
  QToolButton* overflowButton() const { return overflow_; }
  QMenu* overflowMenu() const { return overflowMenu_; }
  // The chip under a point of the row, if any.
  std::optional<StripRef> chipAt(const QPoint& point) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void selectRequested(const corvanthel::tabs::StripRef& ref);
  void closeRequested(const corvanthel::tabs::StripRef& ref);
  void renameRequested(const corvanthel::tabs::StripRef& ref);
  void renameCommitted(const corvanthel::tabs::StripRef& ref, const QString& text);
  void renameCancelled(const corvanthel::tabs::StripRef& ref);
  void menuRequested(const corvanthel::tabs::StripRef& ref, const QPoint& globalPos);
  // A chip's drag began; it entered another chip; it ended (dropped or let go).
  void dragStarted(const corvanthel::tabs::StripRef& ref);
  void dragEntered(const corvanthel::tabs::StripRef& target);
  void dragEnded();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void rebuild();
  void placeChips();
  int chipHeight() const;
  void startDrag(const StripRef& ref);
  void fillOverflowMenu();
  bool acceptsDrag(const QDropEvent* event) const;

  corvanthel::shell::ThemeManager& theme_;
  std::vector<StripChip> chips_;
  std::vector<QWidget*> chipWidgets_;
  QToolButton* overflow_ = nullptr;
  QMenu* overflowMenu_ = nullptr;
  std::size_t first_ = 0;
  std::optional<StripRef> lastEntered_;
};

}  // namespace corvanthel::tabs
