/*
 * Builds modal warning boxes with one destructive and one keeping button, and opens them without
 * blocking. Both public openers only choose the texts; a shared builder sets roles, focus and
 * lifetime, so the two questions behave alike. The caller gets the box back while it is still
 * open, and the answer arrives later through the callback.
 */
#include "corvanthel/editor/EditorAlerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace corvanthel::editor {

namespace {

QMessageBox* openQuestion(QWidget* over, const QString& title, const QString& message,
                          const QString& destructive, const QString& keep,
                          std::function<void()> onDiscard) {
  auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::NoButton, over);
  box->setTextFormat(Qt::PlainText);  // the message quotes a file name
  // The box frees itself on closing, so the returned pointer must not be used after that.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  QPushButton* discard = box->addButton(destructive, QMessageBox::DestructiveRole);
  QPushButton* cancel = box->addButton(keep, QMessageBox::RejectRole);
  // Return answers neither: throwing text away takes a deliberate click or Space.
  for (QPushButton* button : {discard, cancel}) {
    button->setAutoDefault(false);
    button->setDefault(false);
  }
  // Escape or closing the box counts as a click on this button, so `onDiscard` does not run.
  box->setEscapeButton(cancel);
  QObject::connect(box, &QMessageBox::buttonClicked, box,
                   [discard, onDiscard = std::move(onDiscard)](QAbstractButton* clicked) {
                     if (clicked == discard && onDiscard) onDiscard();
                   });
  box->open();
  // With the focus here, Space on its own picks the keeping button.
  cancel->setFocus();
  return box;
}

}  // namespace

QString discardChangesTitle() { return QObject::tr("Discard changes?"); }

QString discardChangesMessage(const QString& fileName) {
  // The name goes in with a single arg() call, so a file called "%1.txt" is shown as it is.
  return QObject::tr("Revert \"%1\" to the saved version?").arg(fileName);
}

QString unsavedChangesTitle() { return QObject::tr("Discard unsaved changes?"); }

QString unsavedChangesMessage(const QString& fileName) {
  return QObject::tr("\u201C%1\u201D has unsaved changes that will be lost.").arg(fileName);
}

QMessageBox* openDiscardChangesAlert(QWidget* over, const QString& fileName,
                                     std::function<void()> onDiscard) {
  return openQuestion(over, discardChangesTitle(), discardChangesMessage(fileName),
                      QObject::tr("Discard"), QObject::tr("Cancel"), std::move(onDiscard));
}

QMessageBox* openUnsavedChangesAlert(QWidget* over, const QString& fileName,
                                     std::function<void()> onDiscard) {
  return openQuestion(over, unsavedChangesTitle(), unsavedChangesMessage(fileName),
                      QObject::tr("Discard"), QObject::tr("Keep Editing"), std::move(onDiscard));
}

}  // namespace corvanthel::editor
