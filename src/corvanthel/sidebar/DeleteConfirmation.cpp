/*
 * Builds the delete alert without showing it, and later tells from the same box whether Delete was
 * pressed. The object name "deleteButton" links the two functions and must stay the same in both.
 */
#include "corvanthel/sidebar/DeleteConfirmation.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace corvanthel::sidebar {

QMessageBox* makeDeleteConfirmation(const QString& title, const QString& message, QWidget* parent) {
  auto* box = new QMessageBox(parent);
  // The box deletes itself after it closes, so the caller must read the answer before then and not
  // keep the pointer.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->setIcon(QMessageBox::Warning);
  box->setWindowTitle(title);
  box->setTextFormat(Qt::PlainText);
  box->setText(title);
  box->setInformativeText(message);
  // The message holds names from the vault: never read as markup.
  for (auto* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
  // The lookup uses Qt's internal label name; if it finds nothing, only the styling is lost.
  if (auto* heading = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
    QFont bold = heading->font();
    bold.setWeight(QFont::DemiBold);
    heading->setFont(bold);
  }
  // Wide enough that the message reads in a few lines rather than a narrow column.
  if (auto* body = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
    body->setMinimumWidth(340);
  }
  QPushButton* remove = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
  remove->setObjectName(QStringLiteral("deleteButton"));
  QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
  box->setDefaultButton(cancel);
  // Escape and closing the window count as Cancel.
  box->setEscapeButton(cancel);
  return box;
}

bool deleteChosen(const QMessageBox& box) {
  const auto* clicked = box.clickedButton();
  return clicked && clicked->objectName() == QStringLiteral("deleteButton");
}

}  // namespace corvanthel::sidebar
