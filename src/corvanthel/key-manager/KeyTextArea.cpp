/*
 * Keeps one key text in a plain editor and decides how much of it is on screen. The editor holds
 * the text itself: typing, pasting and setText change it there, and its textChanged signal runs
 * refresh and then emits edited. refresh derives the placeholder, the Show/Hide link and the
 * visible page from the text and revealed_, so a change to either has to end in it. Colours arrive
 * separately through applyTheme.
 */
#include "corvanthel/key-manager/KeyTextArea.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"

namespace corvanthel::key_manager {

namespace {

QFont keyFont(qreal points) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSizeF(points);
  return font;
}

}  // namespace

PlainKeyEditor::PlainKeyEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setFont(keyFont(11));
  setFrameStyle(QFrame::NoFrame);
  // Tab moves on to the next control instead of putting a tab character into the key.
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // Base64 has no blanks to break at, so word wrapping alone finds no good place to split a long
  // key line.
  setWordWrapMode(QTextOption::WrapAnywhere);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
}

void PlainKeyEditor::setTextIfDifferent(const QString& text) {
  // setPlainText resets the caret and the undo history and fires textChanged. Skipping equal text
  // also ends the loop when a handler of edited passes the same text back.
  if (toPlainText() != text) setPlainText(text);
}

void PlainKeyEditor::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The zero timer runs once control is back in the event loop, after the current show is handled.
  // placed_ is already set, so a later show leaves the caret and the focus where the user had
  // them.
  QTimer::singleShot(0, this, [this] {
    moveCursor(QTextCursor::Start);
    ensureCursorVisible();
    setFocus(Qt::OtherFocusReason);
  });
}

KeyTextArea::KeyTextArea(const QString& caption, const QString& placeholder, int height,
                         bool masked, QWidget* parent)
    : QWidget(parent), masked_(masked) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  caption_ = corvanthel::shell::styledLabel(caption, corvanthel::shell::TextStyle::caption);
  header->addWidget(caption_);
  header->addStretch(1);
  links_ = new QWidget;
  auto* linkRow = new QHBoxLayout(links_);
  linkRow->setContentsMargins(0, 0, 0, 0);
  linkRow->setSpacing(8);
  header->addWidget(links_);
  column->addLayout(header);

  body_ = new QStackedWidget;
  // Both pages share this height, so switching between mask and editor does not move the rest of
  // the form.
  body_->setFixedHeight(height);
  auto* editing = new QWidget;
  auto* stackOver = new QGridLayout(editing);
  stackOver->setContentsMargins(0, 0, 0, 0);
  editor_ = new PlainKeyEditor;
  placeholder_ = corvanthel::shell::styledLabel(placeholder, corvanthel::shell::TextStyle::caption);
  placeholder_->setFont(keyFont(placeholder_->font().pointSizeF()));
  placeholder_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  placeholder_->setContentsMargins(4, 4, 4, 4);
  // The placeholder lies over the editor in the same grid cell; without this it would take the
  // clicks meant for the editor.
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  stackOver->addWidget(editor_, 0, 0);
  stackOver->addWidget(placeholder_, 0, 0);
  body_->addWidget(editing);
  if (masked_) {
    mask_ = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::caption);
    mask_->setAlignment(Qt::AlignCenter);
    mask_->setWordWrap(true);
    // Has to stay the second page, since refresh selects the mask by index 1.
    body_->addWidget(mask_);
    reveal_ = addLink("Show");
    connect(reveal_, &QPushButton::clicked, this, [this] { setRevealed(!revealed_); });
  }
  frame_ = new corvanthel::shell::FieldFrame(body_);
  frame_->layout()->setContentsMargins(8, 8, 8, 8);
  column->addWidget(frame_);

  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    refresh();
    emit edited(editor_->toPlainText());
  });
  // No textChanged has fired yet, so the first state of placeholder, link and page is set here.
  refresh();
}

QPushButton* KeyTextArea::addLink(const QString& text) {
  auto* link = new QPushButton(text);
  // Inside a dialog a push button is auto-default, and Enter could then click a link.
  link->setAutoDefault(false);
  link->setCursor(Qt::PointingHandCursor);
  QFont small = link->font();
  small.setPointSizeF(caption_->font().pointSizeF());
  link->setFont(small);
  // The area's own links (Show) stay last.
  auto* row = static_cast<QHBoxLayout*>(links_->layout());
  // While Show itself is being added, reveal_ is still null and the link goes to the end. Later
  // links go in just before it: with Show alone the count is 1 and the index 0, with one more link
  // the count is 2 and the index 1.
  row->insertWidget(reveal_ ? row->count() - 1 : row->count(), link);
  linkButtons_.push_back(link);
  return link;
}

// A text that differs also emits edited, just as typing does, because it goes through the editor's
// textChanged.
void KeyTextArea::setText(const QString& text) {
  editor_->setTextIfDifferent(text);
  refresh();
}

void KeyTextArea::setRevealed(bool revealed) {
  revealed_ = revealed;
  refresh();
}

void KeyTextArea::refresh() {
  const QString text = editor_->toPlainText();
  placeholder_->setVisible(text.isEmpty());
  if (!masked_) return;
  // An empty area has nothing to hide: it shows its field, ready for a key to be pasted.
  const bool hidden = !revealed_ && !text.isEmpty();
  reveal_->setVisible(!text.isEmpty());
  reveal_->setText(revealed_ ? "Hide" : "Show");
  if (hidden) {
    // Trimming keeps a final line break from counting as a line: "a\nb\nc\n" becomes "a\nb\nc",
    // with two breaks and so 3 lines.
    const auto lines = text.trimmed().count('\n') + 1;
    mask_->setText(QString::fromUtf8("\u2022\u2022\u2022\u2022\u2022\u2022  Private key hidden "
                                     "(%1 lines)  \u2022\u2022\u2022\u2022\u2022\u2022")
                       .arg(lines));
  }
  body_->setCurrentIndex(hidden ? 1 : 0);
}

void KeyTextArea::applyTheme(const corvanthel::shell::Palette& p) {
  corvanthel::shell::setTextColor(caption_, p.textMuted);
  corvanthel::shell::setTextColor(placeholder_, p.textFaint);
  if (mask_) corvanthel::shell::setTextColor(mask_, p.textMuted);
  frame_->setColors(p.fieldBackground, p.borderStrong);
  QPalette colors = editor_->palette();
  colors.setColor(QPalette::Text, p.textPrimary);
  // A transparent base lets the field colour of the frame show through the editor.
  colors.setColor(QPalette::Base, Qt::transparent);
  editor_->setPalette(colors);
  for (auto* link : linkButtons_) corvanthel::shell::styleLinkButton(link, p.accent);
}

}  // namespace corvanthel::key_manager
