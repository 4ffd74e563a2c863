#pragma once
// Draws one row of a pane's listing from the list model's roles: the parent row ".."
// and the entry rows (icon, name, extension, size or folder-size state, modified date),
// the selection background, the cursor outline and the divider under each row. Colours
// are read from the current theme at every paint. The inline rename field is this
// delegate's editor, laid over the row's name cell.

#include <QStyledItemDelegate>
#include <functional>

#include "corvanthel/file-pane/PaneColumns.h"

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_pane {

class RenameField;

class EntryRowDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit EntryRowDelegate(corvanthel::shell::ThemeManager& theme, QObject* parent = nullptr);

  // What the row reads besides its index: the column widths, whether the pane is active
  // and browses a provider (the cursor outline shows only then), and the turn of the
  // folder-size spinners.
  void setWidths(const ColumnWidths& widths) { widths_ = widths; }
  void setShowsCursor(bool shows) { showsCursor_ = shows; }
  void setSpinnerPhase(int degrees) { spinnerPhase_ = degrees; }

  // The row height every row has (uniform rows keep a long listing cheap).
  int rowHeight() const;
  // Where the cells of a row lie.
  RowCells cellsOf(const QRect& row) const;

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The rename field; `make` builds it (the view wires its ends), the delegate places it.
  void setEditorFactory(std::function<RenameField*(QWidget* parent, const QModelIndex&)> make) {
    makeEditor_ = std::move(make);
  }
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void setEditorData(QWidget*, const QModelIndex&) const override {}
  void setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const override {}
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  // The rename field ends itself (Escape, Return, Tab, leaving it): the item views' own
  // handling of those keys and of the focus leaving an editor stays out of it.
  bool eventFilter(QObject*, QEvent*) override { return false; }

 private:
  void paintParentRow(QPainter* painter, const QRect& row) const;
  void paintEntryRow(QPainter* painter, const QRect& row, const QModelIndex& index) const;
  void paintSizeCell(QPainter* painter, const QRect& cell, const QModelIndex& index,
                     const QColor& color) const;
  void paintCursorRing(QPainter* painter, const QRect& row) const;

  corvanthel::shell::ThemeManager& theme_;
  ColumnWidths widths_;
  bool showsCursor_ = false;
  int spinnerPhase_ = 0;
  std::function<RenameField*(QWidget*, const QModelIndex&)> makeEditor_;
};

}  // namespace corvanthel::file_pane
