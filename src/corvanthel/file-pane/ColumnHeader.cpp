/*
 * Lays out and paints the title row above a listing and handles its mouse input. The layout is
 * recomputed from the widget's rectangle, the stored widths and the trailing inset whenever it is
 * needed, and painting and hit testing both start from it, so what is drawn and what can be
 * clicked agree. A left press records either a drag or a title, moves report widths, and the
 * release ends the drag or asks for a sort. The widget never changes its own widths or sort in
 * response: it emits a signal and shows new values once setWidths or setSort is called.
 */
#include "corvanthel/file-pane/ColumnHeader.h"

#include <QMouseEvent>
#include <QPainter>

#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_pane {

namespace {

constexpr int kChevronSize = 8;
constexpr int kTitleSpacing = 3;

// Index into RowCells::gaps for a sized column: ext 0, size 1, modified 2. Name would also fall to
// 2, so pass sized columns only.
int sizedIndex(SortKey column) {
  switch (column) {
    case SortKey::ext:
      return 0;
    case SortKey::size:
      return 1;
    default:
      return 2;
  }
}

QRect cellOf(const RowCells& cells, SortKey column) {
  switch (column) {
    case SortKey::name:
      return cells.name;
    case SortKey::ext:
      return cells.ext;
    case SortKey::size:
      return cells.size;
    case SortKey::modified:
      break;
  }
  return cells.modified;
}

}  // namespace

ColumnHeader::ColumnHeader(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  // Without tracking, move events arrive only while a button is held, and the cursor could not
  // change over a handle.
  setMouseTracking(true);
  setFont(corvanthel::shell::styledFont(corvanthel::shell::TextStyle::caption));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          qOverload<>(&QWidget::update));
}

void ColumnHeader::setWidths(const ColumnWidths& widths) {
  if (widths == widths_) return;
  widths_ = widths;
  update();
}

void ColumnHeader::setSort(SortKey column, bool ascending) {
  sortColumn_ = column;
  ascending_ = ascending;
  update();
}

void ColumnHeader::setTrailingInset(int inset) {
  if (inset == trailingInset_) return;
  trailingInset_ = inset;
  update();
}

QSize ColumnHeader::sizeHint() const {
  const int line = std::max(kHandleHeight, fontMetrics().height());
  return {kIconCellWidth + 2 * kRowSidePadding, line + 2 * kVerticalPadding};
}

RowCells ColumnHeader::cells() const {
  const QRect content = rect().adjusted(kRowSidePadding, kVerticalPadding,
                                        -(kRowSidePadding + trailingInset_), -kVerticalPadding);
  return rowCells(content, widths_);
}

QRect ColumnHeader::handleRect(SortKey sizedColumn) const {
  const QRect gap = cells().gaps[sizedIndex(sizedColumn)];
  // Half of 15 is 7 in whole pixels, so the handle reaches 7 pixels above and below the gap's
  // centre line.
  return {gap.left(), gap.center().y() - kHandleHeight / 2, kColumnGap, kHandleHeight};
}

std::optional<SortKey> ColumnHeader::handleAt(const QPoint& pos) const {
  for (const SortKey column : kSizedColumns) {
    if (handleRect(column).contains(pos)) return column;
  }
  return std::nullopt;
}

std::optional<SortKey> ColumnHeader::titleAt(const QPoint& pos) const {
  const RowCells c = cells();
  for (const auto& title : columnTitles()) {
    QRect cell = cellOf(c, title.column);
    // Stretched over the full height so a click in the vertical padding still hits the title.
    // QRect's bottom is inclusive, hence the - 1.
    cell.setTop(0);
    cell.setBottom(height() - 1);
    if (cell.contains(pos)) return title.column;
  }
  return std::nullopt;
}

