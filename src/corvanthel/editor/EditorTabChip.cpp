/*
 * Draws one editor tab as a small row of symbol, name, unsaved dot and close button. The chip
 * keeps no copy of the tab's state: a change of the tab, the theme or the active flag leads to
 * refresh, which reads everything again. Clicks leave as signals, and acting on them is up to
 * whoever listens.
 */
#include "corvanthel/editor/EditorTabChip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::editor {

UnsavedDot::UnsavedDot(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSize, kSize);
  setAccessibleName(tr("Unsaved changes"));
}

void UnsavedDot::setColors(const corvanthel::shell::Palette& palette) {
  color_ = palette.reconnecting;
  update();
}

void UnsavedDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Without a pen the circle has no outline, so it fills the widget's square and does not spill
  // over its edge.
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  painter.drawEllipse(rect());
}

EditorTabChip::EditorTabChip(EditorTab& tab, corvanthel::shell::ThemeManager& theme,
                             QWidget* parent)
    : QWidget(parent), tab_(tab), theme_(theme) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 6, 10, 6);
  row->setSpacing(6);
  symbol_ = new QLabel(this);
  name_ =
      corvanthel::shell::styledLabel(tab_.fileName(), corvanthel::shell::TextStyle::callout, this);
  dot_ = new UnsavedDot(this);
  close_ = new QToolButton(this);
  close_->setAutoRaise(true);
  // A click on the button leaves the keyboard where it was, in the text for instance.
  close_->setFocusPolicy(Qt::NoFocus);
  close_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
  row->addWidget(symbol_);
  row->addWidget(name_);
  row->addWidget(dot_);
  row->addWidget(close_);
  // The window colour that refresh puts into the palette is painted only with this on.
  setAutoFillBackground(true);
  connect(close_, &QToolButton::clicked, this, &EditorTabChip::closeRequested);
  connect(&tab_, &EditorTab::changed, this, &EditorTabChip::refresh);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this, &EditorTabChip::refresh);
  // Comes last, because refresh uses the labels, the dot and the button made above.
  refresh();
}

void EditorTabChip::setActive(bool active) {
  active_ = active;
  refresh();
}

void EditorTabChip::mouseReleaseEvent(QMouseEvent* event) {
  // A press that is dragged off the chip and released outside does not select the tab.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit selectRequested();
  QWidget::mouseReleaseEvent(event);
}

void EditorTabChip::refresh() {
  const corvanthel::shell::Palette& p = theme_.palette();
  const qreal ratio = devicePixelRatioF();
  QPalette background = palette();
  // Only the background role is replaced; the other roles of the chip's palette are kept.
  background.setColor(QPalette::Window, active_ ? p.terminalBackground : p.raisedSurface);
  setPalette(background);
  symbol_->setPixmap(corvanthel::widgets::tintedSymbol(
      u"doc.text", active_ ? p.accentLight : p.textFaint, 11, ratio));
  corvanthel::shell::setTextColor(name_, active_ ? p.textPrimary : p.textMuted);
  dot_->setColors(p);
  dot_->setVisible(tab_.isDirty());
  close_->setIcon(corvanthel::widgets::tintedIcon(u"xmark", p.textFaint, 10, ratio));
}

}  // namespace corvanthel::editor
