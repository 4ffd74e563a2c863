/*
 * Keeps the user's tab order and the pinned order as two separate lists and merges them only when
 * ordered is called. sync matches both to the open tabs, and a drag passes from StripDrag::enter
 * through reorder to moveInList, which changes one list.
 */
#include "corvanthel/tabs/StripOrder.h"

#include <algorithm>

namespace corvanthel::tabs {

namespace {

std::optional<std::size_t> indexOf(const std::vector<StripRef>& list, const StripRef& ref) {
  const auto found = std::find(list.begin(), list.end(), ref);
  if (found == list.end()) return std::nullopt;
  return static_cast<std::size_t>(found - list.begin());
}

}  // namespace

std::vector<StripRef> stripRefsExcluding(const std::vector<StripRef>& list,
                                         const StripRefSet& excluded) {
  std::vector<StripRef> kept;
  std::copy_if(list.begin(), list.end(), std::back_inserter(kept),
               [&](const StripRef& ref) { return excluded.count(ref) == 0; });
  return kept;
}

bool moveInList(std::vector<StripRef>& list, const StripRef& moved, const StripRef& target) {
  const auto from = indexOf(list, moved);
  const auto onto = indexOf(list, target);
  if (!from || !onto || *from == *onto) return false;
  // Both arguments are read again after this erase, so neither may refer to an element of the
  // list.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(*from));
  std::size_t to = indexOf(list, target).value_or(list.size());
  // In A, B, C, D, moving A onto C leaves B, C, D with C at 1; the step to 2 gives B, C, A, D.
  // Moving D onto B inserts at 1 and gives A, D, B, C.
  if (*from < *onto) ++to;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), moved);
  return true;
}

std::vector<StripRef> StripOrder::ordered() const {
  std::vector<StripRef> shown = pinnedOrder;
  const auto rest = stripRefsExcluding(tabOrder, makeStripRefSet(pinnedOrder));
  shown.insert(shown.end(), rest.begin(), rest.end());
  return shown;
}

bool StripOrder::isPinned(const StripRef& ref) const {
  return indexOf(pinnedOrder, ref).has_value();
}

bool StripOrder::sync(const std::vector<StripRef>& live) {
  const StripRefSet alive = makeStripRefSet(live);
  auto closed = [&](const StripRef& ref) { return alive.count(ref) == 0; };
  bool changed = std::erase_if(tabOrder, closed) > 0;
  // The erase stands left of || so that it runs even when changed is already true.
  changed = std::erase_if(pinnedOrder, closed) > 0 || changed;
  StripRefSet known = makeStripRefSet(tabOrder);
  for (const StripRef& ref : live) {
    // The insert fails for a known tab, so a reference repeated in live is added once.
    if (known.insert(ref).second) {
      tabOrder.push_back(ref);
      changed = true;
    }
  }
  return changed;
}

bool StripOrder::reorder(const StripRef& dragged, const StripRef& target) {
  if (dragged == target) return false;
  const bool draggedPinned = isPinned(dragged);
  if (draggedPinned != isPinned(target)) return false;
  return moveInList(draggedPinned ? pinnedOrder : tabOrder, dragged, target);
}

void StripOrder::togglePin(const StripRef& ref) {
  if (const auto at = indexOf(pinnedOrder, ref)) {
    pinnedOrder.erase(pinnedOrder.begin() + static_cast<std::ptrdiff_t>(*at));
  } else {
    pinnedOrder.push_back(ref);
  }
}

bool StripOrder::unpin(const StripRef& ref) { return std::erase(pinnedOrder, ref) > 0; }

bool StripDrag::enter(StripOrder& order, const StripRef& target) const {
  if (!dragging_ || *dragging_ == target) return false;
  return order.reorder(*dragging_, target);
}

}  // namespace corvanthel::tabs
