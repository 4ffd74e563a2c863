/*
 * Asks the user whether to accept a server's key and hands the answer to the bridge. The presenter
 * follows the bridge's front pending request and keeps at most one sheet for it, on the current
 * window. The sheet has two forms: an unknown host can be accepted with the default button, while
 * a changed key needs the host name typed first and defaults to refusing. Both buttons, Return in
 * the name field and a permitted Escape all end in respond, which lets only the first answer
 * through.
 */
#include "corvanthel/terminal/TrustSheet.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/terminal/SheetPieces.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::terminal {

namespace {

constexpr int kWidth = 460;

QWidget* fingerprintBox(const std::string& text, bool struck, const QColor& colour,
                        const corvanthel::shell::Palette& p) {
  auto* label = new QLabel(QString::fromStdString(text));
  // Plain text keeps the label from reading any part of the string as markup.
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // A fingerprint is one word (a certificate's comes in lines of its own): wrapping has
  // nothing to break, and a label that wraps asks the sheet for too little height.
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(QFont().pointSizeF() + 1);
  font.setStrikeOut(struck);
  label->setFont(font);
  corvanthel::shell::setTextColor(label, colour);
  auto* box = new RoundedBox(label, 10);
  box->setColors(p.fieldBackground);
  return box;
}

// A certificate's fingerprint is 64 hexadecimal digits in one word, wider than the sheet:
// shown as two lines of four groups of eight, so that every digit is in view.
std::string shownFingerprint(const std::string& fingerprint, const std::string& keyType) {
  // Other key types are shown unchanged. For 64 digits the loop puts a line break at offset 32 and
  // spaces at the other multiples of 8, which gives two lines of 35 characters.
  if (keyType != "ftps-cert") return fingerprint;
  std::string grouped;
  for (std::size_t i = 0; i < fingerprint.size(); i += 8) {
    if (i > 0) grouped += i % 32 == 0 ? '\n' : ' ';
    grouped += fingerprint.substr(i, 8);
  }
  return grouped;
}

QPushButton* button(const QString& text) {
  auto* b = new QPushButton(text);
  // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would then
  // take over Return. With this off, the setDefault calls in build decide which button Return
  // presses.
  b->setAutoDefault(false);
  return b;
}

}  // namespace

// Both sides are brought to the composed form, so an é typed as a letter plus a combining accent
// matches the single character. Case and surrounding spaces still count.
bool confirmsHostName(const QString& typed, const std::string& hostname) {
  return typed.normalized(QString::NormalizationForm_C) ==
         QString::fromStdString(hostname).normalized(QString::NormalizationForm_C);
}

TrustSheet::TrustSheet(HostKeyRequest request, HostKeyPromptBridge& bridge,
                       corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), bridge_(bridge) {
  setWindowModality(Qt::WindowModal);
  // The question should end with an answer, so the window offers no close button; closeEvent
  // covers the other ways of closing it.
  setWindowFlag(Qt::WindowCloseButtonHint, false);
  setWindowTitle(request_.isChangedKey() ? tr("Host key changed") : tr("Unknown host"));
  build(theme);
}

