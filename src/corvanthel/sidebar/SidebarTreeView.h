#pragma once
// The tree widget of the sidebar: a QTreeView that takes drops of sidebar rows dragged
// inside this process only, outlines the row under the drag, and hands each drop to a
// callback with the row it landed on.

#include <QTreeView>
#include <functional>

#include "corvanthel/sidebar/SidebarDrag.h"

namespace corvanthel::sidebar {

class SidebarModel;

class SidebarTreeView : public QTreeView {
  Q_OBJECT

 public:
  using DropHandler = std::function<void(const DragItem& item, const std::string& targetRowId)>;

  explicit SidebarTreeView(SidebarModel& model, QWidget* parent = nullptr);
  // Without a handler the tree starts no drag and takes no drop.
  void setDropHandler(DropHandler handler);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  std::optional<DragItem> acceptedItem(QDropEvent* event) const;
  std::optional<std::string> rowIdAt(const QPoint& pos) const;

  SidebarModel& model_;
  DropHandler onDrop_;
};

}  // namespace corvanthel::sidebar
