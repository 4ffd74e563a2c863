#pragma once
// The tab strip's state and operations, beside the window model that owns it: the order
// of the open tabs with its pinned zone, the drag that reorders them and what each chip
// shows. It follows the
// open tabs by itself (the terminal tabs of the sessions model, the window's manager
// panes, and the tabs of kinds registered later), so the order never names a closed tab
// and never misses an open one. User-interface thread only; no widget.

#include <QObject>
#include <vector>

#include "Corvanthel/tabs/StripChips.h"
#include "Corvanthel/tabs/StripOrder.h"

namespace corvanthel::terminal {
class SessionsModel;
}

namespace corvanthel::main_window {

class MainWindowModel;

class TabStrip : public QObject {
  Q_OBJECT

 public:
  TabStrip(MainWindowModel& window, corvanthel::terminal::SessionsModel* sessions);

  const corvanthel::tabs::StripOrder& order() const { return order_; }
  // What the strip shows, left to right: the pinned tabs, then the others.
  std::vector<corvanthel::tabs::StripRef> ordered() const { return order_.ordered(); }
  // Every open tab in its natural order: terminals, manager panes, file tabs, editors.
  std::vector<corvanthel::tabs::StripRef> liveRefs() const;
  // Follows the open tabs; runs by itself when they change.
  void sync();
  // Sets both lists at once (a restored layout); the next sync keeps what is still open.
  void setOrder(corvanthel::tabs::StripOrder order);

  // The chips in strip order; a full chip whose tab is gone is left out.
  std::vector<corvanthel::tabs::StripChip> chips() const;
  // Shows the tab: for a terminal, it becomes the active one and the terminals show.
  void select(const corvanthel::tabs::StripRef& ref);

  bool isPinned(const corvanthel::tabs::StripRef& ref) const { return order_.isPinned(ref); }
  void togglePin(const corvanthel::tabs::StripRef& ref);

  // A chip began to be dragged; the order follows the pointer from chip to chip.
  void beginDrag(const corvanthel::tabs::StripRef& ref);
  void dragEntered(const corvanthel::tabs::StripRef& target);
  // Dropped on the strip, or the drag ended anywhere else.
  void endDrag();
  const std::optional<corvanthel::tabs::StripRef>& dragging() const { return drag_.dragging(); }

 signals:
  void orderChanged();

 private:
  MainWindowModel& window_;
  corvanthel::terminal::SessionsModel* sessions_;
  corvanthel::tabs::StripOrder order_;
  corvanthel::tabs::StripDrag drag_;
};

}  // namespace corvanthel::main_window