void ColumnHeader::paintEvent(QPaintEvent*) {
  const auto& palette = theme_.palette();
  QPainter painter(this);
  painter.fillRect(rect(), palette.raisedSurface);
  const RowCells c = cells();
  const QFontMetrics metrics = fontMetrics();
  for (const auto& title : columnTitles()) {
    const QRect cell = cellOf(c, title.column);
    const bool current = title.column == sortColumn_;
    const int chevronWidth = current ? kChevronSize + kTitleSpacing : 0;
    const int available = std::max(0, cell.width() - chevronWidth);
    const QString text = metrics.elidedText(title.title, Qt::ElideRight, available);
    const int textWidth = metrics.horizontalAdvance(text);
    // right() is the last pixel inside the cell, so + 1 gives its outer edge. For a trailing cell
    // from 100 to 159 with text 30 wide and a chevron share of 8 + 3, the text starts at 160 - 30
    // - 11 = 119 and the chevron fills 152 to 159.
    const int left = title.trailing ? cell.right() + 1 - textWidth - chevronWidth : cell.left();
    painter.setPen(current ? palette.textSecondary : palette.textMuted);
    painter.drawText(QRect(left, cell.top(), textWidth, cell.height()), Qt::AlignVCenter, text);
    if (current) {
      const QPixmap chevron =
          corvanthel::widgets::tintedSymbol(ascending_ ? u"chevron.up" : u"chevron.down",
                                            palette.accentLight, kChevronSize, devicePixelRatioF());
      const QPoint at(left + textWidth + kTitleSpacing, cell.center().y() - kChevronSize / 2);
      painter.drawPixmap(at, chevron);
    }
  }
  for (const SortKey column : kSizedColumns) {
    const QRect handle = handleRect(column);
    painter.fillRect(QRect(handle.center().x(), handle.top(), 1, handle.height()),
                     palette.borderSubtle);
  }
  painter.fillRect(QRect(0, height() - 1, width(), 1), palette.borderSubtle);
}

void ColumnHeader::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  const QPoint pos = event->position().toPoint();
  if (const auto handle = handleAt(pos)) {
    const RowCells drawn = cells();
    // The start widths come from the laid-out cells, not from widths_, so the drag continues from
    // what is on screen even if the two differ.
    drag_ = Drag{*handle,
                 ColumnWidths{static_cast<double>(drawn.ext.width()),
                              static_cast<double>(drawn.size.width()),
                              static_cast<double>(drawn.modified.width())},
                 event->globalPosition().x()};
    return;
  }
  pressedTitle_ = titleAt(pos);
}

void ColumnHeader::mouseMoveEvent(QMouseEvent* event) {
  if (!drag_) return updateHoverCursor(event->position().toPoint());
  const double dx = event->globalPosition().x() - drag_->pressX;
  // A plain click on a handle emits nothing. Once the drag has started, small distances count too,
  // so moving back to the press point reports the start widths again.
  if (!drag_->started && std::abs(dx) < 1) return;
  drag_->started = true;
  dragTo(dx);
}

// dx is the whole distance since the press and is applied to the start widths each time, so
// rounding does not build up over many moves. The handle before Ext can change several columns, so
// it emits a width for each sized one.
void ColumnHeader::dragTo(double dx) {
  if (drag_->column != SortKey::ext) {
    const ColumnResize resize(drag_->column, widthOf(drag_->start, drag_->column));
    emit widthDragged(drag_->column, resize.widthFor(dx));
    return;
  }
  const ColumnWidths widths = nameEdgeDrag(drag_->start, dx);
  for (const SortKey column : kSizedColumns) emit widthDragged(column, widthOf(widths, column));
}

void ColumnHeader::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  if (drag_) {
    const double dx = event->globalPosition().x() - drag_->pressX;
    // Reports the release position before drag_ is cleared, because dragTo reads it.
    if (drag_->started) dragTo(dx);
    drag_.reset();
    updateHoverCursor(event->position().toPoint());
    return;
  }
  // Taken and cleared in one step so an old press cannot pair with a later release. Sliding onto
  // another title or off the titles cancels the sort.
  const auto pressed = std::exchange(pressedTitle_, std::nullopt);
  const auto released = titleAt(event->position().toPoint());
  if (pressed && pressed == released) emit sortRequested(*pressed);
}

void ColumnHeader::leaveEvent(QEvent*) {
  // The pointer may leave the header during a drag; the split cursor then stays until the release
  // refreshes it.
  if (!drag_) unsetCursor();
}

void ColumnHeader::updateHoverCursor(const QPoint& pos) {
  if (handleAt(pos)) {
    setCursor(Qt::SplitHCursor);
  } else {
    unsetCursor();
  }
}

}  // namespace corvanthel::file_pane
