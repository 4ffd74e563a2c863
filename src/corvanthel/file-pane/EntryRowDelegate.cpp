/*
 * Paints listing rows and places the rename editor, using the same cell layout for both. For each
 * row, paint() draws either the parent row or an entry row, then the cursor ring, then the
 * divider, all inside one save and restore of the painter. What differs between rows comes from
 * the model's roles; the widths, cursor flag and spinner turn are state shared by all rows. The
 * setters only store their values and do not repaint, so the caller has to update the view after
 * changing them.
 */
#include "corvanthel/file-pane/EntryRowDelegate.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/RenameField.h"
#include "corvanthel/file-pane/RowTexts.h"
#include "corvanthel/shell/ByteCounts.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_pane {

namespace {

constexpr int kIconSize = 14;
constexpr int kSpinnerSize = 9;

using Role = PaneListModel::Role;

QFont captionFont() { return corvanthel::shell::styledFont(corvanthel::shell::TextStyle::caption); }

// The system's fixed-width font at the caption's point size, so sizes match the other small texts
// in the row.
QFont monoCaptionFont() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(captionFont().pointSizeF());
  return font;
}

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

// Set the painter's font before calling this: the text is shortened by the metrics of the font in
// use at that moment.
void drawLine(QPainter* painter, const QRect& cell, const QString& text, const QColor& color,
              Qt::Alignment align) {
  painter->setPen(color);
  const QString shown = painter->fontMetrics().elidedText(text, Qt::ElideRight, cell.width());
  painter->drawText(cell, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

void drawSymbol(QPainter* painter, const QRect& cell, QStringView symbol, const QColor& color) {
  const qreal ratio = painter->device()->devicePixelRatioF();
  const QPixmap pixmap = corvanthel::widgets::tintedSymbol(symbol, color, kIconSize, ratio);
  // The + 1 centres the 14-pixel icon in a cell of even height. In a cell from 0 to 19 the centre
  // is 9, so the icon starts at 9 - 7 + 1 = 3 and leaves 3 pixels free on both sides.
  painter->drawPixmap(QPoint(cell.left(), cell.center().y() - kIconSize / 2 + 1), pixmap);
}

}  // namespace

EntryRowDelegate::EntryRowDelegate(corvanthel::shell::ThemeManager& theme, QObject* parent)
    : QStyledItemDelegate(parent), theme_(theme) {}

int EntryRowDelegate::rowHeight() const {
  const int line = std::max(QFontMetrics(QApplication::font()).height(), kIconSize);
  return line + 2 * kRowVerticalPadding + 1;  // and the divider
}

// The extra pixel taken from the bottom is the divider's, matching the + 1 in rowHeight(). The
// side padding is the one ColumnHeader uses, which keeps cells under their titles when both have
// the same widths.
RowCells EntryRowDelegate::cellsOf(const QRect& row) const {
  const QRect content = row.adjusted(kRowSidePadding, kRowVerticalPadding, -kRowSidePadding,
                                     -(kRowVerticalPadding + 1));
  return rowCells(content, widths_);
}

QSize EntryRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {kIconCellWidth + 2 * kRowSidePadding, rowHeight()};
}

void EntryRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  // The helpers change font, pen, brush and render hints without putting them back, so this save
  // keeps one row's settings out of the next.
  painter->save();
  painter->setClipRect(option.rect);
  if (index.data(Role::IsParentRole).toBool()) {
    paintParentRow(painter, option.rect);
  } else {
    paintEntryRow(painter, option.rect, index);
  }
  if (showsCursor_ && index.data(Role::IsCursorRole).toBool())
    paintCursorRing(painter, option.rect);
  // bottom() is the last pixel line inside the row. The selection fill and the cursor ring both
  // stop above it.
  const QRect divider(option.rect.left(), option.rect.bottom(), option.rect.width(), 1);
  painter->fillRect(divider, theme_.palette().borderSubtle);
  painter->restore();
}

void EntryRowDelegate::paintParentRow(QPainter* painter, const QRect& row) const {
  const auto& palette = theme_.palette();
  const RowCells cells = cellsOf(row);
  drawSymbol(painter, cells.icon, u"arrow.turn.up.left", palette.accentLight);
  painter->setFont(QApplication::font());
  QRect name = cells.name;
  // Nothing else is drawn to the right in this row, so the name cell may run to the row's padded
  // edge.
  name.setRight(row.right() - kRowSidePadding);
  drawLine(painter, name, QStringLiteral(".."), palette.textPrimary, Qt::AlignLeft);
}

