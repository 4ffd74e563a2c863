/*
 * Draws the transfer queue and passes the user's clicks and choices to the model. A stack shows
 * either an empty notice or a list whose delegate paints each line from the model's roles; the
 * delegate's own geometry also decides whether a click hit the reconnect text. The panel keeps no
 * copy of the jobs: follow() rereads the model after each change, and menu items find their line
 * again by id. A request to clear unfinished work travels as a signal from the model to
 * showQuestion(), and the answer returns through confirmPendingClear() or keepPendingClear().
 */
#include "corvanthel/file-tab/TransferQueuePanel.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "corvanthel/file-tab/TransferQueueModel.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_tab {

namespace {

// Holds an 18 pixel text band and, below it, the progress bar; textLine and sizeHint both count on
// it.
constexpr int kLineHeight = 34;
constexpr int kInsetX = 10;
// Equals kChevronFrame plus kItemGap, 10 + 8, so a member's symbol stands right under its group's
// folder and their names start in the same column.
constexpr int kMemberIndent = 18;
constexpr int kItemGap = 8;
constexpr int kSymbolFrame = 14;
constexpr int kChevronFrame = 10;
constexpr int kBarHeight = 4;

const QString kReconnect = QStringLiteral("Reconnect & retry");

QFont digitsFont() {
  // Digits of equal width, so a moving figure does not shake its line.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Takes the size of the caption2 style, so the fixed-width figures match the small text beside
  // them.
  font.setPointSizeF(shell::styledFont(shell::TextStyle::caption2).pointSizeF());
  return font;
}

QFont reconnectFont() {
  QFont font = shell::styledFont(shell::TextStyle::caption2);
  font.setWeight(QFont::DemiBold);
  return font;
}

}  // namespace

