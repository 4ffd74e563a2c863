/*
 * Builds the screen on which a master password is chosen, and keeps it in step with the model.
 * Edits in either field, the model's signals and theme changes all lead to refresh(), which works
 * out the widgets' state anew from the two texts, the model and the palette instead of tracking
 * what changed. create() tests the same rule as the button and passes the password to the model;
 * its callback has work to do only when a problem comes back.
 */
#include "corvanthel/shell/FirstRunView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/PasswordStrength.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::shell {

namespace {

// The error line for a create that did not open a vault.
QString createProblemText(const AppModel::CreateProblem& problem, const std::filesystem::path& folder) {
  using Kind = AppModel::CreateProblem::Kind;
  switch (problem.kind) {
    case Kind::databaseExists:
      return FirstRunView::tr(
                 "A vault database (vault.db) is already in %1, without the key file "
                 "(keyslot.json) that opens it. Put its keyslot.json back to unlock it, or move "
                 "vault.db out of that folder to create a new vault.")
          .arg(QString::fromStdString(folder.string()));
    case Kind::reset:
      return problem.message;
    case Kind::failed:
      break;
  }
  // Reached by Kind::failed, whose own message is left out, and by a value outside the
  // enumerators.
  return FirstRunView::tr("Couldn’t create the vault. Please try again.");
}

}  // namespace

// The strength meter's bar: a capsule track with the level's capsule over it.
class StrengthBar : public QWidget {
 public:
  explicit StrengthBar(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(6); }
  void set(double score, const QColor& fill, const QColor& track) {
    score_ = score;
    fill_ = fill;
    track_ = track;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal h = height();
    p.setBrush(track_);
    p.drawRoundedRect(QRectF(0, 0, width(), h), h / 2, h / 2);
    // The bar gets 308 of the form's 360 pixels (44 go to the label, 8 to the gap), so a score of
    // 0.5 fills 154. At zero the track stays bare.
    if (score_ > 0) {
      p.setBrush(fill_);
      p.drawRoundedRect(QRectF(0, 0, width() * score_, h), h / 2, h / 2);
    }
  }

 private:
  double score_ = 0;
  QColor fill_;
  QColor track_;
};

