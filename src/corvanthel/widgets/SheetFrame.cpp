#include "corvanthel/widgets/SheetFrame.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanthel::widgets {
namespace {

// The rows' own widget. A wrapping line's preferred shape is narrower and taller than the
// rows give it, so the rows ask for their height at the width they have; the area sizes
// them from that wish and would otherwise scroll the difference.
class RowsContent : public QWidget {
 public:
  explicit RowsContent(int width) : width_(width) {
    setFixedWidth(width_);
    // Rows are never squeezed to fit: the area scrolls instead.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }

  QSize sizeHint() const override {
    if (!hasHeightForWidth()) return QWidget::sizeHint();
    return {width_, heightForWidth(width_)};
  }

 private:
  int width_;
};

// A scroll area that asks for the whole height of its rows (a plain one caps its wish at
// a few lines of text), so that a sheet is as tall as its rows until its window stops it.
class RowsArea : public QScrollArea {
 public:
  RowsArea(int width, int margin) : width_(width), rowsWidth_(width - 2 * margin) {
    setFrameShape(QFrame::NoFrame);
    // Tab goes from field to field; the area itself is no stop.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    // The rows start at the sheet's margin; a scroll bar takes the right margin, so the
    // rows keep their width whether the sheet scrolls or not.
    setViewportMargins(margin, 0, 0, 0);
    QWidget* content = new RowsContent(rowsWidth_);
    setWidget(content);
    // The sheet's own background shows through.
    for (QWidget* layer : {static_cast<QWidget*>(this), viewport(), content})
      layer->setAutoFillBackground(false);
  }

  QSize sizeHint() const override { return {width_, rowsHeight()}; }
  QSize minimumSizeHint() const override {
    return {width_, std::min(rowsHeight(), SheetFrame::kMinimumRowsHeight)};
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // A row shown, hidden or re-wrapped changes what the area asks for.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }

 private:
  int rowsHeight() const { return widget()->sizeHint().height(); }

  int width_;
  int rowsWidth_;
};

int heightAt(const QWidget& band, int width) {
  return band.hasHeightForWidth() ? band.heightForWidth(width) : band.sizeHint().height();
}

// Where a span of `size` starting at `at` goes to lie inside [start, start + length):
// where it is when it already does, centred when it cannot.
int within(int at, int size, int start, int length) {
  if (size > length) return start + (length - size) / 2;
  return std::clamp(at, start, start + length - size);
}

}  // namespace

SheetFrame::SheetFrame(QDialog* sheet, int width, SheetSpacing spacing)
    : QObject(sheet), sheet_(sheet), spacing_(spacing) {
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, spacing.margin, 0, spacing.margin);
  column->setSpacing(spacing.spacing);
  // The sheet is exactly as large as what it shows.
  column->setSizeConstraint(QLayout::SetFixedSize);
  header_ = band(headerHolder_);
  column->addWidget(headerHolder_);
  auto* area = new RowsArea(width, spacing.margin);
  scroller_ = area;
  rows_ = new QVBoxLayout(area->widget());
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(spacing.spacing);
  column->addWidget(area);
  footer_ = band(footerHolder_);
  column->addWidget(footerHolder_);
  sheet->installEventFilter(this);
  watchWindow();
}

QWidget* SheetFrame::coveredWindow(const QWidget& sheet) {
  QWidget* parent = sheet.parentWidget();
  QWidget* window = parent ? parent->window() : nullptr;
  // A sheet opened over another sheet fits in the window under both.
  while (window != nullptr && qobject_cast<QDialog*>(window) != nullptr &&
         window->parentWidget() != nullptr)
    window = window->parentWidget()->window();
  return window;
}

QVBoxLayout* SheetFrame::band(QWidget*& holder) {
  holder = new QWidget(sheet_);
  auto* column = new QVBoxLayout(holder);
  column->setContentsMargins(spacing_.margin, 0, spacing_.margin, 0);
  column->setSpacing(spacing_.spacing);
  holder->installEventFilter(this);
  return column;
}

bool SheetFrame::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type == QEvent::Wheel && passesWheelOn(watched)) {
    QCoreApplication::sendEvent(scroller_->verticalScrollBar(), event);
    return true;
  }
  if (watched == sheet_) {
    if (type == QEvent::Polish || type == QEvent::Show || type == QEvent::ParentChange) {
      watchWindow();
      fit();
      watchPickers();
    }
    if (type == QEvent::Resize) keepInside();
    // The dialog places itself over its window once shown; the check comes after that.
    if (type == QEvent::Show)
      QMetaObject::invokeMethod(this, &SheetFrame::keepInside, Qt::QueuedConnection);
  } else if (watched == window_) {
    if (type == QEvent::Resize) fit();
    if (type == QEvent::Resize || type == QEvent::Move) keepInside();
  } else if (type == QEvent::LayoutRequest) {
    fit();  // the header or the footer changed its height
  }
  return false;
}

// A picker or a number field under the pointer would take the wheel that scrolls the
// rows and change its value unseen; it takes the wheel only once the user works in it.
void SheetFrame::watchPickers() {
  QWidget* rows = scroller_->widget();
  for (QWidget* picker : rows->findChildren<QComboBox*>()) picker->installEventFilter(this);
  for (QWidget* field : rows->findChildren<QAbstractSpinBox*>()) field->installEventFilter(this);
}

bool SheetFrame::passesWheelOn(QObject* watched) const {
  auto* widget = qobject_cast<QWidget*>(watched);
  return widget != nullptr && !widget->hasFocus() &&
         (qobject_cast<QComboBox*>(widget) != nullptr ||
          qobject_cast<QAbstractSpinBox*>(widget) != nullptr) &&
         scroller_->widget()->isAncestorOf(widget);
}

void SheetFrame::watchWindow() {
  QWidget* window = coveredWindow(*sheet_);
  if (window == window_) return;
  if (window_) window_->removeEventFilter(this);
  window_ = window;
  if (window_) window_->installEventFilter(this);
}

// The rows get what the window leaves once the header, the footer and the margins are in.
void SheetFrame::fit() {
  for (auto [holder, layout] : {std::pair{headerHolder_, header_}, {footerHolder_, footer_}}) {
    const bool empty = layout->count() == 0;
    if (holder->isHidden() != empty) holder->setVisible(!empty);
  }
  if (!window_) {
    scroller_->setMaximumHeight(QWIDGETSIZE_MAX);
    return;
  }
  const int width = scroller_->sizeHint().width();
  int taken = 2 * spacing_.margin;
  for (QWidget* holder : {headerHolder_, footerHolder_})
    if (!holder->isHidden()) taken += spacing_.spacing + heightAt(*holder, width);
  const int room = window_->height() - 2 * kWindowGap - taken;
  scroller_->setMaximumHeight(std::max(kMinimumRowsHeight, room));
}

void SheetFrame::keepInside() {
  if (!window_ || !sheet_->isVisible()) return;
  const QRect frame = sheet_->frameGeometry();
  QRect room = window_->geometry();
  if (frame.height() <= room.height() - 2 * kWindowGap) room.adjust(0, kWindowGap, 0, -kWindowGap);
  const QPoint to(within(frame.x(), frame.width(), room.x(), room.width()),
                  within(frame.y(), frame.height(), room.y(), room.height()));
  if (to != frame.topLeft()) sheet_->move(to);
}

}  // namespace corvanthel::widgets
