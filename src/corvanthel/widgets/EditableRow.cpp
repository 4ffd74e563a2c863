#include "corvanthel/widgets/EditableRow.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <utility>

namespace corvanthel::widgets {

EditableRow::EditableRow(std::function<void()> edit, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), edit_(std::move(edit)), remove_(std::move(remove)) {}

void EditableRow::mouseDoubleClickEvent(QMouseEvent*) { edit_(); }

void EditableRow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction(QString::fromUtf8("Edit\u2026"), edit_);
  menu.addAction(QStringLiteral("Delete"), remove_);
  menu.exec(event->globalPos());
}

}  // namespace corvanthel::widgets