// The fingerprint checkbox is not built here: refresh() adds it once the model can use a reader,
// which may already be during this constructor.
FirstRunView::FirstRunView(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), app_(app), theme_(theme) {
  auto* screen = new QVBoxLayout(this);
  screen->setContentsMargins(40, 40, 40, 40);
  screen->setSpacing(22);
  screen->setAlignment(Qt::AlignCenter);

  auto* header = new QVBoxLayout;
  header->setSpacing(10);
  symbol_ = new QLabel(this);
  title_ = styledLabel(tr("Create your vault"), TextStyle::title2, this);
  subtitle_ =
      styledLabel(linuxWords(tr("One master password protects everything, encrypted on this Mac.")),
                  TextStyle::callout, this);
  subtitle_->setWordWrap(true);
  // A wrapping label may settle on a narrow width, so it is held to its one-line width plus 8, up
  // to 560: text of 400 pixels gets 408, text of 700 gets 560 and wraps.
  subtitle_->setMinimumWidth(
      std::min(560, subtitle_->fontMetrics().horizontalAdvance(subtitle_->text()) + 8));
  for (QLabel* label : {symbol_, title_, subtitle_}) {
    label->setAlignment(Qt::AlignCenter);
    header->addWidget(label, 0, Qt::AlignHCenter);
  }
  screen->addLayout(header);

  auto* formBox = new QWidget(this);
  formBox->setFixedWidth(360);
  auto* form = new QVBoxLayout(formBox);
  form->setContentsMargins(0, 0, 0, 0);
  form->setSpacing(12);
  password_ = new RevealableSecureField(tr("Master password"), theme_, nullptr, formBox);
  passwordFrame_ = new FieldFrame(password_, formBox);
  form->addWidget(passwordFrame_);

  auto* meter = new QWidget(formBox);
  meter->setFixedHeight(14);
  auto* meterRow = new QHBoxLayout(meter);
  meterRow->setContentsMargins(0, 0, 0, 0);
  meterRow->setSpacing(8);
  strengthBar_ = new StrengthBar(meter);
  strengthLabel_ = styledLabel(QStringLiteral(" "), TextStyle::caption, meter);
  // A fixed width keeps the bar's length steady as the word beside it changes.
  strengthLabel_->setFixedWidth(44);
  meterRow->addWidget(strengthBar_, 1, Qt::AlignVCenter);
  meterRow->addWidget(strengthLabel_, 0, Qt::AlignVCenter);
  form->addWidget(meter);
  // Its line stays when empty, so the fields below do not move as the advice comes and goes.
  strengthHint_ = styledLabel(QString(), TextStyle::caption, formBox);
  strengthHint_->setWordWrap(true);
  strengthHint_->setMinimumHeight(strengthHint_->fontMetrics().height());
  form->addWidget(strengthHint_);

  confirm_ = new RevealableSecureField(tr("Confirm password"), theme_, nullptr, formBox);
  confirmFrame_ = new FieldFrame(confirm_, formBox);
  form->addWidget(confirmFrame_);

  note_ = styledLabel(
      linuxWords(
          tr("At least %1 characters. There is no recovery — this password never leaves your Mac.")
              .arg(kMinimumLength)),
      TextStyle::footnote, formBox);
  note_->setWordWrap(true);
  form->addWidget(note_);

  // Kept so that addBiometricsRow() can append its row below the note later on.
  form_ = form;
  screen->addWidget(formBox, 0, Qt::AlignHCenter);

  error_ = styledLabel(QString(), TextStyle::footnote, this);
  error_->setWordWrap(true);
  error_->setAlignment(Qt::AlignCenter);
  error_->setFixedWidth(420);  // its height then follows its lines
  error_->hide();
  screen->addWidget(error_, 0, Qt::AlignHCenter);

  createButton_ = new QPushButton(tr("Create vault"), this);
  createButton_->setFixedWidth(360);
  createButton_->setAutoDefault(false);
  connect(createButton_, &QPushButton::clicked, this, &FirstRunView::create);
  screen->addWidget(createButton_, 0, Qt::AlignHCenter);

  progress_ = styledLabel(tr("Creating the vault…"), TextStyle::footnote, this);
  progress_->setAlignment(Qt::AlignCenter);
  progress_->hide();
  screen->addWidget(progress_, 0, Qt::AlignHCenter);

  // Return creates the vault once the rule holds; the fields have no submit action.
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* shortcut = new QShortcut(QKeySequence(key), this);
    // The keys act while the focus is on this screen or a widget inside it, not elsewhere in the
    // window.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, &FirstRunView::create);
  }

  connect(password_, &RevealableSecureField::textChanged, this, &FirstRunView::refresh);
  connect(confirm_, &RevealableSecureField::textChanged, this, &FirstRunView::refresh);
  connect(&app_, &AppModel::workingChanged, this, &FirstRunView::refresh);
  // The reader's answer comes later than the screen: the row appears when it does.
  connect(&app_, &AppModel::changed, this, &FirstRunView::refresh);
  connect(&theme_, &ThemeManager::currentChanged, this, &FirstRunView::applyTheme);
  // Comes last because it touches the widgets made above, whose pointers are not set before; it
  // ends in refresh(), which also sets the first enabled states.
  applyTheme();
}

// The button and create() both ask this, so a change of the rule reaches both. Two empty fields
// match each other but fail on length.
bool FirstRunView::canCreate(const QString& password, const QString& confirm) {
  return characterCount(password) >= kMinimumLength && !isCommonPassword(password) &&
         sameText(password, confirm);
}

// A score of 0.33 reads Weak, 0.34 Fair and 0.67 Strong. The level is advice only, as canCreate()
// does not consult it.
FirstRunView::StrengthLevel FirstRunView::strengthLevel(const QString& password,
                                                        const Palette& palette) {
  if (password.isEmpty()) {
    // The empty field takes the colour that refresh() also gives the track, so no fill can show.
    return {QStringLiteral(" "), palette.borderSubtle};
  }
  const double score = passwordStrength(password);
  if (score < 0.34) {
    return {tr("Weak"), palette.dangerText};
  }
  if (score < 0.67) {
    return {tr("Fair"), palette.reconnecting};
  }
  return {tr("Strong"), palette.connected};
}

