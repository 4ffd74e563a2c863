// The column geometry the header and the rows share, and the resize drag's widths.
#include <gtest/gtest.h>

#include "corvanthel/file-pane/PaneColumns.h"

namespace {

using namespace corvanthel::file_pane;

TEST(PaneColumns, CellsLieLeftToRightWithTheirGaps) {
  const RowCells c = rowCells(QRect(8, 5, 600, 16), ColumnWidths{50, 90, 140});
  EXPECT_EQ(c.icon, QRect(8, 5, 22, 16));
  EXPECT_EQ(c.modified.right(), 607);
  EXPECT_EQ(c.modified.width(), 140);
  EXPECT_EQ(c.size.width(), 90);
  EXPECT_EQ(c.ext.width(), 50);
  EXPECT_EQ(c.gaps[0].width(), kColumnGap);
  EXPECT_EQ(c.gaps[0].right() + 1, c.ext.left());
  EXPECT_EQ(c.gaps[1].right() + 1, c.size.left());
  EXPECT_EQ(c.gaps[2].right() + 1, c.modified.left());
  EXPECT_EQ(c.name.left(), c.icon.right() + 1);
  EXPECT_EQ(c.name.right() + 1, c.gaps[0].left());
  EXPECT_EQ(c.name.width(), 600 - 22 - 50 - 90 - 140 - 3 * kColumnGap);
}

TEST(PaneColumns, TheNameCellTakesEveryChangeAndNeverGoesNegative) {
  const RowCells wide = rowCells(QRect(0, 0, 800, 10), ColumnWidths{50, 110, 140});
  const RowCells narrow = rowCells(QRect(0, 0, 800, 10), ColumnWidths{50, 90, 140});
  EXPECT_EQ(narrow.name.width() - wide.name.width(), 20);
  EXPECT_EQ(rowCells(QRect(0, 0, 100, 10), ColumnWidths{160, 200, 260}).name.width(), 0);
}

// A pane too narrow for the wanted widths: the sized columns give way, each in proportion
// to what it has above its lower limit, until Name has its share of the width or every
// column is at its limit; a wide pane draws the wanted widths.
TEST(PaneColumns, InANarrowPaneTheSizedColumnsGiveWayToName) {
  struct Case {
    const char* name;
    double room;
    ColumnWidths wanted;
    ColumnWidths drawn;
  };
  const Case cases[] = {
      {"room to spare", 800, {50, 90, 140}, {50, 90, 140}},
      {"just enough", 500, {50, 90, 140}, {50, 90, 140}},
      // 60 % of 400 is 240: the 40 points over it come from the 100 above the limits.
      {"some give", 400, {50, 90, 140}, {42, 78, 120}},
      {"all at their limits", 200, {50, 90, 140}, {30, 60, 90}},
      {"already at their limits", 200, {30, 60, 90}, {30, 60, 90}},
      {"a column below its limit keeps it", 250, {20, 100, 200}, {20, 60, 90}},
  };
  for (const Case& c : cases) {
    const ColumnWidths drawn = fittedWidths(c.room, c.wanted);
    EXPECT_DOUBLE_EQ(drawn.ext, c.drawn.ext) << c.name;
    EXPECT_DOUBLE_EQ(drawn.size, c.drawn.size) << c.name;
    EXPECT_DOUBLE_EQ(drawn.modified, c.drawn.modified) << c.name;
  }
  // The pane of a window at its smallest: Name keeps room for a name, and the header and
  // the rows (one function) agree.
  const RowCells cells = rowCells(QRect(8, 0, 300, 16), ColumnWidths{50, 90, 140});
  EXPECT_GE(cells.name.width(), 70);
  EXPECT_EQ(cells.modified.width(), 90);
}

// Name's right edge dragged right takes from Ext, then Size, then Modified, each down to
// its limit; back to the left it gives back in the reverse order, and past the start it
// widens Ext alone.
TEST(PaneColumns, TheNameEdgeWidensNameAsFarAsTheColumnsAfterItCanGive) {
  struct Case {
    double dx;
    ColumnWidths widths;
  };
  const ColumnWidths start{50, 90, 140};
  const Case cases[] = {
      {0, {50, 90, 140}},  {15, {35, 90, 140}},  {20, {30, 90, 140}}, {45, {30, 65, 140}},
      {80, {30, 60, 110}}, {100, {30, 60, 90}},  {140, {-10, 60, 90}}, {-25, {75, 90, 140}},
  };
  for (const Case& c : cases) {
    const ColumnWidths w = nameEdgeDrag(start, c.dx);
    EXPECT_EQ(w, c.widths) << "dx " << c.dx;
  }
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
