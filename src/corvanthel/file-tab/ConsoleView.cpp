/*
 * Shows the lines of an SFTPConsole in a list painted by its own delegate, or a centred label when
 * there are none. A change in the console picks the page and restarts a single-shot timer, whose
 * timeout scrolls to the last row. The delegate measures and paints the wrapped text through one
 * shared rectangle helper, so row heights fit what is drawn. Console and theme are kept by
 * reference and must outlive the view.
 */
#include "corvanthel/file-tab/ConsoleView.h"

#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::file_tab {

namespace {

constexpr int kInsetX = 8;
constexpr int kInsetY = 1;
constexpr int kGap = 8;

QFont monospacedCaption() {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // Only the size comes from the caption style; the family stays the system's fixed-width one.
  font.setPointSizeF(shell::styledFont(shell::TextStyle::caption).pointSizeF());
  return font;
}

QColor levelColor(ConsoleLevel level, const shell::Palette& palette) {
  switch (level) {
    case ConsoleLevel::success:
      return palette.connected;
    case ConsoleLevel::error:
      return palette.dangerText;
    case ConsoleLevel::info:
      return palette.textSecondary;
  }
  // Reached when the level matches none of the cases, which paint() makes possible by casting a
  // plain int; such a line is coloured like info.
  return palette.textSecondary;
}

// One row: the time at the top of a fixed column, the text wrapped beside it.
class ConsoleLineDelegate : public QStyledItemDelegate {
 public:
  // The list is the parent and so deletes the delegate; setItemDelegate() does not take ownership.
  ConsoleLineDelegate(shell::ThemeManager& theme, QListView& list)
      : QStyledItemDelegate(&list), theme_(theme), list_(list), font_(monospacedCaption()) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const shell::Palette& palette = theme_.palette();
    painter->save();
    painter->fillRect(option.rect, palette.terminalBackground);
    painter->setFont(font_);
    const QRect inner = option.rect.adjusted(kInsetX, kInsetY, -kInsetX, -kInsetY);
    const QRect time(inner.left(), inner.top(), ConsoleView::kTimeColumnWidth, inner.height());
    painter->setPen(palette.textFaint);
    painter->drawText(time, Qt::AlignLeft | Qt::AlignTop,
                      index.data(SFTPConsole::timeTextRole).toString());
    const auto level = static_cast<ConsoleLevel>(index.data(SFTPConsole::levelRole).toInt());
    painter->setPen(levelColor(level, palette));
    painter->drawText(textRect(inner), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
    // The height depends on where the text wraps, so it is measured at the viewport's width. With
    // 400 pixels, inner is 384 wide and the text gets 376 minus the time column. The height of
    // 100000 is only room to measure in.
    const int width = list_.viewport()->width();
    const QRect inner(kInsetX, kInsetY, std::max(1, width - 2 * kInsetX), 100000);
    const QFontMetrics metrics(font_);
    const QRect text =
        metrics.boundingRect(textRect(inner), Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere,
                             index.data(Qt::DisplayRole).toString());
    // At least one line high, so the time still fits beside an empty text. Text measured at 42
    // pixels gives a row of 44.
    return {width, std::max(text.height(), metrics.height()) + 2 * kInsetY};
  }

 private:
  static QRect textRect(const QRect& inner) {
    const int left = inner.left() + ConsoleView::kTimeColumnWidth + kGap;
    // QRect::right() is left + width - 1, hence the + 1; the lower bound of 1 keeps the width
    // positive in a very narrow view.
    return {left, inner.top(), std::max(1, inner.right() - left + 1), inner.height()};
  }

  shell::ThemeManager& theme_;
  QListView& list_;
  QFont font_;
};

}  // namespace

ConsoleView::ConsoleView(SFTPConsole& console, shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), console_(console), theme_(theme) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  body_ = new QStackedWidget(this);
  layout->addWidget(body_);

  empty_ = shell::styledLabel(QStringLiteral("No log entries"), shell::TextStyle::caption);
  empty_->setAlignment(Qt::AlignCenter);
  // A child label does not fill its background by default, and the terminal colour would not show.
  empty_->setAutoFillBackground(true);
  body_->addWidget(empty_);

  list_ = new QListView;
  list_->setModel(&console_);
  list_->setItemDelegate(new ConsoleLineDelegate(theme_, *list_));
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setFrameShape(QFrame::NoFrame);
  // A resize lays the rows out again, which asks sizeHint() for heights at the new width.
  list_->setResizeMode(QListView::Adjust);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->addWidget(list_);

  // Starting a running timer begins its wait again, so the scroll comes kScrollDelayMs after the
  // latest change.
  scroll_.setSingleShot(true);
  scroll_.setInterval(kScrollDelayMs);
  connect(&scroll_, &QTimer::timeout, this, &ConsoleView::scrollToNewest);
  connect(&console_, &SFTPConsole::changed, this, &ConsoleView::consoleChanged);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &ConsoleView::applyTheme);
  // Needs both pages built; the signal reports only later theme changes.
  applyTheme();
  body_->setCurrentWidget(console_.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
}

void ConsoleView::applyTheme() {
  const shell::Palette& palette = theme_.palette();
  QPalette colors = empty_->palette();
  colors.setColor(QPalette::Window, palette.terminalBackground);
  colors.setColor(QPalette::WindowText, palette.textFaint);
  empty_->setPalette(colors);
  QPalette listColors = list_->palette();
  listColors.setColor(QPalette::Base, palette.terminalBackground);
  list_->setPalette(listColors);
  // The delegate reads the theme while painting, so a repaint is enough to recolour the rows.
  list_->viewport()->update();
}

void ConsoleView::consoleChanged() {
  body_->setCurrentWidget(console_.isEmpty() ? static_cast<QWidget*>(empty_) : list_);
  // A burst of lines scrolls once, after its last line; a clear counts as a change too.
  scroll_.start();
}

void ConsoleView::scrollToNewest() {
  // The console may have been cleared while the timer ran, and then there is no last row to scroll
  // to; such a timeout is not counted in scrolls_.
  if (console_.isEmpty()) return;
  ++scrolls_;
  list_->scrollTo(console_.index(console_.rowCount() - 1), QAbstractItemView::PositionAtBottom);
}

}  // namespace corvanthel::file_tab