void FirstRunView::create() {
  // The Return shortcuts come here whatever the button's state, so the test is made again; it also
  // stops a second create while one runs.
  if (app_.isWorking() || !canCreate(password_->text(), confirm_->text())) {
    return;
  }
  // The model is asked again because the row, once added, stays even if the reader can no longer
  // be used.
  const bool wantsBiometrics =
      biometrics_ != nullptr && biometrics_->isChecked() && app_.canUseBiometrics();
  // The answer may come after this screen is gone. The callback therefore holds a QPointer, which
  // turns null with the widget, and tests it before touching any member.
  QPointer<FirstRunView> self(this);
  app_.createVault(password_->text(), wantsBiometrics,
                   [self](std::optional<AppModel::CreateProblem> problem) {
                     if (self == nullptr || !problem) {
                       return;  // created: the root view replaces this screen
                     }
                     self->error_->setText(
                         createProblemText(*problem, self->app_.supportDirectory()));
                     self->error_->show();
                   });
  // Shows the work at once: if the model is working by now, the fields and button are disabled and
  // the progress line appears.
  refresh();
}


// Called by refresh() alone, and only while biometrics_ is null, so the row is added at most once.
// It starts ticked.
void FirstRunView::addBiometricsRow() {
  biometrics_ = new QCheckBox(linuxWords(tr("Unlock with Touch ID")), form_->parentWidget());
  biometrics_->setChecked(true);
  // applyTheme() skips a checkbox that does not exist yet, so the row takes its first colour here.
  biometrics_->setStyleSheet(
      QStringLiteral("QCheckBox { color: %1; }").arg(theme_.palette().textSecondary.name()));
  form_->addWidget(biometrics_);
}

void FirstRunView::refresh() {
  if (biometrics_ == nullptr && app_.canUseBiometrics()) {
    addBiometricsRow();
  }
  const Palette& p = theme_.palette();
  const QString password = password_->text();
  const QString confirm = confirm_->text();
  const auto level = strengthLevel(password, p);
  strengthLabel_->setText(level.label);
  strengthBar_->set(passwordStrength(password), level.color, p.borderSubtle);
  const QString hint = strengtheningHint(password, kMinimumLength);
  strengthHint_->setText(hint);
  // An empty confirmation is not a mismatch, so the border stays neutral until typing starts
  // there; it then shows the danger colour until the two texts agree.
  const bool mismatch = !confirm.isEmpty() && !sameText(password, confirm);
  passwordFrame_->setColors(p.fieldBackground, p.borderStrong);
  confirmFrame_->setColors(p.fieldBackground, mismatch ? p.dangerText : p.borderStrong);
  const bool working = app_.isWorking();
  createButton_->setEnabled(!working && canCreate(password, confirm));
  password_->setEnabled(!working);
  confirm_->setEnabled(!working);
  if (biometrics_ != nullptr) {
    biometrics_->setEnabled(!working);
  }
  // The fields wait for a reset's erase too, but nothing is being created then.
  progress_->setVisible(working && !app_.isResetting());
}

// Ends in refresh() because the frames and the strength bar take colours that depend on what is
// typed, which are set there.
void FirstRunView::applyTheme() {
  const Palette& p = theme_.palette();
  symbol_->setPixmap(symbolPixmap(Symbol::lockShield, p.accentLight, 46));
  setTextColor(title_, p.textPrimary);
  setTextColor(subtitle_, p.textSecondary);
  setTextColor(strengthLabel_, p.textMuted);
  setTextColor(strengthHint_, p.textSecondary);
  setTextColor(note_, p.textMuted);
  setTextColor(error_, p.dangerText);
  setTextColor(progress_, p.textMuted);
  if (biometrics_ != nullptr) {
    biometrics_->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; }").arg(p.textSecondary.name()));
  }
  styleButton(createButton_, p, true);
  refresh();
}

}  // namespace corvanthel::shell
