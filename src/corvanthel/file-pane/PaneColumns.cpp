/*
 * Wanted column widths become the rectangles of a row here. rowCells hands the room left after the
 * icon and gaps to fittedWidths, then lays the cells from the right edge leftwards, and Name gets
 * the remainder. Widths stay fractional until they are placed, and a drag only computes new widths
 * without storing them.
 */
#include "corvanthel/file-pane/PaneColumns.h"

#include <algorithm>
#include <cmath>

namespace corvanthel::file_pane {

namespace {
int px(double points) { return static_cast<int>(std::lround(points)); }
}  // namespace

ColumnWidths fittedWidths(double room, const ColumnWidths& wanted) {
  const double sized = wanted.ext + wanted.size + wanted.modified;
  // With 400 points of room the sized columns may take 240; wanted widths of 50, 90 and 140 make
  // 280, an excess of 40.
  const double excess = sized - (1 - kNameShare) * room;
  // A column already under its limit counts as having nothing to give, so a negative slack can't
  // widen it.
  const double slack[3] = {std::max(0.0, wanted.ext - columnLimits(SortKey::ext).lowest),
                           std::max(0.0, wanted.size - columnLimits(SortKey::size).lowest),
                           std::max(0.0, wanted.modified - columnLimits(SortKey::modified).lowest)};
  const double totalSlack = slack[0] + slack[1] + slack[2];
  if (excess <= 0 || totalSlack <= 0) return wanted;
  // At most 1, so no column is pushed below its limit. An excess of 40 against a total slack of 80
  // takes half of each slack.
  const double part = std::min(excess, totalSlack) / totalSlack;
  return {wanted.ext - slack[0] * part, wanted.size - slack[1] * part,
          wanted.modified - slack[2] * part};
}

ColumnWidths nameEdgeDrag(const ColumnWidths& start, double dx) {
  // Leftward dx is negative, so subtracting it widens: -10 turns an Ext of 50 into 60.
  if (dx <= 0) return {start.ext - dx, start.size, start.modified};
  double left = dx;
  auto give = [&left](double width, SortKey column) {
    const double room = std::max(0.0, width - columnLimits(column).lowest);
    const double taken = std::min(room, left);
    left -= taken;
    return width - taken;
  };
  ColumnWidths out = start;
  // The order of these calls matters, as each takes from what the one before left over: of a drag
  // of 30, an Ext with 20 to spare gives 20 and Size the other 10.
  out.ext = give(start.ext, SortKey::ext);
  out.size = give(start.size, SortKey::size);
  out.modified = give(start.modified, SortKey::modified);
  // What no column can give still reaches Ext, for the model's clamp to stop.
  out.ext -= left;
  return out;
}

RowCells rowCells(const QRect& content, const ColumnWidths& wanted) {
  RowCells cells;
  const ColumnWidths widths =
      fittedWidths(content.width() - kIconCellWidth - 3 * kColumnGap, wanted);
  const int top = content.top();
  const int height = content.height();
  // QRect::right() is the last column inside the rectangle, so one more gives the edge just past
  // it.
  int right = content.right() + 1;
  auto takeFromRight = [&](int width) {
    const QRect cell(right - width, top, width, height);
    right -= width;
    return cell;
  };
  cells.modified = takeFromRight(px(widths.modified));
  cells.gaps[2] = takeFromRight(kColumnGap);
  cells.size = takeFromRight(px(widths.size));
  cells.gaps[1] = takeFromRight(kColumnGap);
  cells.ext = takeFromRight(px(widths.ext));
  cells.gaps[0] = takeFromRight(kColumnGap);
  cells.icon = QRect(content.left(), top, kIconCellWidth, height);
  const int nameLeft = cells.icon.right() + 1;
  cells.name = QRect(nameLeft, top, std::max(0, right - nameLeft), height);
  return cells;
}

const std::array<ColumnTitle, 4>& columnTitles() {
  static const std::array<ColumnTitle, 4> titles = {{
      {SortKey::name, QStringLiteral("Name"), false},
      {SortKey::ext, QStringLiteral("Ext"), false},
      {SortKey::size, QStringLiteral("Size"), true},
      {SortKey::modified, QStringLiteral("Modified"), true},
  }};
  return titles;
}

double widthOf(const ColumnWidths& widths, SortKey column) {
  switch (column) {
    case SortKey::ext:
      return widths.ext;
    case SortKey::size:
      return widths.size;
    case SortKey::modified:
      return widths.modified;
    case SortKey::name:
      break;
  }
  return 0;
}

}  // namespace corvanthel::file_pane
