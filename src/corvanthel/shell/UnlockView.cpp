/*
 * Shows the locked vault's screen as two stacked pages, one for the fingerprint reader and one for
 * the master password, and passes attempts on to the AppModel. What is visible or enabled is
 * worked out anew in refresh() from the model, the typed text and two flags, showPassword_ and
 * holding_; the model's signals and the page links lead there. submit() starts a password check,
 * whose outcome comes back through a callback that clears the field or goes to failed(), which
 * shakes the field and may hold off further tries.
 */
#include "corvanthel/shell/UnlockView.h"

#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace corvanthel::shell {
namespace {

// Both the start of the swing and the margin kept free for it on each side of the field.
constexpr int kShakeOffset = 8;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

}  // namespace

UnlockView::UnlockView(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), app_(app), theme_(theme) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(40, 40, 40, 40);
  modes_ = new QStackedLayout;
  outer->addLayout(modes_);

  // The fingerprint mode: one large tile and a link to the password.
  biometricPage_ = new QWidget(this);
  auto* bio = new QVBoxLayout(biometricPage_);
  bio->setAlignment(Qt::AlignCenter);
  bio->setSpacing(16);
  tile_ = new QPushButton(biometricPage_);
  tile_->setFixedWidth(300);
  tile_->setCursor(Qt::PointingHandCursor);
  tile_->setAutoDefault(false);
  auto* tileContent = new QVBoxLayout(tile_);
  tileContent->setContentsMargins(0, 22, 0, 22);
  tileContent->setSpacing(10);
  tileSymbol_ = new QLabel(tile_);
  tileTitle_ = styledLabel(linuxWords(tr("Touch ID to unlock")), TextStyle::title3, tile_);
  tileHint_ = styledLabel(tr("Tap here or use the sensor"), TextStyle::footnote, tile_);
  for (QLabel* label : {tileSymbol_, tileTitle_, tileHint_}) {
    label->setAlignment(Qt::AlignCenter);
    // The labels lie on top of the button; this lets mouse presses and hovering go straight to it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    tileContent->addWidget(label);
  }
  tile_->setMinimumHeight(tileContent->sizeHint().height());
  connect(tile_, &QPushButton::clicked, this, [this] { app_.unlockWithBiometrics(); });
  bio->addWidget(tile_, 0, Qt::AlignHCenter);
  biometricError_ = styledLabel(QString(), TextStyle::footnote, biometricPage_);
  biometricError_->setWordWrap(true);
  // A wrapped label gets its height from its width: a fixed width gives it the height
  // its lines need instead of a guess that cuts them.
  biometricError_->setFixedWidth(360);
  biometricError_->setAlignment(Qt::AlignCenter);
  bio->addWidget(biometricError_, 0, Qt::AlignHCenter);
  usePasswordLink_ = new QPushButton(tr("Use master password instead"), biometricPage_);
  connect(usePasswordLink_, &QPushButton::clicked, this, &UnlockView::usePassword);
  bio->addWidget(usePasswordLink_, 0, Qt::AlignHCenter);
  modes_->addWidget(biometricPage_);

  // The password mode.
  passwordPage_ = new QWidget(this);
  auto* pw = new QVBoxLayout(passwordPage_);
  pw->setAlignment(Qt::AlignCenter);
  pw->setSpacing(18);
  lockSymbol_ = new QLabel(passwordPage_);
  lockSymbol_->setAlignment(Qt::AlignCenter);
  pw->addWidget(lockSymbol_, 0, Qt::AlignHCenter);
  title_ = styledLabel(tr("Vault is locked"), TextStyle::title3, passwordPage_);
  pw->addWidget(title_, 0, Qt::AlignHCenter);
  auto* group = new QVBoxLayout;
  group->setSpacing(14);
  password_ = new RevealableSecureField(tr("Master password"), theme_, [this] { submit(); }, passwordPage_);
  passwordFrame_ = new FieldFrame(password_, passwordPage_);
  passwordFrame_->setFixedWidth(300);
  shakeRow_ = new QHBoxLayout;
  shakeRow_->setContentsMargins(kShakeOffset, 0, kShakeOffset, 0);
  shakeRow_->addWidget(passwordFrame_);
  group->addLayout(shakeRow_);
  message_ = styledLabel(tr("Incorrect password."), TextStyle::footnote, passwordPage_);
  message_->setWordWrap(true);
  message_->setFixedWidth(360);
  message_->setAlignment(Qt::AlignCenter);
  group->addWidget(message_, 0, Qt::AlignHCenter);
  unlockButton_ = new QPushButton(tr("Unlock"), passwordPage_);
  unlockButton_->setFixedWidth(300);
  unlockButton_->setAutoDefault(false);
  connect(unlockButton_, &QPushButton::clicked, this, &UnlockView::submit);
  group->addWidget(unlockButton_, 0, Qt::AlignHCenter);
  progress_ = styledLabel(tr("Checking the password…"), TextStyle::footnote, passwordPage_);
  group->addWidget(progress_, 0, Qt::AlignHCenter);
  pw->addLayout(group);
  useBiometricsLink_ = new QPushButton(linuxWords(tr("Use Touch ID instead")), passwordPage_);
  connect(useBiometricsLink_, &QPushButton::clicked, this, &UnlockView::useBiometrics);
  pw->addWidget(useBiometricsLink_, 0, Qt::AlignHCenter);
  modes_->addWidget(passwordPage_);

  // The animation finds "shake" by name at run time. OutElastic overshoots its end value, so the
  // offset dips below 0 before it settles and the field swings to both sides.
  spring_ = new QPropertyAnimation(this, "shake", this);
  spring_->setDuration(600);
  spring_->setStartValue(kShakeOffset);
  spring_->setEndValue(0);
  spring_->setEasingCurve(QEasingCurve(QEasingCurve::OutElastic));

  // Typing changes only whether "Unlock" can be pressed; the rest (and the fingerprint
  // reader's answer, which takes a system-bus round trip) waits for the model to change.
  connect(password_, &RevealableSecureField::textChanged, this, [this](const QString& text) {
    unlockButton_->setEnabled(!app_.isWorking() && !holding_ && !text.isEmpty());
  });
  connect(&app_, &AppModel::unlockFailedChanged, this, &UnlockView::refresh);
  connect(&app_, &AppModel::workingChanged, this, &UnlockView::refresh);
  connect(&app_, &AppModel::biometricErrorChanged, this, &UnlockView::refresh);
  connect(&app_, &AppModel::changed, this, &UnlockView::refresh);
  connect(&theme_, &ThemeManager::currentChanged, this, &UnlockView::applyTheme);
  // Besides setting the colours this does the first refresh(), which picks the page to start on.
  applyTheme();
}

