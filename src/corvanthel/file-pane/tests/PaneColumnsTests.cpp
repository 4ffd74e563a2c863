// The column geometry the header and the rows share, and the resize drag's widths.
#include <gtest/gtest.h>

#include "corvanthel/file-pane/PaneColumns.h"

namespace {

using namespace corvanthel::file_pane;

TEST(PaneColumns, CellsLieLeftToRightWithTheirGaps) {
  const RowCells c = rowCells(QRect(8, 5, 500, 16), ColumnWidths{50, 90, 140});
  EXPECT_EQ(c.icon, QRect(8, 5, 22, 16));
  EXPECT_EQ(c.modified.right(), 507);
  EXPECT_EQ(c.modified.width(), 140);
  EXPECT_EQ(c.size.width(), 90);
  EXPECT_EQ(c.ext.width(), 50);
  EXPECT_EQ(c.gaps[0].width(), kColumnGap);
  EXPECT_EQ(c.gaps[0].right() + 1, c.ext.left());
  EXPECT_EQ(c.gaps[1].right() + 1, c.size.left());
  EXPECT_EQ(c.gaps[2].right() + 1, c.modified.left());
  EXPECT_EQ(c.name.left(), c.icon.right() + 1);
  EXPECT_EQ(c.name.right() + 1, c.gaps[0].left());
  EXPECT_EQ(c.name.width(), 500 - 22 - 50 - 90 - 140 - 3 * kColumnGap);
}

TEST(PaneColumns, TheNameCellTakesEveryChangeAndNeverGoesNegative) {
  const RowCells wide = rowCells(QRect(0, 0, 500, 10), ColumnWidths{50, 110, 140});
  const RowCells narrow = rowCells(QRect(0, 0, 500, 10), ColumnWidths{50, 90, 140});
  EXPECT_EQ(narrow.name.width() - wide.name.width(), 20);
  EXPECT_EQ(rowCells(QRect(0, 0, 100, 10), ColumnWidths{160, 200, 260}).name.width(), 0);
}

struct DragCase {
  double start;
  double dx;
  double width;
};

class ColumnResizeDrags : public ::testing::TestWithParam<DragCase> {};

TEST_P(ColumnResizeDrags, MeasureFromTheStartWidth) {
  const auto& c = GetParam();
  EXPECT_EQ(ColumnResize(SortKey::size, c.start).widthFor(c.dx), c.width);
}

// Right narrows, left widens; the width is the start width less the whole translation,
// so the model's clamp lets go exactly where the limit was reached.
INSTANTIATE_TEST_SUITE_P(Drags, ColumnResizeDrags,
                         ::testing::Values(DragCase{90, 0, 90}, DragCase{90, -20, 110},
                                           DragCase{90, 20, 70}, DragCase{50, 200, -150}));

}  // namespace
