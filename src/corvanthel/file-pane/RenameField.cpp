#include "corvanthel/file-pane/RenameField.h"

#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"

namespace corvanthel::file_pane {

RenameField::RenameField(const QString& name, const corvanthel::shell::Palette& palette,
                         QWidget* parent)
    : QLineEdit(parent) {
  setText(name);
  setCursorPosition(int(text().size()));
  deselect();
  // Drawn as a field over the row: its own background and an accent frame, so that it
  // stands out from a selected row as well as from a plain one.
  setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; "
                               "border-radius: 3px; padding: 0 2px; "
                               "selection-background-color: %3; selection-color: %4; }")
                    .arg(palette.fieldBackground.name(), palette.textPrimary.name(),
                         palette.accent.name(), palette.selectionText.name()));

  // The reason sits in the listing under the field, over the rows below it.
  problem_ = new QLabel(parent);
  problem_->setTextFormat(Qt::PlainText);
  corvanthel::shell::setTextStyle(problem_, corvanthel::shell::TextStyle::caption);
  // A style sheet, since the listing's palette reaches its children.
  problem_->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid "
                                         "%3; border-radius: 4px; padding: 2px 6px; }")
                              .arg(palette.dangerText.name(), palette.raisedSurface.name(),
                                   palette.borderStrong.name()));
  problem_->hide();
  connect(this, &QLineEdit::textEdited, this, [this] { showProblem({}); });
}

RenameField::~RenameField() { delete problem_.data(); }

void RenameField::showProblem(const QString& message) {
  if (!problem_) return;
  problem_->setText(message);
  problem_->setVisible(!message.isEmpty());
  if (!message.isEmpty()) placeProblem();
}

QString RenameField::problem() const {
  return problem_ && problem_->isVisible() ? problem_->text() : QString();
}

void RenameField::placeProblem() {
  if (!problem_) return;
  problem_->adjustSize();
  problem_->move(geometry().left(), geometry().bottom() + 2);
  problem_->raise();
}

bool RenameField::event(QEvent* event) {
  // Tab and Shift+Tab end the edit here instead of moving the focus on.
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      emit commitRequested();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      ended_ = true;
      emit cancelRequested();
      return true;
    }
  } else if (event->type() == QEvent::ShortcutOverride &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape is the field's, not a window shortcut's.
    event->accept();
    return true;
  }
  return QLineEdit::event(event);
}

void RenameField::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      emit commitRequested();
      return;
    default:
      QLineEdit::keyPressEvent(event);
  }
}

void RenameField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  // Leaving the field commits, as Return does; a field already cancelled asks nothing.
  if (!ended_ && event->reason() != Qt::PopupFocusReason) emit commitRequested();
}

void RenameField::showEvent(QShowEvent* event) {
  QLineEdit::showEvent(event);
  QTimer::singleShot(0, this, [field = QPointer<RenameField>(this)] {
    if (!field || !field->isVisible()) return;
    field->setFocus(Qt::OtherFocusReason);
    field->setCursorPosition(int(field->text().size()));
    field->deselect();
  });
}

void RenameField::moveEvent(QMoveEvent* event) {
  QLineEdit::moveEvent(event);
  if (problem_ && problem_->isVisible()) placeProblem();
}

}  // namespace corvanthel::file_pane