bool UnlockView::biometricsAvailable() const { return app_.biometricUnlockOffered(); }

bool UnlockView::inBiometricMode() const { return biometricsAvailable() && !showPassword_; }

void UnlockView::usePassword() {
  showPassword_ = true;
  refresh();
}

void UnlockView::useBiometrics() {
  // refresh() brings the tile back before the reader is asked, so the attempt starts with its page
  // showing.
  showPassword_ = false;
  refresh();
  app_.unlockWithBiometrics();
}

void UnlockView::setShake(int offset) {
  shake_ = offset;
  // The two margins add up to 16 whatever the offset, so the field moves without the row changing
  // width: 8 gives 16 and 0, -3 gives 5 and 11.
  shakeRow_->setContentsMargins(kShakeOffset + offset, 0, kShakeOffset - offset, 0);
}

void UnlockView::submit() {
  const QString password = password_->text();
  if (password.isEmpty() || holding_ || app_.isWorking()) {
    return;
  }
  // The outcome can arrive after this view is gone; the QPointer then reads null and the callback
  // does nothing.
  QPointer<UnlockView> self(this);
  app_.unlock(password, [self](AppModel::UnlockOutcome outcome) {
    if (self == nullptr) {
      return;
    }
    // A lock that came while the password was checked is no failed attempt.
    if (outcome == AppModel::UnlockOutcome::opened ||
        outcome == AppModel::UnlockOutcome::interrupted) {
      self->password_->clear();
      self->refresh();
      return;
    }
    self->failed();
  });
  refresh();
}

