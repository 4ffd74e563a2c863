/*
 * Wraps a line edit and an eye button in one widget and keeps both in step with two states,
 * revealed or hidden and the current theme. A click flips the first and a theme change signals the
 * second; each has its own apply method, and the constructor runs both once to set the starting
 * look. The eye icon depends on both states, so both methods redraw it.
 */
#include "corvanthel/shell/RevealableSecureField.h"

#include "corvanthel/shell/ThemeManager.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace corvanthel::shell {
namespace {

// The eye symbol, drawn so that no icon theme is needed; crossed out while the secret
// is shown.
QIcon eyeIcon(const QColor& color, bool slashed) {
  // Drawn at 36 pixels and shown at 16. The control points at y 4 and 32 pull the lid only to y 11
  // and 25, which leaves room for the pupil from 13.5 to 22.5.
  QPixmap pixmap(36, 36);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color, 2.6));
  QPainterPath lid;
  lid.moveTo(4, 18);
  lid.quadTo(18, 4, 32, 18);
  lid.quadTo(18, 32, 4, 18);
  p.drawPath(lid);
  p.setBrush(color);
  p.drawEllipse(QPointF(18, 18), 4.5, 4.5);
  if (slashed) {
    p.drawLine(QPointF(7, 29), QPointF(29, 7));
  }
  p.end();
  return QIcon(pixmap);
}

}  // namespace

// The theme is held by reference and read on each toggle, so it has to outlive the field. The
// layout, edit and button belong to this widget through Qt's parent ownership.
RevealableSecureField::RevealableSecureField(const QString& placeholder, ThemeManager& theme,
                                             std::function<void()> onSubmit, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      edit_(new QLineEdit(this)),
      eye_(new QToolButton(this)),
      onSubmit_(std::move(onSubmit)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(edit_, 1, Qt::AlignVCenter);
  row->addWidget(eye_, 0, Qt::AlignVCenter);

  edit_->setPlaceholderText(placeholder);
  edit_->setFrame(false);
  edit_->setAttribute(Qt::WA_MacShowFocusRect, false);
  eye_->setAutoRaise(true);
  // A click on the eye leaves the keyboard focus in the edit, so typing can go on after a toggle.
  eye_->setFocusPolicy(Qt::NoFocus);
  eye_->setCursor(Qt::PointingHandCursor);
  eye_->setIconSize(QSize(16, 16));

  connect(edit_, &QLineEdit::textChanged, this, &RevealableSecureField::textChanged);
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    // The callback is optional, and calling an empty std::function would throw.
    if (onSubmit_) {
      onSubmit_();
    }
  });
  connect(eye_, &QToolButton::clicked, this, &RevealableSecureField::toggleRevealed);
  connect(&theme_, &ThemeManager::currentChanged, this, &RevealableSecureField::applyTheme);
  applyRevealed();
  applyTheme();
}

QString RevealableSecureField::text() const { return edit_->text(); }

void RevealableSecureField::setText(const QString& text) { edit_->setText(text); }

void RevealableSecureField::toggleRevealed() {
  revealed_ = !revealed_;
  applyRevealed();
}

void RevealableSecureField::applyRevealed() {
  edit_->setEchoMode(revealed_ ? QLineEdit::Normal : QLineEdit::Password);
  eye_->setToolTip(revealed_ ? tr("Hide") : tr("Show"));
  eye_->setAccessibleName(revealed_ ? tr("Hide password") : tr("Show password"));
  eye_->setIcon(eyeIcon(theme_.palette().textFaint, revealed_));
}

void RevealableSecureField::applyTheme() {
  const Palette& p = theme_.palette();
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }")
                           .arg(p.textPrimary.name()));
  // The style sheet colours the typed text; the fainter placeholder colour is set through the
  // palette, on a copy that keeps the other roles.
  QPalette colors = edit_->palette();
  colors.setColor(QPalette::PlaceholderText, p.textFaint);
  edit_->setPalette(colors);
  eye_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
  eye_->setIcon(eyeIcon(p.textFaint, revealed_));
}

}  // namespace corvanthel::shell
