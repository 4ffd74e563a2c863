/*
 * Works out the items of a chip's context menu and the tabs that each group-closing action covers.
 * stripMenuItems asks closeList for the same lists that the actions stand for, so an entry is
 * enabled exactly when its list has a tab in it. Each list passes through unpinnedWhere, which
 * drops pinned tabs and keeps the strip's order.
 */
#include "corvanthel/tabs/StripMenu.h"

#include <QObject>
#include <algorithm>

namespace corvanthel::tabs {

namespace {

std::vector<StripRef> unpinnedWhere(const std::vector<StripRef>& refs, const StripRefSet& pinned) {
  std::vector<StripRef> out;
  std::copy_if(refs.begin(), refs.end(), std::back_inserter(out),
               [&](const StripRef& r) { return pinned.count(r) == 0; });
  return out;
}

// A default item has an empty title, which is what isDivider tests.
StripMenuItem divider() { return {}; }

StripMenuItem item(const QString& title, StripMenuAction action, bool destructive = false,
                   bool enabled = true) {
  StripMenuItem entry;
  entry.title = title;
  entry.action = action;
  entry.destructive = destructive;
  entry.enabled = enabled;
  return entry;
}

}  // namespace

std::vector<StripRef> closeOthersList(const std::vector<StripRef>& ordered,
                                      const StripRefSet& pinned, const StripRef& ref) {
  auto out = unpinnedWhere(ordered, pinned);
  // The clicked tab may itself be pinned, and then it is already gone and this removes nothing.
  std::erase(out, ref);
  return out;
}

std::vector<StripRef> closeLeftList(const std::vector<StripRef>& ordered, const StripRefSet& pinned,
                                    const StripRef& ref) {
  const auto at = std::find(ordered.begin(), ordered.end(), ref);
  if (at == ordered.end()) return {};
  // The range stops before the clicked tab. With A, B, C, D in the strip, A pinned and C clicked,
  // this gives B, closeRightList gives D and closeOthersList gives B and D.
  return unpinnedWhere({ordered.begin(), at}, pinned);
}

std::vector<StripRef> closeRightList(const std::vector<StripRef>& ordered,
                                     const StripRefSet& pinned, const StripRef& ref) {
  const auto at = std::find(ordered.begin(), ordered.end(), ref);
  if (at == ordered.end()) return {};
  // Stepping past the found tab is valid because the end was ruled out above; for the last tab the
  // range is empty.
  return unpinnedWhere({at + 1, ordered.end()}, pinned);
}

std::vector<StripRef> closeAllList(const std::vector<StripRef>& ordered,
                                   const StripRefSet& pinned) {
  return unpinnedWhere(ordered, pinned);
}

std::vector<StripRef> closeList(StripMenuAction action, const std::vector<StripRef>& ordered,
                                const StripRefSet& pinned, const StripRef& ref) {
  switch (action) {
    case StripMenuAction::closeOthers:
      return closeOthersList(ordered, pinned, ref);
    case StripMenuAction::closeLeft:
      return closeLeftList(ordered, pinned, ref);
    case StripMenuAction::closeRight:
      return closeRightList(ordered, pinned, ref);
    case StripMenuAction::closeAll:
      return closeAllList(ordered, pinned);
    // Actions that are not group closings, close among them, give an empty list here.
    default:
      return {};
  }
}

std::vector<StripMenuItem> stripMenuItems(const StripMenuOffer& offer, bool pinned,
                                          const std::vector<StripRef>& ordered,
                                          const StripRefSet& pinnedSet, const StripRef& ref) {
  std::vector<StripMenuItem> items;
  if (offer.reconnect) {
    items.push_back(item(QObject::tr("Reconnect"), StripMenuAction::reconnect));
    items.push_back(divider());
  }
  if (offer.rename) items.push_back(item(QObject::tr("Rename"), StripMenuAction::rename));
  if (offer.duplicate) items.push_back(item(QObject::tr("Duplicate"), StripMenuAction::duplicate));
  // The label follows the pinned flag while the lists below use pinnedSet, so the caller must pass
  // two values that agree about this tab.
  items.push_back(
      item(pinned ? QObject::tr("Unpin") : QObject::tr("Pin"), StripMenuAction::togglePin));
  items.push_back(divider());
  items.push_back(item(QObject::tr("Close"), StripMenuAction::close, true));
  if (offer.closeMultiple) {
    auto entry = [&](const QString& title, StripMenuAction action, bool destructive = false) {
      return item(title, action, destructive, !closeList(action, ordered, pinnedSet, ref).empty());
    };
    // The action is only a filler: fillStripMenu turns an item with a submenu into a nested menu
    // and never reports its action.
    StripMenuItem multiple = item(QObject::tr("Close Multiple Tabs"), StripMenuAction::close);
    multiple.submenu = {entry(QObject::tr("Close Other Tabs"), StripMenuAction::closeOthers),
                        entry(QObject::tr("Close Tabs to the Left"), StripMenuAction::closeLeft),
                        entry(QObject::tr("Close Tabs to the Right"), StripMenuAction::closeRight),
                        divider(),
                        entry(QObject::tr("Close All Tabs"), StripMenuAction::closeAll, true)};
    items.push_back(std::move(multiple));
  }
  return items;
}

}  // namespace corvanthel::tabs
