/*
 * Draws a KeyboardConfirmation over its parent and passes input on to it: keys and backdrop
 * presses from the view, clicks and hovering from the chips. The model holds the selection and the
 * hovered index; its signals only ask the chips to repaint, and each chip reads both values while
 * painting. Model and theme are held by reference, so both must outlive the view.
 */
#include "corvanthel/file-tab/KeyboardConfirmationView.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include "corvanthel/file-tab/KeyboardConfirmation.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::file_tab {

namespace {

using Kind = KeyboardConfirmation::Choice::Kind;

QColor kindColor(Kind kind, const shell::Palette& palette) {
  switch (kind) {
    case Kind::destructive:
      return palette.dangerText;
    case Kind::cancel:
      return palette.textSecondary;
    case Kind::normal:
      return palette.accent;
  }
  return palette.accent;
}

QColor withAlpha(QColor color, qreal alpha) {
  color.setAlphaF(alpha);
  return color;
}

}  // namespace

// One choice: a rounded chip, filled and outlined in its kind's colour while selected,
// outlined while the pointer is over it, shrunk and faded while pressed.
class ConfirmationChip : public QAbstractButton {
 public:
  ConfirmationChip(KeyboardConfirmation& model, int index, shell::ThemeManager& theme)
      : model_(model), index_(index), theme_(theme) {
    // The index stays valid because the model's choices do not change after construction.
    setText(model_.choices()[static_cast<std::size_t>(index)].title);
    setFont(shell::styledFont(shell::TextStyle::callout));
    // Keeps the keyboard on the view, whose keyPressEvent feeds the model; a chip with the focus
    // would take Space for itself.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::clicked, this, [this] { model_.click(index_); });
  }

  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    // The text is centred, so this leaves 16 at each side and 7 above and below: a text 60 wide
    // and 16 high gives a chip of 92 by 30.
    return {metrics.horizontalAdvance(text()) + 32, metrics.height() + 14};
  }

 protected:
  void enterEvent(QEnterEvent*) override { model_.pointerEntered(index_); }
  void leaveEvent(QEvent*) override { model_.pointerLeft(index_); }

  void paintEvent(QPaintEvent*) override {
    const shell::Palette& palette = theme_.palette();
    const bool selected = model_.selected() == index_;
    const bool hovered = model_.hovered() == index_;
    const QColor color =
        kindColor(model_.choices()[static_cast<std::size_t>(index_)].kind, palette);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) {
      p.setOpacity(0.7);
      // Moving the origin to the centre and back makes the chip shrink around its middle instead
      // of towards its top left corner.
      p.translate(rect().center());
      p.scale(0.96, 0.96);
      p.translate(-rect().center());
    }
    // The pen lies half on each side of the path, so an inset of 1 keeps the 2 wide outline of a
    // selected chip inside the widget.
    const QRectF shape = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(shape, 7, 7);
    p.fillPath(path, selected ? withAlpha(color, 0.22) : palette.fieldBackground);
    // Selection goes before hovering, so a chip that is both keeps the stronger outline.
    if (selected)
      p.setPen(QPen(color, 2));
    else if (hovered)
      p.setPen(QPen(withAlpha(color, 0.7), 1));
    else
      p.setPen(QPen(palette.borderSubtle, 1));
    p.drawPath(path);
    p.setPen(selected || hovered ? palette.textPrimary : palette.textMuted);
    p.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  KeyboardConfirmation& model_;
  int index_;
  shell::ThemeManager& theme_;
};

KeyboardConfirmationView::KeyboardConfirmationView(KeyboardConfirmation& model,
                                                   shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
  setFocusPolicy(Qt::StrongFocus);
  // The column below must show through the translucent backdrop, so no background is filled in
  // first.
  setAttribute(Qt::WA_NoSystemBackground);

  auto* outer = new QVBoxLayout(this);
  outer->setAlignment(Qt::AlignCenter);
  // Has no look of its own: paintEvent draws the card's surface from this widget's geometry.
  // Adding it to the layout makes the view its parent.
  card_ = new QWidget;
  card_->setFixedWidth(kCardWidth);
  outer->addWidget(card_, 0, Qt::AlignCenter);
  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(14);
  title_ = shell::styledLabel(model_.title(), shell::TextStyle::headline);
  title_->setWordWrap(true);
  layout->addWidget(title_);
  if (model_.message()) {
    message_ = shell::styledLabel(*model_.message(), shell::TextStyle::callout);
    message_->setWordWrap(true);
    layout->addWidget(message_);
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  // The stretch comes before the chips and so pushes them to the trailing edge.
  row->addStretch(1);
  for (int i = 0; i < static_cast<int>(model_.choices().size()); ++i) {
    // Created without a parent; the chips become children of the card when the row is added to its
    // layout.
    chips_.push_back(new ConfirmationChip(model_, i, theme_));
    row->addWidget(chips_.back());
  }
  layout->addLayout(row);

  // All chips repaint, since a change touches both the old and the new one and the signals carry
  // no index.
  const auto repaintChips = [this] {
    for (ConfirmationChip* chip : chips_) chip->update();
  };
  connect(&model_, &KeyboardConfirmation::selectionChanged, this, repaintChips);
  connect(&model_, &KeyboardConfirmation::hoverChanged, this, repaintChips);
  connect(&theme_, &shell::ThemeManager::currentChanged, this,
          &KeyboardConfirmationView::applyTheme);
  applyTheme();

  // A child gets no event when its parent is resized, hence the filter. It sees only later
  // changes, so the first geometry is set by hand; the parent must not be null.
  parent->installEventFilter(this);
  setGeometry(parent->rect());
  raise();
}

QWidget* KeyboardConfirmationView::chip(int index) const {
  if (index < 0 || index >= static_cast<int>(chips_.size())) return nullptr;
  return chips_[static_cast<std::size_t>(index)];
}

// Only the labels store a colour; the backdrop, the card and the chips read the palette at each
// paint.
void KeyboardConfirmationView::applyTheme() {
  const shell::Palette& palette = theme_.palette();
  shell::setTextColor(title_, palette.textPrimary);
  if (message_) shell::setTextColor(message_, palette.textMuted);
  update();
}

bool KeyboardConfirmationView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  // The resize is only watched, not consumed, so the parent still handles it.
  return QWidget::eventFilter(watched, event);
}

void KeyboardConfirmationView::keyPressEvent(QKeyEvent* event) {
  if (model_.handleKey(event->key(), event->modifiers()))
    event->accept();
  else
    event->ignore();  // on to the column's own keys
}

void KeyboardConfirmationView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && !card_->geometry().contains(event->position().toPoint()))
    model_.clickBackdrop();
  // Accepted for every button and also on the card, so that no press reaches the column
  // underneath.
  event->accept();
}

void KeyboardConfirmationView::paintEvent(QPaintEvent*) {
  const shell::Palette& palette = theme_.palette();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(rect(), QColor(0, 0, 0, 89));  // black at 35 %
  QPainterPath card;
  // The half point inset centres the 1 wide outline within a row of pixels, so its straight edges
  // stay sharp.
  card.addRoundedRect(QRectF(card_->geometry()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
  p.fillPath(card, palette.raisedSurface);
  p.setPen(QPen(palette.borderSubtle, 1));
  p.drawPath(card);
}

void KeyboardConfirmationView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Once on screen, so the focus is not taken back by what was focused before.
  QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

}  // namespace corvanthel::file_tab