// Builds either form of the sheet once. Only a changed key creates confirm_; refuse_ and trust_
// exist in both forms, so the wiring at the end is shared.
void TrustSheet::build(corvanthel::shell::ThemeManager& theme) {
  const corvanthel::shell::Palette& p = theme.palette();
  outline_ = p.borderStrong;
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, p.windowBackground);
  setPalette(colours);
  auto* frame = new corvanthel::widgets::SheetFrame(this, kWidth, {20, 14});
  auto* column = frame->rows();

  const bool changed = request_.isChangedKey();
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  auto* symbol = new QLabel;
  symbol->setPixmap(sheetSymbol(changed ? "exclamationmark.shield.fill" : "shield.lefthalf.filled",
                                changed ? p.dangerText : p.reconnecting, 28));
  header->addWidget(symbol);
  auto* title = corvanthel::shell::styledLabel(
      changed ? tr("Host key changed") : tr("Unknown host"), corvanthel::shell::TextStyle::title3);
  corvanthel::shell::setTextColor(title, p.textPrimary);
  header->addWidget(title, 1);
  frame->header()->addLayout(header);

  auto* line =
      corvanthel::shell::styledLabel(tr("%1 · %2").arg(QString::fromStdString(request_.hostAndPort()),
                                                       QString::fromStdString(request_.keyType)),
                                     corvanthel::shell::TextStyle::callout);
  corvanthel::shell::setTextColor(line, p.textSecondary);
  column->addWidget(line);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  if (!changed) {
    column->addWidget(
        fingerprintBox(shownFingerprint(request_.fingerprint, request_.keyType), false, p.teal, p));
    refuse_ = button(tr("Cancel"));
    trust_ = button(tr("Trust and connect"));
    corvanthel::shell::styleButton(refuse_, p, false);
    corvanthel::shell::styleButton(trust_, p, true);
    // For a host seen for the first time Return accepts, in contrast to the changed-key form
    // below.
    trust_->setDefault(true);
  } else {
    auto* warning = corvanthel::shell::styledLabel(
        tr("The server's key is different from the one you trusted. This can mean "
           "a reinstall — or someone intercepting the connection."),
        corvanthel::shell::TextStyle::footnote);
    warning->setWordWrap(true);
    corvanthel::shell::setTextColor(warning, p.dangerText);
    column->addWidget(warning);
    // The trusted key comes first and struck out, the new one below it in the danger colour. A
    // changed-key request has to carry previousFingerprint, which is read here without a test.
    column->addWidget(fingerprintBox(
        shownFingerprint(*request_.previousFingerprint, request_.keyType), true, p.teal, p));
    column->addWidget(fingerprintBox(shownFingerprint(request_.fingerprint, request_.keyType),
                                     false, p.dangerText, p));

    auto* confirmBlock = new QVBoxLayout;
    confirmBlock->setSpacing(4);
    auto* prompt = corvanthel::shell::styledLabel(
        tr("Type “%1” to replace the key").arg(QString::fromStdString(request_.hostname)),
        corvanthel::shell::TextStyle::caption);
    corvanthel::shell::setTextColor(prompt, p.textMuted);
    confirmBlock->addWidget(prompt);
    confirm_ = new QLineEdit;
    confirm_->setFrame(false);
    confirm_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; }")
                                .arg(p.textPrimary.name()));
    auto* field = new RoundedBox(confirm_, 8);
    field->setColors(p.fieldBackground, p.borderStrong);
    confirmBlock->addWidget(field);
    column->addLayout(confirmBlock);

    refuse_ = button(tr("Disconnect"));
    trust_ = button(tr("Replace key"));
    corvanthel::shell::styleButton(refuse_, p, false);
    // Replacing a trusted key is the destructive choice: tinted as danger, never default.
    trust_->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %2;"
                       " border-radius: 6px; padding: 8px 12px; }"
                       "QPushButton:disabled { color: %3; border-color: %3; }")
            .arg(p.raisedSurface.name(), p.dangerText.name(), p.textFaint.name()));
    refuse_->setDefault(true);
    // The field starts empty and textChanged has not fired yet, so the button must be disabled by
    // hand.
    trust_->setEnabled(false);
    connect(confirm_, &QLineEdit::textChanged, this, [this](const QString& typed) {
      // Tested again on each edit, so changing a correct name disables the button once more.
      trust_->setEnabled(confirmsHostName(typed, request_.hostname));
    });
    // Return in the field answers with the default button, Disconnect, as anywhere else.
    connect(confirm_, &QLineEdit::returnPressed, this, [this] { respond(false); });
  }
  buttons->addWidget(refuse_);
  buttons->addWidget(trust_);
  frame->footer()->addLayout(buttons);
  connect(refuse_, &QPushButton::clicked, this, [this] { respond(false); });
  connect(trust_, &QPushButton::clicked, this, [this] { respond(true); });
}

// The single way out of the sheet. answered_ is set before anything else, so a second click or a
// nested call cannot answer the request twice, and closeEvent no longer holds the dialog back when
// done ends it.
void TrustSheet::respond(bool trust) {
  if (answered_) return;
  answered_ = true;
  bridge_.answer(request_.id, trust);
  done(trust ? Accepted : Rejected);
}

void TrustSheet::reject() {
  // Qt routes Escape here. For an unknown host it means refusal; for a changed key it does
  // nothing, so the user has to choose through the sheet's own controls. The base reject is not
  // called, since respond finishes the dialog itself.
  if (!request_.isChangedKey()) respond(false);
}

void TrustSheet::paintEvent(QPaintEvent*) { paintSheetOutline(*this, outline_); }

void TrustSheet::closeEvent(QCloseEvent* event) {
  // Until respond has run, a close request is refused, so the sheet cannot vanish with the bridge
  // still waiting for its answer.
  if (!answered_) event->ignore();
}

TrustSheetPresenter::TrustSheetPresenter(HostKeyPromptBridge& bridge,
                                         corvanthel::shell::ThemeManager& theme, QObject* parent)
    : QObject(parent), bridge_(bridge), theme_(theme) {
  // Any change in the bridge's queue leads to update, which compares the sheet with the front
  // request instead of tracking single additions and removals.
  connect(&bridge_, &HostKeyPromptBridge::pendingChanged, this, &TrustSheetPresenter::update);
}

// The sheet is a child of the window, not of the presenter, so it must be deleted here. If the
// window took it along earlier, the guarded pointer is null and the delete does nothing.
TrustSheetPresenter::~TrustSheetPresenter() { delete sheet_.data(); }

void TrustSheetPresenter::setWindow(QWidget* window) {
  if (window == window_) return;
  // A sheet of the old window goes with its question unanswered: it is asked again.
  delete sheet_.data();
  window_ = window;
  // The delete above has cleared the guarded pointer, so update cannot take its early return and
  // opens a new sheet for the same request in the new window.
  update();
}

void TrustSheetPresenter::update() {
  const auto front = bridge_.pending();
  // Leaves the sheet alone while its request is still in front. Rebuilding it whenever another
  // request joins the queue would lose a half-typed host name.
  if (sheet_ && front && sheet_->request().id == front->id) return;
  // Deletion is deferred because this can run inside the sheet's own respond, which still uses the
  // object after the bridge has taken the answer.
  if (sheet_) sheet_->deleteLater();
  sheet_ = nullptr;
  // Without a window the request simply stays pending, and setWindow calls back here once there is
  // one.
  if (!front || !window_) return;
  sheet_ = new TrustSheet(*front, bridge_, theme_, window_);
  connect(sheet_, &QDialog::finished, this, &TrustSheetPresenter::sheetAnswered);
  // open returns at once, unlike exec, so no nested event loop runs and the answer arrives through
  // the buttons' handlers.
  sheet_->open();
}

}  // namespace corvanthel::terminal
