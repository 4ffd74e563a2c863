#pragma once
// The rebuild of a pane that makes a widget per row: it deletes the rows and makes them
// again. A row's context menu belongs to the row, so deleting the row would take the menu
// away under the user's pointer (and, for a menu still inside its own event loop, free it
// under that loop). While a popup of a widget in the pane is open, a rebuild waits, and it
// runs once that popup has closed.

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace corvanthel::widgets {

class ListRebuild : public QObject {
 public:
  // `pane`: the widget whose rows are rebuilt (it also parents this object); `rebuild`
  // deletes the rows and makes them again.
  ListRebuild(QWidget* pane, std::function<void()> rebuild);

  // Rebuilds now, or once the open popup of a widget in the pane has closed; requests
  // made meanwhile become that one rebuild.
  void request();
  // A rebuild waits for a popup to close.
  bool waiting() const { return !waitingOn_.isNull(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* openPopupInPane() const;
  void popupGone();

  QWidget* pane_;
  std::function<void()> rebuild_;
  QPointer<QWidget> waitingOn_;
};

}  // namespace corvanthel::widgets