void UnlockView::failed() {
  ++failures_;
  password_->clear();
  // start() leaves a running animation alone, so it is stopped first; setShake() puts the field at
  // the far side at once.
  spring_->stop();
  setShake(kShakeOffset);
  spring_->start();
  // The hold starts with the first failure beyond kFailuresBeforeHold: were that 3, the fourth
  // would be the first to cause one.
  if (failures_ > kFailuresBeforeHold) {
    // The screen does not respond for a second, without stopping the event loop.
    holding_ = true;
    // Passing `this` as context drops the call if the view is destroyed first. submit() turns
    // tries away while holding_ is set, and refresh() is needed to enable the field again.
    QTimer::singleShot(kHoldMs, this, [this] {
      holding_ = false;
      refresh();
    });
  }
  refresh();
  password_->lineEdit()->setFocus();
}

void UnlockView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (modes_->currentWidget() == passwordPage_) password_->lineEdit()->setFocus();
}

// A plain Return that reaches this widget has three outcomes: on the fingerprint page it starts
// the reader, on the password page with no reader offered it submits if the button is enabled, and
// with the reader offered but the password page chosen it is passed on unused.
void UnlockView::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && event->modifiers() == Qt::NoModifier) {
    const bool offered = biometricsAvailable();
    if (offered && !showPassword_) {
      app_.unlockWithBiometrics();
      return;
    }
    // "Unlock" answers Return only while it is the prominent button.
    if (!offered && unlockButton_->isEnabled()) {
      submit();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

void UnlockView::refresh() {
  const Palette& p = theme_.palette();
  const bool offered = biometricsAvailable();
  modes_->setCurrentWidget(offered && !showPassword_ ? biometricPage_ : passwordPage_);
  // The hold counts as busy for the field and the button, while the progress line below follows
  // the model alone.
  const bool busy = app_.isWorking() || holding_;
  const bool failedBefore = app_.unlockFailed();
  passwordFrame_->setColors(p.fieldBackground, failedBefore ? p.dangerText : p.borderStrong);
  message_->setText(app_.unlockError().isEmpty() ? tr("Incorrect password.") : app_.unlockError());
  message_->setVisible(failedBefore);
  password_->setEnabled(!busy);
  // The same test as in the textChanged handler, which has to change along with it.
  unlockButton_->setEnabled(!busy && !password_->text().isEmpty());
  styleButton(unlockButton_, p, !offered);
  progress_->setVisible(app_.isWorking());
  useBiometricsLink_->setVisible(offered);
  tile_->setEnabled(!app_.isWorking());
  biometricError_->setText(app_.biometricError());
  biometricError_->setVisible(!app_.biometricError().isEmpty());
}

void UnlockView::applyTheme() {
  const Palette& p = theme_.palette();
  // A pixmap has its colour baked in, so a theme change means drawing it again.
  tileSymbol_->setPixmap(symbolPixmap(Symbol::fingerprint, p.accent, 54));
  setTextColor(tileTitle_, p.textPrimary);
  setTextColor(tileHint_, p.textMuted);
  // HexArgb keeps the alpha that a plain name() would drop: 0.18 comes out as a leading 2e after
  // the "#".
  tile_->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: 1px solid %2; border-radius: 14px; }")
                           .arg(withAlpha(p.accent, 0.18).name(QColor::HexArgb),
                                withAlpha(p.accent, 0.55).name(QColor::HexArgb)));
  lockSymbol_->setPixmap(symbolPixmap(Symbol::lock, p.accentLight, 42));
  setTextColor(title_, p.textPrimary);
  setTextColor(message_, p.dangerText);
  setTextColor(biometricError_, p.dangerText);
  setTextColor(progress_, p.textMuted);
  styleLinkButton(usePasswordLink_, p.textMuted);
  styleLinkButton(useBiometricsLink_, p.textMuted);
  // Comes last because the field's outline and the Unlock button take colours that depend on state
  // and are set there.
  refresh();
}

}  // namespace corvanthel::shell