// Draws one line of the queue: a job, a group header or a member of an open group.
class QueueRowDelegate : public QStyledItemDelegate {
 public:
  // The fonts are built once and used both to measure and to draw; measuring with another font
  // would shift the right-aligned items and the click area of the reconnect text.
  QueueRowDelegate(shell::ThemeManager& theme, QObject* parent)
      : QStyledItemDelegate(parent),
        theme_(theme),
        caption_(shell::styledFont(shell::TextStyle::caption)),
        caption2_(shell::styledFont(shell::TextStyle::caption2)),
        digits_(digitsFont()),
        reconnect_(reconnectFont()) {}

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // The height is the same for each line, as setUniformItemSizes on the list requires.
    return {200, kLineHeight};
  }

  // The two right-hand items, from the right edge: the status text and, left of it, the
  // "Reconnect & retry" text.
  QRect statusRect(const QRect& line, const QModelIndex& index) const {
    const QString status = index.data(TransferQueueModel::statusTextRole).toString();
    const int width = QFontMetrics(digits_).horizontalAdvance(status);
    const QRect text = textLine(line, index);
    // QRect::right() is the last column inside the rectangle, hence the + 1. With the text band
    // ending at column 289 and a status 60 wide, the result starts at 230 and ends at 289. An
    // empty status gives width 0 at the right edge.
    return {text.right() - width + 1, text.top(), width, text.height()};
  }
  QRect reconnectRect(const QRect& line, const QModelIndex& index) const {
    // A null rectangle contains no point, so paint skips the text and a click cannot hit it.
    if (index.data(TransferQueueModel::reconnectOriginRole).toString().isEmpty()) return {};
    const QRect status = statusRect(line, index);
    const int width = QFontMetrics(reconnect_).horizontalAdvance(kReconnect);
    // Goes on from the example above: a text 100 wide left of a status at 230 starts at 230 - 8 -
    // 100 = 122 and ends at 221, leaving the gap of 8.
    return {status.left() - kItemGap - width, status.top(), width, status.height()};
  }

  // Lays the line out from both ends: symbols move x rightwards, status and reconnect text move
  // the limit leftwards, and the names share what remains. The base class is not called, so the
  // background is filled here too.
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const shell::Palette& palette = theme_.palette();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillRect(option.rect, palette.terminalBackground);
    const auto kind =
        static_cast<QueueLine::Kind>(index.data(TransferQueueModel::kindRole).toInt());
    const auto state =
        static_cast<TransferState>(index.data(TransferQueueModel::stateRole).toInt());
    const QRect text = textLine(option.rect, index);
    int x = text.left();
    // Centres a symbol in its frame and moves x past it. A header starting at column 10 puts the
    // chevron at 10, the folder at 10 + 10 + 8 = 28 and the name at 28 + 14 + 8 = 50.
    const auto symbol = [&](const QString& name, const QColor& color, int frame, int size) {
      // The pixmap is made for the ratio of the device painted on, so symbols stay sharp on
      // high-density screens.
      const qreal ratio = painter->device()->devicePixelRatioF();
      const QPixmap pixmap = widgets::tintedSymbol(name, color, size, ratio);
      painter->drawPixmap(x + (frame - size) / 2, text.center().y() - size / 2 + 1, pixmap);
      x += frame + kItemGap;
    };
    if (kind == QueueLine::Kind::groupHeader) {
      const bool expanded = index.data(TransferQueueModel::expandedRole).toBool();
      symbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
             palette.textFaint, kChevronFrame, 10);
      symbol(QStringLiteral("folder"), stateColor(state, palette), kSymbolFrame, 13);
    } else {
      symbol(stateSymbol(state), stateColor(state, palette), kSymbolFrame, 13);
    }

    // The right-hand side first: what is left between goes to the names.
    const bool active = index.data(TransferQueueModel::activeRole).toBool();
    painter->setFont(digits_);
    painter->setPen(active ? palette.textMuted : palette.textFaint);
    const QRect status = statusRect(option.rect, index);
    painter->drawText(status, Qt::AlignRight | Qt::AlignVCenter,
                      index.data(TransferQueueModel::statusTextRole).toString());
    // The limit for the names; it moves further left when the reconnect text is drawn.
    int right = status.left() - kItemGap;
    if (const QRect retry = reconnectRect(option.rect, index); !retry.isNull()) {
      painter->setFont(reconnect_);
      painter->setPen(palette.accentLight);
      painter->drawText(retry, Qt::AlignLeft | Qt::AlignVCenter, kReconnect);
      right = retry.left() - kItemGap;
    }
    const QString source = index.data(TransferQueueModel::sourceNameRole).toString();
    if (kind == QueueLine::Kind::groupHeader) {
      const QString count = index.data(TransferQueueModel::countTextRole).toString();
      const int countWidth = QFontMetrics(caption2_).horizontalAdvance(count);
      // Holds back room for the count, which follows the name directly. With right at 230 and a
      // count 30 wide the name must end by 192; x then stands at 200 at most and the count still
      // fits.
      drawName(painter, source, caption_, palette.textPrimary, x, right - countWidth - kItemGap,
               text);
      painter->setFont(caption2_);
      painter->setPen(palette.textFaint);
      painter->drawText(QRect(x, text.top(), countWidth, text.height()), Qt::AlignVCenter, count);
    } else {
      const int room = std::max(0, right - x);
      const QString arrow = QStringLiteral("\u2192");
      const int arrowWidth = QFontMetrics(caption2_).horizontalAdvance(arrow);
      // The source may take three fifths of the room left after the arrow and its two gaps: 200
      // pixels with an arrow of 12 leave 172, so 103. The max keeps a narrow panel from giving a
      // negative width.
      const int sourceRoom = std::max(0, (room - arrowWidth - 2 * kItemGap) * 3 / 5);
      drawName(painter, source, caption_, palette.textPrimary, x, x + sourceRoom, text);
      painter->setFont(caption2_);
      painter->setPen(palette.textFaint);
      painter->drawText(QRect(x, text.top(), arrowWidth, text.height()), Qt::AlignVCenter, arrow);
      x += arrowWidth + kItemGap;
      // Starts where the drawn source and arrow really ended, so a short source name leaves its
      // spare room to the destination.
      drawName(painter, index.data(TransferQueueModel::destNameRole).toString(), caption_,
               palette.textMuted, x, right, text);
    }

    const QVariant progress = index.data(TransferQueueModel::progressRole);
    if (progress.isValid()) {
      const bool paused = index.data(TransferQueueModel::progressPausedRole).toBool();
      // With a bar the text band covers rows 5 to 22 of the line, so the track runs from 26 to 30
      // and leaves 4 pixels free below.
      const QRectF track(text.left(), text.bottom() + 4, text.width(), kBarHeight);
      painter->setPen(Qt::NoPen);
      QColor trackColor = palette.textFaint;
      trackColor.setAlphaF(0.25);
      painter->setBrush(trackColor);
      painter->drawRoundedRect(track, 2, 2);
      QRectF fill = track;
      // Clamped so that a fraction outside 0 to 1 cannot draw beyond the track.
      fill.setWidth(track.width() * std::clamp(progress.toDouble(), 0.0, 1.0));
      painter->setBrush(paused ? palette.textFaint : palette.accent);
      if (fill.width() > 0) painter->drawRoundedRect(fill, 2, 2);
    }
    painter->restore();
  }

 private:
  // The band of the line's text: the whole line when it has no bar, else above the bar.
  static QRect textLine(const QRect& line, const QModelIndex& index) {
    const auto kind =
        static_cast<QueueLine::Kind>(index.data(TransferQueueModel::kindRole).toInt());
    const int indent = kind == QueueLine::Kind::member ? kMemberIndent : 0;
    const bool bar = index.data(TransferQueueModel::progressRole).isValid();
    // Without a bar the 18 pixel band is centred, (34 - 18) / 2 = 8 from the top; with one it
    // moves up to 5 to make room.
    const int top = bar ? line.top() + 5 : line.top() + (kLineHeight - 18) / 2;
    return {line.left() + kInsetX + indent, top, line.width() - 2 * kInsetX - indent, 18};
  }

  // A name elided in the middle to the room it has; advances `x` past it.
  static void drawName(QPainter* painter, const QString& name, const QFont& font,
                       const QColor& color, int& x, int limit, const QRect& text) {
    // Elides to limit - x, or to 0 when nothing is left, then advances by the width really drawn
    // rather than the room offered.
    const QFontMetrics metrics(font);
    const QString shown = metrics.elidedText(name, Qt::ElideMiddle, std::max(0, limit - x));
    const int width = metrics.horizontalAdvance(shown);
    painter->setFont(font);
    painter->setPen(color);
    painter->drawText(QRect(x, text.top(), width + 1, text.height()), Qt::AlignVCenter, shown);
    x += width + kItemGap;
  }

  shell::ThemeManager& theme_;
  QFont caption_;
  QFont caption2_;
  QFont digits_;
  QFont reconnect_;
};

