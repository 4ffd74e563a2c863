#include "corvanthel/file-pane/PaneColumns.h"

#include <algorithm>
#include <cmath>

namespace corvanthel::file_pane {

namespace {
int px(double points) { return static_cast<int>(std::lround(points)); }
}  // namespace

RowCells rowCells(const QRect& content, const ColumnWidths& widths) {
  RowCells cells;
  const int top = content.top();
  const int height = content.height();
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
