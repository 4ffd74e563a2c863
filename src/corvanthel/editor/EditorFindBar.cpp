/*
 * Searches a plain-text edit from a one-line field and shows a match as that edit's selection. The
 * edit's own cursor is the search position, so stepping continues from wherever the user last put
 * it. Each search ends by recording whether it succeeded, which drives the label and the field's
 * border colour.
 */
#include "corvanthel/editor/EditorFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>

#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"

namespace corvanthel::editor {

EditorFindBar::EditorFindBar(QPlainTextEdit& text, corvanthel::shell::ThemeManager& theme,
                             QWidget* parent)
    : QWidget(parent), text_(text), theme_(theme) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 12, 4);
  row->setSpacing(8);
  field_ = new QLineEdit(this);
  field_->setPlaceholderText(tr("Find"));
  field_->setClearButtonEnabled(true);
  field_->installEventFilter(this);
  row->addWidget(field_, 1);
  notFound_ = new QLabel(tr("Not found"), this);
  notFound_->setTextFormat(Qt::PlainText);
  notFound_->hide();
  row->addWidget(notFound_);
  // textEdited, unlike textChanged, stays silent on setText(), so filling the field from code
  // starts no search.
  connect(field_, &QLineEdit::textEdited, this, &EditorFindBar::searchFromMatchStart);
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this,
          &EditorFindBar::applyTheme);
  // Styles both the field and the label, so it has to run after they are created.
  applyTheme();
  hide();
}

void EditorFindBar::open() {
  show();
  // The last search text stays and is selected, so typing replaces it and Return repeats it.
  field_->selectAll();
  field_->setFocus(Qt::ShortcutFocusReason);
}

void EditorFindBar::dismiss() {
  hide();
  text_.setFocus(Qt::OtherFocusReason);
}

bool EditorFindBar::findNext(bool backward) {
  const QString wanted = field_->text();
  if (wanted.isEmpty()) {
    // An empty field is no failed search: an earlier "Not found" is cleared, though the result is
    // still false.
    showFound(true);
    return false;
  }
  QTextDocument::FindFlags flags;
  if (backward) flags |= QTextDocument::FindBackward;
  QTextDocument* document = text_.document();
  // Forward search starts at the selection's end, backward at its start, so a repeat steps past
  // the current match. In "abab" with the first "ab" selected, the next is at 2; one more finds
  // nothing and wraps to 0.
  QTextCursor match = document->find(wanted, text_.textCursor(), flags);
  if (match.isNull()) {
    // Wrap: from the other end of the text.
    QTextCursor end(document);
    if (backward) end.movePosition(QTextCursor::End);
    match = document->find(wanted, end, flags);
  }
  const bool found = !match.isNull();
  if (found) text_.setTextCursor(match);
  showFound(found);
  return found;
}

// Typing more of the word keeps the match it has: the search starts where that began.
void EditorFindBar::searchFromMatchStart() {
  QTextCursor cursor = text_.textCursor();
  // Drops the selection as well; otherwise the search would start at its end. With "ca" of "cat"
  // selected at 4 to 6, adding "t" searches from 4 and finds the same word.
  cursor.setPosition(cursor.selectionStart());
  text_.setTextCursor(cursor);
  findNext();
}

void EditorFindBar::showFound(bool found) {
  found_ = found;
  notFound_->setVisible(!found);
  applyTheme();
}

bool EditorFindBar::eventFilter(QObject* watched, QEvent* event) {
  // Returning true keeps these keys from the field and from any parent that would act on them.
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape) {
      dismiss();
      return true;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      findNext(key->modifiers().testFlag(Qt::ShiftModifier));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void EditorFindBar::applyTheme() {
  const corvanthel::shell::Palette& p = theme_.palette();
  field_->setPalette(corvanthel::shell::controlPalette(p));
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid "
                                       "%3; border-radius: 5px; padding: 2px 6px; }")
                            .arg(p.fieldBackground.name(), p.textPrimary.name(),
                                 (found_ ? p.borderStrong : p.dangerText).name()));
  corvanthel::shell::setTextColor(notFound_, p.dangerText);
}

}  // namespace corvanthel::editor
