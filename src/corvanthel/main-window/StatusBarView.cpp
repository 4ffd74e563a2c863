/*
 * Shows a StatusBarState as a row of labels, with the connection or counts on the left and tunnels
 * and auto-lock on the right. setState stores the state, sets texts and visibility, then calls
 * applyTheme, which draws the symbols and colours from the stored state and the current palette. A
 * theme change calls applyTheme alone, so whatever depends on colour belongs there and not in
 * setState. The background is painted separately in paintEvent.
 */
#include "corvanthel/main-window/StatusBarView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "corvanthel/main-window/StatusTexts.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::main_window {

namespace {

constexpr int kDot = 7;
constexpr int kSmallSymbol = 11;

QPixmap dotPixmap(const QColor& color, qreal ratio) {
  // The pixmap is sized in device pixels: at ratio 2 it is 14 by 14. Once the ratio is set, the
  // painter works in logical units, so the ellipse below is still drawn 7 wide.
  QPixmap pixmap(QSize(kDot, kDot) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  // A new pixmap's content is undefined, so the corners around the dot must be cleared first.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0, 0, kDot, kDot));
  return pixmap;
}

}  // namespace

StatusBarView::StatusBarView(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setFixedHeight(kHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 0, 12, 0);
  row->setSpacing(8);
  dot_ = new QLabel(this);
  left_ = corvanthel::shell::styledLabel(QString(), corvanthel::shell::TextStyle::caption, this);
  tunnelSymbol_ = new QLabel(this);
  tunnels_ = corvanthel::shell::styledLabel(QString(), corvanthel::shell::TextStyle::caption, this);
  separator_ = corvanthel::shell::styledLabel(QStringLiteral("·"),
                                              corvanthel::shell::TextStyle::caption, this);
  lockSymbol_ = new QLabel(this);
  autoLock_ =
      corvanthel::shell::styledLabel(QString(), corvanthel::shell::TextStyle::caption, this);
  row->addWidget(dot_);
  row->addWidget(left_);
  // The stretch takes up the free width and pushes the tunnel and auto-lock labels to the right
  // edge.
  row->addStretch(1);
  // The casts give the braced list a single element type, which the loop needs to deduce it.
  for (QWidget* w : {static_cast<QWidget*>(tunnelSymbol_), static_cast<QWidget*>(tunnels_),
                     static_cast<QWidget*>(separator_), static_cast<QWidget*>(lockSymbol_),
                     static_cast<QWidget*>(autoLock_)}) {
    row->addWidget(w);
  }
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &StatusBarView::applyTheme);
  // The empty state gives the labels their first texts and pixmaps and hides the dot and the
  // tunnel group until a real state arrives.
  setState({});
}

void StatusBarView::setState(const StatusBarState& state) {
  state_ = state;
  if (state.activeTerminal) {
    left_->setText(
        terminalStatusText(state.activeTerminal->connected, state.activeTerminal->title));
  } else {
    left_->setText(countsStatusText(state.hosts, state.keys));
  }
  dot_->setVisible(state.activeTerminal.has_value());
  // The full qualification is needed: inside this class the plain names tunnelText and
  // autoLockText find the label getters, which hide the free functions.
  const auto tunnels = corvanthel::main_window::tunnelText(state.activeTunnels);
  tunnels_->setText(tunnels.value_or(QString()));
  // The separator goes with the tunnels, so it never stands alone before the lock symbol.
  for (QWidget* w : {static_cast<QWidget*>(tunnelSymbol_), static_cast<QWidget*>(tunnels_),
                     static_cast<QWidget*>(separator_)}) {
    w->setVisible(tunnels.has_value());
  }
  autoLock_->setText(corvanthel::main_window::autoLockText(state.secondsUntilAutoLock));
  // The dot's and the left text's colours depend on the state, so they are redone here, after
  // state_ has been replaced.
  applyTheme();
}

void StatusBarView::applyTheme() {
  const corvanthel::shell::Palette& p = theme_.palette();
  const qreal ratio = devicePixelRatioF();
  const bool connected = state_.activeTerminal && state_.activeTerminal->connected;
  dot_->setPixmap(dotPixmap(connected ? p.connected : p.idleDot, ratio));
  corvanthel::shell::setTextColor(left_, state_.activeTerminal ? p.textMuted : p.textFaint);
  tunnelSymbol_->setPixmap(
      corvanthel::widgets::tintedSymbol(u"arrow.left.arrow.right", p.teal, kSmallSymbol, ratio));
  corvanthel::shell::setTextColor(tunnels_, p.teal);
  corvanthel::shell::setTextColor(separator_, p.textFaint);
  lockSymbol_->setPixmap(
      corvanthel::widgets::tintedSymbol(u"lock", p.textFaint, kSmallSymbol, ratio));
  corvanthel::shell::setTextColor(autoLock_, p.textFaint);
  // The labels repaint themselves, but the background and top line come from paintEvent and need
  // this request after a theme change.
  update();
}

void StatusBarView::paintEvent(QPaintEvent*) {
  const corvanthel::shell::Palette& p = theme_.palette();
  QPainter painter(this);
  painter.fillRect(rect(), p.raisedSurface);
  painter.setPen(p.borderSubtle);
  // Drawn after the fill, which would otherwise cover the line along the top edge.
  painter.drawLine(0, 0, width(), 0);
}

}  // namespace corvanthel::main_window
