#include "corvanthel/widgets/EditableRow.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <utility>

namespace corvanthel::widgets {

EditableRow::EditableRow(std::function<void()> edit, std::function<void()> remove, QWidget* parent)
    : QWidget(parent), edit_(std::move(edit)), remove_(std::move(remove)) {}

void EditableRow::mouseDoubleClickEvent(QMouseEvent*) { edit_(); }

// The menu runs no event loop of its own and belongs to the row: whatever deletes the row
// while the menu is open (a lock taking the window away) takes the menu with it, never
// one still running on this call's stack.
void EditableRow::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(QString::fromUtf8("Edit\u2026"), edit_);
  menu->addAction(QStringLiteral("Delete"), remove_);
  menu->popup(event->globalPos());
}

}  // namespace corvanthel::widgets
