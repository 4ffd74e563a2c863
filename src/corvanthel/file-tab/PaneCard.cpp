/*
 * A card with two faces, connecting and failed, built from one set of widgets in a single layout.
 * showConnecting and showFailed each set the face, the texts, what is visible and the margins,
 * then call fit() for the size and show the card. The buttons do nothing themselves but pass their
 * clicks on as signals. paneFace decides which face a pane needs; the card starts hidden, and
 * hiding it again is up to its owner.
 */
#include "corvanthel/file-tab/PaneCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "corvanthel/file-tab/PulsingNetworkIcon.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/BusySpinner.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_tab {

namespace {

constexpr int kInset = 16;
// Not set on any label: showFailed turns it into side margins.
constexpr int kFailedTextWidth = 220;
constexpr int kConnectingSpacing = 14;
constexpr int kFailedSpacing = 12;
constexpr int kSpinnerSize = 16;
constexpr const char* kWarningSymbol = "exclamationmark.triangle.fill";

}  // namespace

// The order is the rule: a running attempt hides an earlier failure, and a failure is shown even
// if there is a provider. The chooser comes up only when neither applies and no provider is set.
PaneFace paneFace(const std::optional<QString>& connectingLabel,
                  const std::optional<QString>& failedMessage, bool hasProvider) {
  if (connectingLabel) return PaneFace::connecting;
  if (failedMessage) return PaneFace::failed;
  if (!hasProvider) return PaneFace::chooser;
  return PaneFace::none;
}

QString connectingText(const QString& label) {
  return QStringLiteral("Connecting to ") + label + QStringLiteral("…");
}

PaneCard::PaneCard(shell::ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
  // The style sheet in applyTheme selects by this name, which keeps the border and background off
  // the child widgets.
  setObjectName(QStringLiteral("paneCard"));
  // A plain QWidget subclass does not paint its style sheet background without this attribute.
  setAttribute(Qt::WA_StyledBackground);
  stack_ = new QVBoxLayout(this);
  pulse_ = new PulsingNetworkIcon(kPulseStart, theme_, this);
  spinner_ = new widgets::BusySpinner(kSpinnerSize, this);
  warning_ = new QLabel(this);
  warning_->setObjectName(QStringLiteral("cardWarning"));
  warning_->setFixedSize(kWarningSize, kWarningSize);
  text_ = shell::styledLabel(QString(), shell::TextStyle::caption, this);
  text_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  text_->setWordWrap(true);
  // What the server said, as plain text (styledLabel never reads markup).
  reason_ = shell::styledLabel(QString(), shell::TextStyle::caption, this);
  reason_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  reason_->setWordWrap(true);
  console_ = new QPushButton(tr("Show Console"), this);
  console_->setFont(shell::styledFont(shell::TextStyle::caption));

  // "Try Again" and "Choose Connection" share one line, so that the reason keeps the room.
  actions_ = new QWidget(this);
  auto* row = new QHBoxLayout(actions_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kFailedSpacing);
  retry_ = new QPushButton(tr("Try Again"), actions_);
  choose_ = new QPushButton(tr("Choose Connection"), actions_);
  for (QPushButton* button : {retry_, choose_}) {
    QFont font = shell::styledFont(shell::TextStyle::caption);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    row->addWidget(button);
  }

  // Together with the stretch at the end this centres the content vertically when the card is
  // taller than it needs to be.
  stack_->addStretch(1);
  stack_->addWidget(pulse_, 0, Qt::AlignHCenter);
  stack_->addWidget(spinner_, 0, Qt::AlignHCenter);
  stack_->addWidget(warning_, 0, Qt::AlignHCenter);
  stack_->addWidget(text_);
  stack_->addWidget(reason_);
  stack_->addWidget(console_, 0, Qt::AlignHCenter);
  stack_->addWidget(actions_, 0, Qt::AlignHCenter);
  stack_->addStretch(1);

  connect(retry_, &QPushButton::clicked, this, &PaneCard::retryRequested);
  connect(choose_, &QPushButton::clicked, this, &PaneCard::chooseRequested);
  connect(console_, &QPushButton::clicked, this, &PaneCard::consoleRequested);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &PaneCard::applyTheme);
  // Must follow the creation of the labels, spinner and buttons, since it uses them without a
  // check.
  applyTheme();
  hide();
}

void PaneCard::showConnecting(const QString& label) {
  // Set before fit(), which takes the width and least height from it.
  face_ = PaneFace::connecting;
  text_->setText(connectingText(label));
  pulse_->show();
  spinner_->show();
  warning_->hide();
  reason_->hide();
  console_->hide();
  actions_->hide();
  stack_->setSpacing(kConnectingSpacing);
  stack_->setContentsMargins(kInset, kInset, kInset, kInset);
  // Comes after the texts, visibility and margins are settled, because the layout measures with
  // all of them and leaves out hidden widgets.
  fit();
  show();
}

void PaneCard::showFailed(const QString& message, const QString& reason, bool canRetry) {
  face_ = PaneFace::failed;
  text_->setText(message);
  reason_->setText(reason);
  // An empty reason is hidden and not just blank, so it takes neither a line nor the spacing
  // around it.
  reason_->setVisible(!reason.isEmpty());
  pulse_->hide();
  spinner_->hide();
  warning_->show();
  console_->show();
  // Without a retry the row still shows the button for choosing a connection.
  retry_->setVisible(canRetry);
  actions_->show();
  stack_->setSpacing(kFailedSpacing);
  // Splits what the text width leaves over: a card 260 wide would get (260 - 220) / 2 = 20 at each
  // side.
  const int side = (kFailedWidth - kFailedTextWidth) / 2;
  stack_->setContentsMargins(side, kInset, side, kInset);
  fit();
  show();
}

// The card keeps its size; a reason too long for it makes it taller, never cut.
void PaneCard::fit() {
  const bool connecting = face_ == PaneFace::connecting;
  const int width = connecting ? kConnectingWidth : kFailedWidth;
  const int least = connecting ? kConnectingHeight : kFailedHeight;
  // Drops the sizes cached for the previous face or text before measuring again.
  stack_->invalidate();
  // The labels wrap, so their height depends on the card's fixed width; the plain size hint serves
  // only if nothing in the layout does so.
  const int needed = stack_->hasHeightForWidth() ? stack_->heightForWidth(width)
                                                 : stack_->sizeHint().height();
  // With a least height of 180, a need of 120 gives 180 and a need of 240 gives 240.
  setFixedSize(width, std::max(least, needed));
}

void PaneCard::applyTheme() {
  const shell::Palette& p = theme_.palette();
  setStyleSheet(QStringLiteral("#paneCard { background: %1; border: 1px solid %2; "
                               "border-radius: 16px; }")
                    .arg(p.raisedSurface.name(), p.borderSubtle.name()));
  shell::setTextColor(text_, p.textMuted);
  shell::setTextColor(reason_, p.textMuted);
  spinner_->setColor(p.textMuted);
  // The tint is part of the pixmap, so it has to be made anew for each theme, at the pixel ratio
  // the card has at that moment.
  warning_->setPixmap(widgets::tintedSymbol(QString::fromLatin1(kWarningSymbol), p.dangerText,
                                            kWarningSize, devicePixelRatioF()));
  shell::styleLinkButton(retry_, p.accentLight);
  shell::styleLinkButton(choose_, p.accentLight);
  shell::styleLinkButton(console_, p.accentLight);
}

}  // namespace corvanthel::file_tab
