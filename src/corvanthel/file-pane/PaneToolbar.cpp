/*
 * Builds the row of buttons and the title, and turns each button click into a signal of the
 * toolbar. Nothing here acts on a click: the owner does the work and reports the new state back
 * through setTitle, setHistory and setShowHidden. The icons are drawn from the theme's colours, so
 * a theme change or a new hidden-files state runs applyTheme, which makes them all again.
 */
#include "corvanthel/file-pane/PaneToolbar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_pane {

namespace {

constexpr int kSymbolSize = 14;

QToolButton* plainButton(const QString& tooltip, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setToolTip(tooltip);
  button->setIconSize(QSize(kSymbolSize, kSymbolSize));
  // A click leaves the keyboard focus where it was, so the file list goes on receiving keys.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

PaneToolbar::PaneToolbar(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(8, 8, 8, 8);
  line->setSpacing(8);
  back_ = plainButton(tr("Back"), this);
  forward_ = plainButton(tr("Forward"), this);
  title_ = corvanthel::shell::styledLabel({}, corvanthel::shell::TextStyle::caption, this);
  refresh_ = plainButton(tr("Refresh"), this);
  hidden_ = plainButton(tr("Show hidden files"), this);
  change_ = plainButton(tr("Change folder or connection"), this);
  line->addWidget(back_);
  line->addWidget(forward_);
  line->addWidget(title_);
  line->addStretch(1);
  line->addWidget(refresh_);
  line->addWidget(hidden_);
  line->addWidget(change_);
  connect(back_, &QToolButton::clicked, this, &PaneToolbar::backClicked);
  connect(forward_, &QToolButton::clicked, this, &PaneToolbar::forwardClicked);
  connect(refresh_, &QToolButton::clicked, this, &PaneToolbar::refreshClicked);
  connect(hidden_, &QToolButton::clicked, this, &PaneToolbar::toggleHiddenClicked);
  connect(change_, &QToolButton::clicked, this, &PaneToolbar::changeClicked);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &PaneToolbar::applyTheme);
  // Both calls touch the buttons, so they come after all widgets exist. Back and Forward start
  // disabled until the owner reports a history.
  setHistory(false, false);
  applyTheme();
}

void PaneToolbar::setTitle(const QString& title) { title_->setText(title); }

void PaneToolbar::setHistory(bool canGoBack, bool canGoForward) {
  back_->setEnabled(canGoBack);
  forward_->setEnabled(canGoForward);
}

void PaneToolbar::setShowHidden(bool showHidden) {
  showHidden_ = showHidden;
  // The tooltip names what a click will do, while the icon chosen in applyTheme shows the present
  // state: with hidden files shown, the tip offers to hide them and the icon is the open eye.
  hidden_->setToolTip(showHidden ? tr("Hide hidden files") : tr("Show hidden files"));
  applyTheme();
}

void PaneToolbar::applyTheme() {
  const auto& palette = theme_.palette();
  const qreal ratio = devicePixelRatioF();
  auto tint = [&](QToolButton* button, QStringView symbol) {
    QIcon icon;
    icon.addPixmap(
        corvanthel::widgets::tintedSymbol(symbol, palette.textSecondary, kSymbolSize, ratio));
    // A separate pixmap for the disabled state, the same colour at 35 percent opacity; without it
    // Qt would derive a look of its own from the normal one.
    QColor disabled = palette.textSecondary;
    disabled.setAlphaF(0.35f);
    icon.addPixmap(corvanthel::widgets::tintedSymbol(symbol, disabled, kSymbolSize, ratio),
                   QIcon::Disabled);
    button->setIcon(icon);
  };
  tint(back_, u"chevron.backward");
  tint(forward_, u"chevron.forward");
  tint(refresh_, u"arrow.clockwise");
  tint(hidden_, showHidden_ ? u"eye" : u"eye.slash");
  tint(change_, u"rectangle.2.swap");
  corvanthel::shell::setTextColor(title_, palette.accentLight);
  // The background is read from the theme at paint time, so a repaint is needed for a new colour
  // to show.
  update();
}

void PaneToolbar::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), theme_.palette().raisedSurface);
}

}  // namespace corvanthel::file_pane