// Builds the header and the stacked body, then connects the model and the theme. The panel holds
// both by reference, so they must outlive it.
TransferQueuePanel::TransferQueuePanel(TransferQueueModel& model, shell::ThemeManager& theme,
                                       QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  header_ = new QWidget;
  header_->setAutoFillBackground(true);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(10, 4, 10, 4);
  headerRow->setSpacing(14);
  headerRow->addStretch(1);
  cancelAll_ = new QPushButton(QStringLiteral("Cancel all"));
  clearFinished_ = new QPushButton(QStringLiteral("Clear finished"));
  for (QPushButton* button : {cancelAll_, clearFinished_}) {
    button->setFont(shell::styledFont(shell::TextStyle::caption));
    button->setCursor(Qt::PointingHandCursor);
    headerRow->addWidget(button);
  }
  connect(cancelAll_, &QPushButton::clicked, this, [this] { model_.cancelAll(); });
  connect(clearFinished_, &QPushButton::clicked, this, [this] { model_.clearFinished(); });
  layout->addWidget(header_);

  body_ = new QStackedWidget;
  empty_ = shell::styledLabel(QStringLiteral("No transfers"), shell::TextStyle::caption);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setAutoFillBackground(true);
  body_->addWidget(empty_);
  list_ = new QListView;
  list_->setModel(&model_);
  // A view does not take ownership of its delegate; the list is passed as parent so that it is
  // freed with the list.
  delegate_ = new QueueRowDelegate(theme_, list_);
  list_->setItemDelegate(delegate_);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  // Clicking the queue leaves the keyboard focus where it was.
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  connect(list_, &QListView::customContextMenuRequested, this, &TransferQueuePanel::openMenu);
  // A scroll area's mouse events arrive at its viewport, so the filter has to sit there and not on
  // the list.
  list_->viewport()->installEventFilter(this);
  body_->addWidget(list_);
  layout->addWidget(body_, 1);

  connect(&model_, &TransferQueueModel::jobsChanged, this, &TransferQueuePanel::follow);
  connect(&model_, &QAbstractItemModel::modelReset, this, &TransferQueuePanel::follow);
  connect(&model_, &TransferQueueModel::pendingClearChanged, this,
          &TransferQueuePanel::showQuestion);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &TransferQueuePanel::applyTheme);
  // Both calls use the widgets created above, so they stay at the end; they set the first colours
  // and the first page without waiting for a signal.
  applyTheme();
  follow();
}

QMessageBox* TransferQueuePanel::clearQuestion() const { return question_; }

// In the viewport's coordinates, the same ones clicked() receives. Empty for a line out of range
// or one that offers no reconnect.
QRect TransferQueuePanel::reconnectRect(int line) const {
  const QModelIndex index = model_.index(line);
  if (!index.isValid()) return {};
  return delegate_->reconnectRect(list_->visualRect(index), index);
}

