#include "corvanthel/sidebar/SidebarTreeView.h"

#include <QDragEnterEvent>
#include <QDropEvent>

#include "corvanthel/sidebar/SidebarModel.h"

namespace corvanthel::sidebar {

SidebarTreeView::SidebarTreeView(SidebarModel& model, QWidget* parent)
    : QTreeView(parent), model_(model) {
  setModel(&model_);
  setDefaultDropAction(Qt::MoveAction);
}

void SidebarTreeView::setDropHandler(DropHandler handler) {
  onDrop_ = std::move(handler);
  const bool on = static_cast<bool>(onDrop_);
  setDragEnabled(on);
  setAcceptDrops(on);
  viewport()->setAcceptDrops(on);
  setDragDropMode(on ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
}

std::optional<DragItem> SidebarTreeView::acceptedItem(QDropEvent* event) const {
  // source() is set only for a drag that a widget of this process started.
  return dropItem(event->mimeData(), event->source() != nullptr);
}

std::optional<std::string> SidebarTreeView::rowIdAt(const QPoint& pos) const {
  const QModelIndex index = indexAt(pos);
  if (!index.isValid()) return std::nullopt;
  return index.data(SidebarModel::rowIdRole).toString().toStdString();
}

void SidebarTreeView::dragEnterEvent(QDragEnterEvent* event) {
  if (!onDrop_ || !acceptedItem(event)) {
    event->ignore();
    return;
  }
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void SidebarTreeView::dragMoveEvent(QDragMoveEvent* event) {
  const auto row = rowIdAt(event->position().toPoint());
  if (!onDrop_ || !acceptedItem(event) || !row) {
    model_.setDropHoverId(std::nullopt);
    event->ignore();
    return;
  }
  model_.setDropHoverId(row);
  event->setDropAction(Qt::MoveAction);
  event->accept();
}

void SidebarTreeView::dragLeaveEvent(QDragLeaveEvent* event) {
  model_.setDropHoverId(std::nullopt);
  event->accept();
}

void SidebarTreeView::dropEvent(QDropEvent* event) {
  model_.setDropHoverId(std::nullopt);
  const auto item = acceptedItem(event);
  const auto row = rowIdAt(event->position().toPoint());
  if (!onDrop_ || !item || !row) {
    event->ignore();
    return;
  }
  // Taken as a copy so that the view's drag does not try to remove the dragged row
  // itself: the move happens in the vault and shows after the reload.
  event->setDropAction(Qt::CopyAction);
  event->accept();
  onDrop_(*item, *row);
}

}  // namespace corvanthel::sidebar
