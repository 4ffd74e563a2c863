/*
 * Turns raw Qt input on a list of pane rows into signals that name a row, and paints one hint line
 * beneath the rows. A key is put to decide_, and on the key press itself the outcome goes on to
 * perform_. A mouse press leaves its state in pressRow_, pressPos_ and clickOnRelease_, which the
 * later move, release and double-click handlers read and clear. Drops have to pass dropsAllowed_
 * and readPaneDrop before they are emitted. Until setKeyHandling and setDropsAllowed are called,
 * keys get no pane handling and drops are refused.
 */
#include "corvanthel/file-pane/PaneListView.h"

#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include "corvanthel/file-pane/EntryRowDelegate.h"
#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_pane {

namespace {
constexpr int kSpinnerTickMs = 80;
constexpr int kHintSpacing = 6;
constexpr int kHintPadding = 8;
constexpr int kEyeSize = 11;
}  // namespace

std::optional<EmptyHint> emptyHint(bool hasProvider, bool isLoading, std::size_t visibleCount,
                                   std::size_t entryCount) {
  // This test comes first because a folder still loading may have 0 entries too and would be
  // announced as empty. After it, 0 visible of 0 entries gives "Empty folder", and 0 visible of 3
  // gives "Only hidden items".
  if (!hasProvider || isLoading || visibleCount > 0) return std::nullopt;
  if (entryCount == 0) return EmptyHint{QStringLiteral("Empty folder"), false};
  return EmptyHint{QStringLiteral("Only hidden items"), true};
}

PaneListView::PaneListView(PaneListModel& rows, EntryRowDelegate& delegate,
                           corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QListView(parent), rows_(rows), delegate_(delegate), theme_(theme) {
  setModel(&rows_);
  setItemDelegate(&delegate_);
  // paintEmptyHint relies on equal heights as well: it finds the end of the rows by multiplying
  // the row count by one row height.
  setUniformItemSizes(true);
  // Selection is read from the model's IsSelectedRole; a selection kept by the view would be a
  // second one that could disagree with it.
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setMouseTracking(false);
  setFocusPolicy(Qt::StrongFocus);
  setTabKeyNavigation(false);
  setDragEnabled(false);  // drags are started here, one row's path each
  viewport()->setAcceptDrops(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  spinner_.setInterval(kSpinnerTickMs);
  connect(&spinner_, &QTimer::timeout, this, [this] {
    // Twelve steps of 30 make a turn: 330 wraps to 0, and at 80 ms a step one turn takes 960 ms.
    // The model announces nothing for a step, so the viewport is repainted by hand.
    phase_ = (phase_ + 30) % 360;
    delegate_.setSpinnerPhase(phase_);
    viewport()->update();
  });
}

void PaneListView::setKeyHandling(std::function<KeyOutcome(const KeyPress&)> decide,
                                  std::function<void(const KeyOutcome&)> perform) {
  decide_ = std::move(decide);
  perform_ = std::move(perform);
}

void PaneListView::setEmptyHint(std::optional<EmptyHint> hint) {
  if (hint == hint_) return;
  hint_ = std::move(hint);
  viewport()->update();
}

void PaneListView::setDropsAllowed(bool allowed) { dropsAllowed_ = allowed; }

void PaneListView::setSpinning(bool spinning) {
  // Starting a running QTimer begins its interval again, so repeated calls less than 80 ms apart
  // would hold the spinner still without this test.
  if (spinning == spinner_.isActive()) return;
  if (spinning) {
    spinner_.start();
  } else {
    spinner_.stop();
  }
}

std::optional<int> PaneListView::rowAt(const QPoint& viewportPos) const {
  const QModelIndex index = indexAt(viewportPos);
  if (!index.isValid()) return std::nullopt;
  return index.row();
}

void PaneListView::scrollToRow(int row, bool centre) {
  // A row outside the model yields an invalid index, so a row number that has gone stale is
  // ignored.
  const QModelIndex index = rows_.index(row);
  if (!index.isValid()) return;
  scrollTo(index, centre ? QAbstractItemView::PositionAtCenter : QAbstractItemView::EnsureVisible);
}

KeyPress PaneListView::keyPress(const QKeyEvent& event) {
  const auto mods = event.modifiers();
  return KeyPress{event.key(),
                  mods.testFlag(Qt::ControlModifier),
                  mods.testFlag(Qt::ShiftModifier),
                  mods.testFlag(Qt::AltModifier),
                  mods.testFlag(Qt::MetaModifier),
                  event.text()};
}

// Qt sends a ShortcutOverride before the key press, and accepting it makes the key arrive as an
// ordinary press instead of triggering a shortcut. One key can therefore reach decide_ twice, so
// decide_ must only answer; the effect belongs in perform_, which runs from keyPressEvent alone.
bool PaneListView::event(QEvent* event) {
  if (!decide_) return QListView::event(event);
  if (event->type() == QEvent::ShortcutOverride) {
    // A key the table consumes belongs to the focused pane, not to a window shortcut.
    if (decide_(keyPress(*static_cast<QKeyEvent*>(event))).consumed()) {
      event->accept();
      return true;
    }
  } else if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      // Tab switches panes here instead of moving the focus along the window.
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return true;
    }
  }
  return QListView::event(event);
}

