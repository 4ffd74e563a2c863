#pragma once
// The one-line column header over a pane's listing: the four sort titles (the current
// one with its direction chevron) and the three resize handles before Ext, Size and
// Modified. A click on a title asks for that sort; a drag on a handle reports the new
// width of the column after it at every movement (the model clamps and stores it). The
// handle before Ext is also Name's right edge: dragged right, it narrows the columns
// after it in turn, so Name widens as far as they can give.

#include <QWidget>
#include <optional>

#include "corvanthel/file-pane/PaneColumns.h"

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_pane {

class ColumnHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHandleHeight = 15;
  static constexpr int kVerticalPadding = 4;

  explicit ColumnHeader(corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  void setWidths(const ColumnWidths& widths);
  void setSort(SortKey column, bool ascending);
  // The width the listing's vertical scroll bar takes, so titles stay over their cells.
  void setTrailingInset(int inset);

  ColumnWidths widths() const { return widths_; }
  // Where things are, in widget coordinates (for tests and the hover cursor).
  RowCells cells() const;
  QRect handleRect(SortKey sizedColumn) const;
  std::optional<SortKey> handleAt(const QPoint& pos) const;
  std::optional<SortKey> titleAt(const QPoint& pos) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void sortRequested(corvanthel::file_pane::SortKey column);
  void widthDragged(corvanthel::file_pane::SortKey column, double width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  struct Drag {
    SortKey column;
    ColumnWidths start;  // as drawn when the press came
    double pressX;
    bool started = false;
  };
  void updateHoverCursor(const QPoint& pos);
  void dragTo(double dx);

  corvanthel::shell::ThemeManager& theme_;
  ColumnWidths widths_;
  SortKey sortColumn_ = SortKey::name;
  bool ascending_ = true;
  int trailingInset_ = 0;
  std::optional<Drag> drag_;
  std::optional<SortKey> pressedTitle_;
};

}  // namespace corvanthel::file_pane
