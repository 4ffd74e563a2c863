#pragma once
// A list row of a manager pane that edits its record on a double click and offers
// "Edit…" and "Delete" on a right click.

#include <QWidget>
#include <functional>

namespace corvanthel::widgets {

class EditableRow : public QWidget {
  Q_OBJECT

 public:
  EditableRow(std::function<void()> edit, std::function<void()> remove, QWidget* parent = nullptr);

 protected:
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  std::function<void()> edit_, remove_;
};

}  // namespace corvanthel::widgets