void PaneListView::keyPressEvent(QKeyEvent* event) {
  // The base class is not called, so QListView's own arrow keys and type-to-search stay out of
  // play. An ignored key is offered to the parent widget.
  if (!decide_) return event->ignore();
  const KeyOutcome outcome = decide_(keyPress(*event));
  if (!outcome.consumed()) return event->ignore();
  event->accept();
  if (perform_) perform_(outcome);
}

bool PaneListView::inMultiSelection(int row) const {
  const QModelIndex index = rows_.index(row);
  if (!index.data(PaneListModel::IsSelectedRole).toBool()) return false;
  // Stops at the first other selected row. With rows 2 and 5 selected, asking for 5 ends at row 2;
  // with 5 alone selected, the whole listing is read before the answer is false.
  for (int other = 0; other < rows_.rowCount(); ++other) {
    if (other != row && rows_.index(other).data(PaneListModel::IsSelectedRole).toBool()) {
      return true;
    }
  }
  return false;
}

void PaneListView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const QPoint pos = event->position().toPoint();
  // Cleared for every button, so a right press during a pending left press also drops the click or
  // drag that was waiting.
  pressRow_.reset();
  clickOnRelease_ = false;
  if (!rowAt(pos)) emit emptyAreaPressed();
  if (event->button() != Qt::LeftButton) return;
  pressPos_ = pos;
  pressRow_ = rowAt(pos);
  if (!pressRow_) return;
  const auto modifiers = event->modifiers();
  const bool plain =
      !modifiers.testFlag(Qt::ShiftModifier) && !modifiers.testFlag(Qt::ControlModifier);
  // With rows 2, 3 and 4 selected, a plain press on 3 waits for the release, while a Ctrl press on
  // 3 or a plain press on 7 is reported at once.
  if (plain && inMultiSelection(*pressRow_)) {
    clickOnRelease_ = true;
    return;
  }
  emit rowClicked(*pressRow_, modifiers);
}

void PaneListView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressRow_ || !(event->buttons() & Qt::LeftButton)) return;
  // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 5 down
  // counts as 11 and begins the drag.
  if ((event->position().toPoint() - pressPos_).manhattanLength() <
      QApplication::startDragDistance()) {
    return;
  }
  // Both press fields are cleared before exec, which runs its own event loop until the drop. No
  // second drag can start from the same press, and a release arriving afterwards reports no click.
  const int row = *std::exchange(pressRow_, std::nullopt);
  clickOnRelease_ = false;
  QMimeData* mime = dragData(row);
  if (!mime) return;
  auto* drag = new QDrag(this);
  // The drag object takes ownership of the mime data.
  drag->setMimeData(mime);
  drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
}

void PaneListView::mouseReleaseEvent(QMouseEvent*) {
  const auto row = std::exchange(pressRow_, std::nullopt);
  // The flag is taken first so that it is cleared even when no row is remembered. Only a press
  // without Shift or Ctrl sets it, hence the click is reported without modifiers. The row is the
  // pressed one, wherever within the drag distance the button came up.
  if (std::exchange(clickOnRelease_, false) && row) emit rowClicked(*row, Qt::NoModifier);
}

void PaneListView::mouseDoubleClickEvent(QMouseEvent* event) {
  // Qt sends press, release, double click, release. Clearing here keeps that last release from
  // reporting another click.
  pressRow_.reset();
  clickOnRelease_ = false;
  if (event->button() != Qt::LeftButton) return;
  if (const auto row = rowAt(event->position().toPoint())) emit rowDoubleClicked(*row);
}

void PaneListView::contextMenuEvent(QContextMenuEvent* event) {
  const QPoint pos = viewport()->mapFrom(this, event->pos());
  emit menuRequested(rowAt(pos), event->globalPos());
}

namespace {
bool draggable(const QModelIndex& index) {
  return index.isValid() && !index.data(PaneListModel::IsParentRole).toBool() &&
         !index.data(PaneListModel::IsRenamingRole).toBool();
}
// The path stays bytes throughout and never passes through a QString, so a name that is not valid
// UTF-8 survives unchanged.
std::string pathOf(const QModelIndex& index) {
  return index.data(PaneListModel::PathRole).toByteArray().toStdString();
}
}  // namespace

QMimeData* PaneListView::dragData(int row) const {
  const QModelIndex index = rows_.index(row);
  if (!draggable(index)) return nullptr;
  if (!inMultiSelection(row)) return makePaneDragData({pathOf(index)});
  std::vector<std::string> paths;
  for (int other = 0; other < rows_.rowCount(); ++other) {
    const QModelIndex each = rows_.index(other);
    // A selected row that is being renamed is left out: with rows 1 and 4 selected and 4 in
    // rename, dragging 1 carries only the path of row 1.
    if (each.data(PaneListModel::IsSelectedRole).toBool() && draggable(each)) {
      paths.push_back(pathOf(each));
    }
  }
  return makePaneDragData(paths);
}

