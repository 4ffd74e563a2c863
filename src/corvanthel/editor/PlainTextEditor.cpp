#include "corvanthel/editor/PlainTextEditor.h"

#include <QFontDatabase>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace corvanthel::editor {

namespace {
Q_LOGGING_CATEGORY(editorLog, "corvanthel.editor", QtInfoMsg)
}  // namespace

PlainTextEditor::PlainTextEditor(QWidget* parent) : QPlainTextEdit(parent) {
  QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  font.setPointSize(11);
  font.setWeight(QFont::Normal);
  setFont(font);
  setFrameShape(QFrame::NoFrame);
  setBackgroundVisible(false);
  viewport()->setAutoFillBackground(false);
  setAutoFillBackground(false);
  document()->setDocumentMargin(0);
  setViewportMargins(4, 6, 4, 6);
  setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 8);
  connect(document(), &QTextDocument::contentsChanged, this, [this] {
    if (!replacing_) emit edited();
  });
  fill_ = new QTimer(this);
  fill_->setSingleShot(true);
  fill_->setInterval(0);
  connect(fill_, &QTimer::timeout, this, [this] { fillPiece(kPiece); });
  applyEditable();
}

QString PlainTextEditor::text() const {
  if (filling_) return pending_;
  // toPlainText would turn no-break spaces into spaces; the raw text keeps every
  // character and marks the breaks between blocks with U+2029.
  QString raw = document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return raw;
}

void PlainTextEditor::setText(const QString& text) {
  if (text == this->text()) return;
  // Each piece is one insertion in one edit block with no undo history: the text that
  // setPlainText makes, without its second pass that sets the character format of the
  // whole document again.
  fill_->stop();
  replacing_ = true;
  document()->setUndoRedoEnabled(false);
  document()->clear();
  replacing_ = false;
  pending_ = text;
  filled_ = 0;
  filling_ = true;
  applyEditable();
  fillPiece(kFirstPiece);
  announceText_ = !text.isEmpty();
  // At the start, as a new text always puts it; the later pieces go in after it.
  if (caretPlaced_)
    setTextCursor(QTextCursor(document()));
  else
    placeCaretAtStart();
}

void PlainTextEditor::fillPiece(qsizetype size) {
  if (!filling_) return;
  qsizetype end = filled_ + size;
  if (end >= pending_.size()) {
    end = pending_.size();
  } else {
    const qsizetype cut = pending_.indexOf(QLatin1Char('\n'), end - 1);
    end = cut < 0 ? pending_.size() : cut + 1;
  }
  replacing_ = true;
  QTextCursor at(document());
  at.movePosition(QTextCursor::End);
  at.beginEditBlock();
  at.insertText(QStringView(pending_).sliced(filled_, end - filled_).toString());
  at.endEditBlock();
  document()->setModified(false);
  replacing_ = false;
  filled_ = end;
  if (filled_ < pending_.size()) {
    fill_->start();
    return;
  }
  filling_ = false;
  pending_.clear();
  document()->setUndoRedoEnabled(true);
  applyEditable();
  if (filled_ > kFirstPiece)
    qCDebug(editorLog, "text complete in the view (%d blocks)", blockCount());
}

void PlainTextEditor::setEditable(bool editable) {
  editable_ = editable;
  applyEditable();
}

void PlainTextEditor::applyEditable() {
  const bool typing = editable_ && !filling_;
  setReadOnly(!typing);
  setTextInteractionFlags(typing ? Qt::TextEditorInteraction
                                 : Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void PlainTextEditor::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (enter && !isReadOnly() && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier) {
    textCursor().insertBlock();
    ensureCursorVisible();
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void PlainTextEditor::showEvent(QShowEvent* event) {
  QPlainTextEdit::showEvent(event);
  if (focusTaken_) return;
  focusTaken_ = true;
  // Once it is placed in its window: the caret at the start and the keyboard focus.
  QTimer::singleShot(0, this, [self = QPointer<PlainTextEditor>(this)] {
    if (!self) return;
    self->placeCaretAtStart();
    self->setFocus(Qt::OtherFocusReason);
  });
}

void PlainTextEditor::paintEvent(QPaintEvent* event) {
  QPlainTextEdit::paintEvent(event);
  if (!announceText_) return;
  announceText_ = false;
  qCDebug(editorLog, "text shown in the view (%d blocks)", blockCount());
}

void PlainTextEditor::placeCaretAtStart() {
  QTextCursor cursor(document());
  cursor.movePosition(QTextCursor::Start);
  setTextCursor(cursor);
  ensureCursorVisible();
  caretPlaced_ = true;
}

}  // namespace corvanthel::editor
