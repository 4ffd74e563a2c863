#include "corvanthel/terminal/CopyModeHint.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/terminal/SheetPieces.h"
#include "corvanthel/terminal/TerminalController.h"
#include "platform/Preferences.h"

namespace corvanthel::terminal {

namespace {

constexpr int kMaxWidth = 380;
constexpr int kMargin = 12;

QLabel* wrapped(const QString& text, corvanthel::shell::TextStyle style, const QColor& colour) {
  auto* label = corvanthel::shell::styledLabel(text, style);
  label->setWordWrap(true);
  corvanthel::shell::setTextColor(label, colour);
  return label;
}

}  // namespace

const std::vector<KeyRow>& copyModeKeyRows() {
  static const std::vector<KeyRow> rows{
      {"Enter copy mode", "Ctrl-a  Esc"},
      {"Move", "↑ ↓   or   k  j"},
      {"Half page", "Ctrl-u  Ctrl-d"},
      {"Full page", "Ctrl-b  Ctrl-f"},
      {"Top / bottom", "g   G"},
      {"Search", "/  ?   then  n"},
      {"Select & copy", "Space, move, Space"},
      {"Exit", "Esc"},
      {"Paste back", "Ctrl-a  ]"},
  };
  return rows;
}

CopyModeHintView::CopyModeHintView(TerminalController& controller,
                                   corvanthel::shell::ThemeManager& theme,
                                   platform::Preferences& prefs, QWidget* parent)
    : QWidget(parent), controller_(controller) {
  const corvanthel::shell::Palette& p = theme.palette();
  surface_ = p.raisedSurface;
  outline_ = p.borderStrong;
  setMaximumWidth(kMaxWidth);
  setAttribute(Qt::WA_Hover);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(10);

  auto* titleRow = new QHBoxLayout;
  auto* title = corvanthel::shell::styledLabel(tr("No scrollback here"),
                                               corvanthel::shell::TextStyle::callout);
  QFont headline = title->font();
  headline.setWeight(QFont::DemiBold);
  title->setFont(headline);
  corvanthel::shell::setTextColor(title, p.textPrimary);
  titleRow->addWidget(title);
  titleRow->addSpacing(12);
  titleRow->addStretch(1);
  dismiss_ = new QPushButton;
  dismiss_->setFlat(true);
  dismiss_->setIcon(QIcon(sheetSymbol("xmark.circle.fill", p.textMuted, 16)));
  dismiss_->setToolTip(tr("Dismiss"));
  dismiss_->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
  titleRow->addWidget(dismiss_);
  column->addLayout(titleRow);

  column->addWidget(
      wrapped(tr("A full-screen program owns this terminal. In GNU screen the output above is in "
                 "screen's own history:"),
              corvanthel::shell::TextStyle::caption, p.textSecondary));

  auto* grid = new QGridLayout;
  grid->setHorizontalSpacing(14);
  grid->setVerticalSpacing(3);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(std::max(6.0, QFont().pointSizeF() - 2));
  int row = 0;
  for (const KeyRow& key : copyModeKeyRows()) {
    auto* action = corvanthel::shell::styledLabel(QString::fromUtf8(key.action),
                                                  corvanthel::shell::TextStyle::caption);
    corvanthel::shell::setTextColor(action, p.textSecondary);
    auto* keys = new QLabel(QString::fromUtf8(key.keys));
    keys->setTextFormat(Qt::PlainText);
    keys->setFont(mono);
    corvanthel::shell::setTextColor(keys, p.textPrimary);
    grid->addWidget(action, row, 0);
    grid->addWidget(keys, row, 1);
    ++row;
  }
  grid->setColumnStretch(2, 1);
  column->addLayout(grid);

  auto* note = wrapped(
      tr("screen keeps only 100 lines by default — defscrollback 10000 in ~/.screenrc raises it."),
      corvanthel::shell::TextStyle::caption, p.textFaint);
  QFont small = note->font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
  note->setFont(small);
  column->addWidget(note);

  auto* actions = new QHBoxLayout;
  enter_ = new QPushButton(tr("Enter copy mode"));
  corvanthel::shell::styleButton(enter_, p, true);
  enter_->setToolTip(QString::fromUtf8(
      "Sends screen's Ctrl-a Esc prefix. Only useful inside screen — in vim's normal "
      "mode Ctrl-a instead increments the number under the cursor."));
  actions->addWidget(enter_);
  actions->addSpacing(12);
  actions->addStretch(1);
  never_ = new QPushButton(tr("Don't show again"));
  corvanthel::shell::styleLinkButton(never_, p.accent);
  QFont caption = never_->font();
  caption.setPointSizeF(std::max(6.0, caption.pointSizeF() - 2));
  never_->setFont(caption);
  actions->addWidget(never_);
  column->addLayout(actions);

  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, 84));
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 4);
  setGraphicsEffect(shadow);

  connect(dismiss_, &QPushButton::clicked, this, [this] { controller_.hideHint(); });
  connect(enter_, &QPushButton::clicked, this, [this] {
    const std::uint8_t prefix[] = {0x01, 0x1B};
    controller_.sendToSession(prefix);
    controller_.hideHint();
    controller_.focus();
  });
  connect(never_, &QPushButton::clicked, this, [this, &prefs] {
    prefs.setBoolean(corvanthel::shell::prefkeys::copyModeHintSuppressed, true);
    controller_.hideHint();
  });
}

