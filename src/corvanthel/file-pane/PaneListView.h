#pragma once
// The scrolling listing of a pane: a list view over the pane's rows, drawn by the entry
// row delegate, no widget per row. It is the pane's key catcher. It reports clicks,
// double clicks, context-menu requests and drops by row, starts a drag of a row's path
// (or of the whole selection the row belongs to), and draws the empty-folder hint under the rows; what each of those does is the
// pane view's.

#include <QListView>
#include <QTimer>
#include <functional>
#include <optional>

#include "corvanthel/file-pane/PaneDrag.h"
#include "corvanthel/file-pane/PaneKeys.h"

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_pane {

class EntryRowDelegate;
class PaneListModel;

// The line shown instead of rows when a browsed folder shows nothing.
struct EmptyHint {
  QString message;
  bool onlyHidden = false;  // with the eye symbols and "— click … to show"
  bool operator==(const EmptyHint&) const = default;
};
// Nothing without a provider, while loading, or when some entry is visible.
std::optional<EmptyHint> emptyHint(bool hasProvider, bool isLoading, std::size_t visibleCount,
                                   std::size_t entryCount);

class PaneListView : public QListView {
  Q_OBJECT

 public:
  PaneListView(PaneListModel& rows, EntryRowDelegate& delegate,
               corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);

  // The key table: what a key would do, and doing it.
  void setKeyHandling(std::function<KeyOutcome(const KeyPress&)> decide,
                      std::function<void(const KeyOutcome&)> perform);
  void setEmptyHint(std::optional<EmptyHint> hint);
  std::optional<EmptyHint> shownEmptyHint() const { return hint_; }
  void setDropsAllowed(bool allowed);
  // Turns the folder-size spinners while any folder is being calculated.
  void setSpinning(bool spinning);
  bool isSpinning() const { return spinner_.isActive(); }

  // The row under a point of the viewport, nothing on empty space.
  std::optional<int> rowAt(const QPoint& viewportPos) const;
  void scrollToRow(int row, bool centre);

  static KeyPress keyPress(const QKeyEvent& event);
  // What dragging a row carries: the paths of every selected row, in listing order, when
  // the row is one of several selected; else that row's path alone. Nothing for the
  // parent row or the row being renamed, which are never carried.
  QMimeData* dragData(int row) const;
  // A drop at a point of the viewport; `fromThisProcess` says whether the drag began in
  // this application. False when the drop is refused.
  bool deliverDrop(const QPoint& viewportPos, const QMimeData* mime, bool fromThisProcess,
                   bool shiftHeld);
  // Lays the open rename field over its row again (after a column width changed).
  void placeEditors() { updateEditorGeometries(); }

 signals:
  void rowClicked(int row, Qt::KeyboardModifiers modifiers);
  void rowDoubleClicked(int row);
  // A press of any button below the rows (or on an empty listing).
  void emptyAreaPressed();
  void menuRequested(std::optional<int> row, const QPoint& globalPos);
  void dropped(std::optional<int> row, const corvanthel::file_pane::PaneDrop& drop, bool shiftHeld);
  void geometryChanged();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void updateGeometries() override;

 private:
  PaneDrop dropOf(const QDropEvent* event) const;
  // The row is selected together with at least one other.
  bool inMultiSelection(int row) const;
  void paintEmptyHint(QPainter& painter);

  PaneListModel& rows_;
  EntryRowDelegate& delegate_;
  corvanthel::shell::ThemeManager& theme_;
  std::function<KeyOutcome(const KeyPress&)> decide_;
  std::function<void(const KeyOutcome&)> perform_;
  std::optional<EmptyHint> hint_;
  bool dropsAllowed_ = false;
  std::optional<int> pressRow_;
  QPoint pressPos_;
  // A plain press on one of several selected rows: the click lands on release, so a drag
  // from there still carries the whole selection.
  bool clickOnRelease_ = false;
  QTimer spinner_;
  int phase_ = 0;
};

}  // namespace corvanthel::file_pane
