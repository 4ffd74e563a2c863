#pragma once
// The context menu of one strip chip, decided without a widget: which items the tab's
// kind offers, in their order, and which tabs each "Close Multiple Tabs" item closes
// (never a pinned one).

#include <QString>
#include <vector>

#include "corvanthel/tabs/ContentPane.h"

namespace corvanthel::tabs {

enum class StripMenuAction {
  reconnect,
  rename,
  duplicate,
  togglePin,
  close,
  closeOthers,
  closeLeft,
  closeRight,
  closeAll,
};

struct StripMenuItem {
  QString title;  // empty: a divider
  StripMenuAction action = StripMenuAction::close;
  bool destructive = false;
  bool enabled = true;
  std::vector<StripMenuItem> submenu;  // a submenu has no action of its own

  bool isDivider() const { return title.isEmpty(); }
};

// What the tab's kind offers; the rest of the menu is the same for every tab.
struct StripMenuOffer {
  bool reconnect = false;
  bool rename = false;
  bool duplicate = false;
  bool closeMultiple = false;
};

// The tabs the submenu's items close, in strip order; `ordered` is the strip's order.
std::vector<StripRef> closeOthersList(const std::vector<StripRef>& ordered,
                                      const StripRefSet& pinned, const StripRef& ref);
std::vector<StripRef> closeLeftList(const std::vector<StripRef>& ordered, const StripRefSet& pinned,
                                    const StripRef& ref);
std::vector<StripRef> closeRightList(const std::vector<StripRef>& ordered,
                                     const StripRefSet& pinned, const StripRef& ref);
std::vector<StripRef> closeAllList(const std::vector<StripRef>& ordered, const StripRefSet& pinned);
// The list of one submenu action; empty for the others.
std::vector<StripRef> closeList(StripMenuAction action, const std::vector<StripRef>& ordered,
                                const StripRefSet& pinned, const StripRef& ref);

std::vector<StripMenuItem> stripMenuItems(const StripMenuOffer& offer, bool pinned,
                                          const std::vector<StripRef>& ordered,
                                          const StripRefSet& pinnedSet, const StripRef& ref);

}  // namespace corvanthel::tabs