void CopyModeHintView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(outline_, 1));
  p.setBrush(surface_);
  p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void CopyModeHintView::enterEvent(QEnterEvent*) {
  controller_.setHintHovered(true);
  controller_.pauseHintFade();
}

void CopyModeHintView::leaveEvent(QEvent*) {
  controller_.setHintHovered(false);
  if (controller_.hintVisible()) controller_.scheduleHintFade();
}

CopyModeHintOverlay::CopyModeHintOverlay(TerminalController& controller,
                                         corvanthel::shell::ThemeManager& theme,
                                         platform::Preferences& prefs, QWidget* terminalView)
    : QWidget(terminalView),
      controller_(controller),
      card_(new CopyModeHintView(controller, theme, prefs, this)),
      opacity_(new QGraphicsOpacityEffect(this)),
      fade_(new QPropertyAnimation(opacity_, "opacity", this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
  layout->addWidget(card_);
  setGraphicsEffect(opacity_);
  fade_->setDuration(200);
  fade_->setEasingCurve(QEasingCurve::InOutQuad);
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    if (!controller_.hintVisible()) hide();
  });
  terminalView->installEventFilter(this);
  connect(&controller_, &TerminalController::hintVisibleChanged, this,
          &CopyModeHintOverlay::follow);
  setVisible(false);
  follow(controller_.hintVisible());
}

CopyModeHintOverlay::~CopyModeHintOverlay() {
  if (parentWidget()) parentWidget()->removeEventFilter(this);
}

void CopyModeHintOverlay::follow(bool visible) {
  fade_->stop();
  if (visible) {
    place();
    show();
    raise();
    fade_->setStartValue(opacity_->opacity() < 1.0 && isVisible() ? opacity_->opacity() : 0.0);
    fade_->setEndValue(1.0);
  } else {
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(0.0);
  }
  fade_->start();
}

void CopyModeHintOverlay::place() {
  QWidget* view = parentWidget();
  if (!view) return;
  const QSize size = sizeHint().boundedTo(view->size());
  setGeometry(QRect(QPoint(view->width() - size.width(), view->height() - size.height()), size));
}

bool CopyModeHintOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void CopyModeHintOverlay::hideEvent(QHideEvent* event) {
  // A card that can no longer be hovered must still fade.
  controller_.setHintHovered(false);
  if (controller_.hintVisible()) controller_.scheduleHintFade();
  QWidget::hideEvent(event);
}

}  // namespace corvanthel::terminal
