#include "Corvanthel/editor/PlainTextEditor.h"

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
}

QString PlainTextEditor::text() const {
  // toPlainText would turn no-break spaces into spaces; the raw text keeps every
  // character and marks the breaks between blocks with U+2029.
  QString raw = document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return raw;
}

void PlainTextEditor::setText(const QString& text) {
  if (text == this->text()) return;
  replacing_ = true;
  // One replacement in one edit block, with no undo history: the same text setPlainText
  // makes, without its second pass that sets the character format of the whole document
  // again (a third of the time on a large file).
  QTextDocument* doc = document();
  doc->setUndoRedoEnabled(false);
  QTextCursor all(doc);
  all.beginEditBlock();
  all.select(QTextCursor::Document);
  all.insertText(text);
  all.endEditBlock();
  doc->setUndoRedoEnabled(true);
  doc->setModified(false);
  replacing_ = false;
  announceText_ = !text.isEmpty();
  if (!caretPlaced_) placeCaretAtStart();
}

void PlainTextEditor::setEditable(bool editable) {
  setReadOnly(!editable);
  setTextInteractionFlags(editable ? Qt::TextEditorInteraction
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
