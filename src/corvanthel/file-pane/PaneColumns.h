#pragma once
// The geometry the column header and the entry rows share, so that every title sits over
// its cells: a 22-point icon cell, the Name column taking what is left, then the Ext,
// Size and Modified columns, each after a 7-point gap (the header's resize handle).

#include <QRect>
#include <QString>
#include <array>

#include "corvanthel/file-pane/PaneTypes.h"

namespace corvanthel::file_pane {

inline constexpr int kIconCellWidth = 22;
inline constexpr int kColumnGap = 7;
inline constexpr int kRowSidePadding = 8;
inline constexpr int kRowVerticalPadding = 5;

struct ColumnWidths {
  double ext = 50;
  double size = 90;
  double modified = 140;
  bool operator==(const ColumnWidths&) const = default;
};

// The share of the width Name and the sized columns split that Name keeps in a narrow
// pane: the sized columns give way first, each down to its lower limit.
inline constexpr double kNameShare = 0.4;
// The widths the sized columns are drawn at when Name and they share `room` points: the
// wanted ones while Name keeps its share, otherwise narrowed (in proportion to what each
// has above its lower limit) until it does or every one is at its limit.
ColumnWidths fittedWidths(double room, const ColumnWidths& wanted);

// The cells of one row (or of the header) inside `content`, the rectangle within its
// side padding, with the sized columns fitted to it. The Name cell never gets a negative
// width.
struct RowCells {
  QRect icon;
  QRect name;
  QRect ext;
  QRect size;
  QRect modified;
  // The gaps before Ext, Size and Modified, where the header puts its resize handles.
  std::array<QRect, 3> gaps;
};
RowCells rowCells(const QRect& content, const ColumnWidths& widths);

// One column of the header: its title, whether the title sits at the trailing edge.
struct ColumnTitle {
  SortKey column;
  QString title;
  bool trailing;
};
const std::array<ColumnTitle, 4>& columnTitles();

// The sized columns, in the order of their handles.
inline constexpr std::array<SortKey, 3> kSizedColumns = {SortKey::ext, SortKey::size,
                                                         SortKey::modified};
double widthOf(const ColumnWidths& widths, SortKey column);

// A drag on the handle before Ext, the right edge of the Name column, from the widths
// drawn when it began: to the right it narrows Ext to its lower limit, then goes on with
// Size and then Modified, so Name widens as long as a column to its right can give; to
// the left it widens Ext alone. Measured from the start widths, so going back undoes it in
// the reverse order.
ColumnWidths nameEdgeDrag(const ColumnWidths& start, double dx);

// A drag on the handle before a sized column: the width is the width when the drag
// began less the whole horizontal translation (right narrows the column), so the handle
// stays under the pointer and a drag past a limit takes effect again exactly where the
// limit was reached. The model's setter clamps.
class ColumnResize {
 public:
  ColumnResize(SortKey column, double startWidth) : column_(column), start_(startWidth) {}
  SortKey column() const { return column_; }
  double widthFor(double dx) const { return start_ - dx; }

 private:
  SortKey column_;
  double start_;
};

}  // namespace corvanthel::file_pane