void TransferQueuePanel::applyTheme() {
  const shell::Palette& palette = theme_.palette();
  QPalette headerColors = header_->palette();
  headerColors.setColor(QPalette::Window, palette.raisedSurface);
  header_->setPalette(headerColors);
  shell::styleLinkButton(cancelAll_, palette.dangerText);
  shell::styleLinkButton(clearFinished_, palette.textMuted);
  QPalette emptyColors = empty_->palette();
  emptyColors.setColor(QPalette::Window, palette.terminalBackground);
  emptyColors.setColor(QPalette::WindowText, palette.textFaint);
  empty_->setPalette(emptyColors);
  QPalette listColors = list_->palette();
  listColors.setColor(QPalette::Base, palette.terminalBackground);
  list_->setPalette(listColors);
  // The delegate reads the theme's palette each time it paints, so a repaint is enough to recolour
  // the lines.
  list_->viewport()->update();
}

void TransferQueuePanel::follow() {
  cancelAll_->setVisible(model_.hasUnfinishedJobs());
  // The cast gives both branches one pointer type, which the conditional operator needs.
  body_->setCurrentWidget(model_.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
}

bool TransferQueuePanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton) clicked(mouse->position().toPoint());
  }
  // The release is passed on after it has been acted on, so the list still handles it as usual.
  return QWidget::eventFilter(watched, event);
}

void TransferQueuePanel::clicked(const QPoint& at) {
  const QModelIndex index = list_->indexAt(at);
  if (!index.isValid()) return;
  // Tested before the header case, so that a click on a group's reconnect text does not also open
  // or close the group.
  if (reconnectRect(index.row()).contains(at)) {
    model_.reconnect(index.data(TransferQueueModel::reconnectOriginRole).toString().toStdString());
    return;
  }
  const auto kind = static_cast<QueueLine::Kind>(index.data(TransferQueueModel::kindRole).toInt());
  if (kind == QueueLine::Kind::groupHeader)
    model_.toggleGroup(index.data(TransferQueueModel::idRole).toString().toStdString());
}

// The position is in viewport coordinates, which is what indexAt and mapToGlobal below expect.
void TransferQueuePanel::openMenu(const QPoint& at) {
  const QModelIndex index = list_->indexAt(at);
  if (!index.isValid()) return;
  const int line = index.row();
  auto* menu = new QMenu(this);
  // popup() returns at once and the menu lives on, so it has to free itself when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (const MenuItem& item : model_.menu(line)) {
    if (item.action == QueueAction::separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = menu->addAction(item.title);
    const QueueAction what = item.action;
    // The line may have moved by the time the item is chosen: act on the same job or group.
    const QString id = index.data(TransferQueueModel::idRole).toString();
    connect(action, &QAction::triggered, this, [this, id, what] {
      // Stops at the first line with this id, as trigger may rebuild the lines being searched. If
      // the job or group has gone meanwhile, the choice does nothing.
      for (int l = 0; l < model_.rowCount(); ++l)
        if (model_.index(l).data(TransferQueueModel::idRole).toString() == id)
          return model_.trigger(l, what);
    });
  }
  menu->popup(list_->viewport()->mapToGlobal(at));
}

// Follows pendingClear in both directions: opens the question when one is set, closes it when it
// has been withdrawn.
void TransferQueuePanel::showQuestion() {
  const auto& pending = model_.pendingClear();
  if (!pending) {
    if (question_) question_->close();
    return;
  }
  // One question at a time; a box that is already open stays as it is.
  if (question_) return;
  // The question in the box itself: a sheet's window title is not always shown.
  auto* box = new QMessageBox(QMessageBox::Warning, clearQuestionTitle(*pending),
                              clearQuestionTitle(*pending), QMessageBox::NoButton, this);
  box->setInformativeText(clearQuestionMessage(*pending));
  // Characters that look like markup in the main text are shown as they stand.
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* destroy =
      box->addButton(QStringLiteral("Cancel Transfer & Clear"), QMessageBox::DestructiveRole);
  QPushButton* keep = box->addButton(QStringLiteral("Keep"), QMessageBox::RejectRole);
  // Return keeps the work; throwing it away takes a deliberate choice.
  box->setDefaultButton(keep);
  // Escape and the window's close button count as Keep, so neither can drop the work.
  box->setEscapeButton(keep);
  connect(box, &QMessageBox::finished, this, [this, box, destroy] {
    // Only the destructive button confirms; any other way of closing keeps the work. If the model
    // has already dropped the question, keepPendingClear finds nothing pending and sends no
    // signal.
    if (box->clickedButton() == destroy)
      model_.confirmPendingClear();
    else
      model_.keepPendingClear();
  });
  question_ = box;
  // open() does not block, so the answer arrives through the finished handler above.
  box->open();
}

}  // namespace corvanthel::file_tab
