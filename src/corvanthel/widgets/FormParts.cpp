/*
 * Builds parentless widgets for forms, which the caller must place in a layout or give a parent so
 * that something owns them, and updates a field's text only on a real change.
 */
#include "corvanthel/widgets/FormParts.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

namespace corvanthel::widgets {

QWidget* row(std::initializer_list<QWidget*> items, int spacing) {
  auto* w = new QWidget;
  auto* h = new QHBoxLayout(w);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(spacing);
  // Adding an item to the layout also makes it a child of the row, so deleting the row deletes its
  // items.
  for (auto* item : items) {
    if (item == nullptr) {
      h->addStretch(1);
    } else {
      h->addWidget(item);
    }
  }
  return w;
}

QWidget* stack(int spacing) {
  auto* w = new QWidget;
  auto* v = new QVBoxLayout(w);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(spacing);
  return w;
}

QLineEdit* plainField(const QString& placeholder) {
  auto* e = new QLineEdit;
  e->setPlaceholderText(placeholder);
  e->setFrame(false);
  return e;
}

void setTextIfDifferent(QLineEdit* field, const std::string& text) {
  const QString wanted = QString::fromStdString(text);
  // QLineEdit::setText moves the cursor to the end and drops the selection and undo history, even
  // for equal text.
  if (field->text() != wanted) field->setText(wanted);
}

}  // namespace corvanthel::widgets