void EntryRowDelegate::paintEntryRow(QPainter* painter, const QRect& row,
                                     const QModelIndex& index) const {
  const auto& palette = theme_.palette();
  const bool renaming = index.data(Role::IsRenamingRole).toBool();
  // A row being renamed loses its selection background and, further down, its painted name,
  // because the editor lies over that cell.
  const bool highlighted = index.data(Role::IsSelectedRole).toBool() && !renaming;
  const bool folder = index.data(Role::IsDirectoryRole).toBool();
  if (highlighted) painter->fillRect(row.adjusted(0, 0, 0, -1), palette.selectionBackground);

  const QColor iconColor =
      highlighted ? palette.selectionText : (folder ? palette.accentLight : palette.textFaint);
  const QColor nameColor = highlighted ? palette.selectionText : palette.textPrimary;
  const QColor extColor = highlighted ? withOpacity(palette.selectionText, 0.8) : palette.textMuted;
  const QColor faintColor =
      highlighted ? withOpacity(palette.selectionText, 0.75) : palette.textFaint;

  const RowCells cells = cellsOf(row);
  drawSymbol(painter, cells.icon, folder ? u"folder" : u"doc", iconColor);
  if (!renaming) {
    painter->setFont(QApplication::font());
    drawLine(painter, cells.name, index.data(Role::NameRole).toString(), nameColor, Qt::AlignLeft);
  }
  painter->setFont(captionFont());
  drawLine(painter, cells.ext, index.data(Role::ExtRole).toString(), extColor, Qt::AlignLeft);
  paintSizeCell(painter, cells.size, index, faintColor);
  // paintSizeCell leaves the fixed-width font set, so the caption font has to be chosen again for
  // the date.
  painter->setFont(captionFont());
  const QDateTime modified = index.data(Role::ModifiedRole).toDateTime();
  const QString date =
      modified.isValid()
          ? modifiedText(file_transfer::Timestamp(std::chrono::seconds(modified.toSecsSinceEpoch())))
          : kUnknownText;
  drawLine(painter, cells.modified, date, faintColor, Qt::AlignRight);
}

void EntryRowDelegate::paintSizeCell(QPainter* painter, const QRect& cell, const QModelIndex& index,
                                     const QColor& color) const {
  painter->setFont(monoCaptionFont());
  if (!index.data(Role::IsDirectoryRole).toBool()) {
    drawLine(painter, cell, shell::byteCountText(index.data(Role::SizeRole).toULongLong()), color,
             Qt::AlignRight);
    return;
  }
  // 1 means the folder's byte count is ready, 0 that it is being calculated, and other values show
  // the unknown text. A role without a value also converts to 0 and so draws the arc.
  switch (index.data(Role::FolderSizeRole).toInt()) {
    case 1:
      drawLine(painter, cell, shell::byteCountText(index.data(Role::FolderBytesRole).toULongLong()),
               color, Qt::AlignRight);
      return;
    case 0: {
      // A small turning arc at the trailing edge while the size is being calculated.
      const QRectF arc(cell.right() - kSpinnerSize, cell.center().y() - kSpinnerSize / 2.0,
                       kSpinnerSize, kSpinnerSize);
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap));
      // drawArc counts in sixteenths of a degree, anticlockwise. The negated phase makes the arc
      // turn clockwise as the phase grows, and 270 * 16 spans three quarters of the circle.
      painter->drawArc(arc, -spinnerPhase_ * 16, 270 * 16);
      return;
    }
    default:
      drawLine(painter, cell, kUnknownText, color, Qt::AlignRight);
  }
}

void EntryRowDelegate::paintCursorRing(QPainter* painter, const QRect& row) const {
  painter->setRenderHint(QPainter::Antialiasing);
  // The pen is 1.5 wide and centred on the path, so an inset of 1.75 leaves the outer edge of the
  // stroke 1.75 - 0.75 = 1 pixel inside the area above the divider.
  const QRectF ring = QRectF(row.adjusted(0, 0, 0, -1)).adjusted(1.75, 1.75, -1.75, -1.75);
  painter->setPen(QPen(theme_.palette().accentLight, 1.5));
  painter->setBrush(Qt::NoBrush);
  painter->drawRoundedRect(ring, 3, 3);
}

QWidget* EntryRowDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                        const QModelIndex& index) const {
  // Returning null makes the view open no editor, which is what happens for the parent row and
  // until a factory has been set.
  if (!makeEditor_ || index.data(Role::IsParentRole).toBool()) return nullptr;
  return makeEditor_(parent, index);
}

void EntryRowDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const {
  const RowCells cells = cellsOf(option.rect);
  // The field grows 2 pixels to the left, above and below the name cell, but keeps its right edge
  // so it does not reach into the gap before the extension.
  editor->setGeometry(cells.name.adjusted(-2, -2, 0, 2));
}

}  // namespace corvanthel::file_pane