PaneDrop PaneListView::dropOf(const QDropEvent* event) const {
  if (!dropsAllowed_) return {};
  // Qt gives a null source for a drag begun in another application, which is how the two origins
  // are told apart.
  return readPaneDrop(event->mimeData(), event->source() != nullptr);
}

void PaneListView::dragEnterEvent(QDragEnterEvent* event) {
  if (dropOf(event).kind == PaneDrop::Kind::refused) return event->ignore();
  event->acceptProposedAction();
}

void PaneListView::dragMoveEvent(QDragMoveEvent* event) {
  // Asked again on each move, since dropsAllowed_ may have changed after the drag entered.
  if (dropOf(event).kind == PaneDrop::Kind::refused) return event->ignore();
  event->acceptProposedAction();
}

void PaneListView::dropEvent(QDropEvent* event) {
  const bool shift = event->modifiers().testFlag(Qt::ShiftModifier);
  if (!deliverDrop(event->position().toPoint(), event->mimeData(), event->source() != nullptr,
                   shift)) {
    return event->ignore();
  }
  event->acceptProposedAction();
}

bool PaneListView::deliverDrop(const QPoint& viewportPos, const QMimeData* mime,
                               bool fromThisProcess, bool shiftHeld) {
  if (!dropsAllowed_) return false;
  const PaneDrop drop = readPaneDrop(mime, fromThisProcess);
  if (drop.kind == PaneDrop::Kind::refused) return false;
  // The row is empty when the point lies below the rows, so the receiver has to handle a drop on
  // no entry.
  emit dropped(rowAt(viewportPos), drop, shiftHeld);
  return true;
}

void PaneListView::paintEvent(QPaintEvent* event) {
  // The rows are painted first, and the base class's painter is finished by the time the hint
  // opens its own on the same viewport.
  QListView::paintEvent(event);
  if (!hint_) return;
  QPainter painter(viewport());
  paintEmptyHint(painter);
}

void PaneListView::paintEmptyHint(QPainter& painter) {
  const auto& palette = theme_.palette();
  const QFont font = corvanthel::shell::styledFont(corvanthel::shell::TextStyle::caption);
  painter.setFont(font);
  const QFontMetrics metrics(font);
  // Where the rows end in viewport pixels: one row of height 24, unscrolled, ends at 24, which
  // puts the hint's top at 24 + 8 = 32.
  const int rowsBottom = rows_.rowCount() * delegate_.rowHeight() - verticalOffset();
  const int lineHeight = std::max(metrics.height(), kEyeSize);
  const int top = std::max(0, rowsBottom) + kHintPadding;

  struct Piece {
    QString text;  // empty: the eye symbol
  };
  std::vector<Piece> pieces;
  // The hidden-items hint is five pieces: eye, message, "click", eye, "to show". Since empty text
  // stands for the eye, the message itself must not be empty.
  if (hint_->onlyHidden) pieces.push_back({});
  pieces.push_back({hint_->message});
  if (hint_->onlyHidden) {
    pieces.push_back({QStringLiteral("\u2014 click")});
    pieces.push_back({});
    pieces.push_back({QStringLiteral("to show")});
  }
  int total = 0;
  for (const auto& piece : pieces) {
    total += piece.text.isEmpty() ? kEyeSize : metrics.horizontalAdvance(piece.text);
  }
  // Gaps lie only between pieces, so five pieces add 4 × 6 = 24 pixels. The message is always
  // pushed, so the size is at least 1 and the subtraction cannot wrap.
  total += kHintSpacing * int(pieces.size() - 1);
  // A 180-pixel hint in a 300-pixel viewport starts at 60. A hint wider than the viewport starts
  // left of it and is cut at both ends.
  int x = (viewport()->width() - total) / 2;
  const QPixmap eye =
      corvanthel::widgets::tintedSymbol(u"eye", palette.textFaint, kEyeSize, devicePixelRatioF());
  painter.setPen(palette.textFaint);
  for (const auto& piece : pieces) {
    if (piece.text.isEmpty()) {
      painter.drawPixmap(x, top + (lineHeight - kEyeSize) / 2, eye);
      x += kEyeSize + kHintSpacing;
      continue;
    }
    const int width = metrics.horizontalAdvance(piece.text);
    painter.drawText(QRect(x, top, width, lineHeight), Qt::AlignVCenter, piece.text);
    x += width + kHintSpacing;
  }
}

void PaneListView::updateGeometries() {
  QListView::updateGeometries();
  // Emitted after the base class has finished, so receivers read the new geometry.
  emit geometryChanged();
}

}  // namespace corvanthel::file_pane
