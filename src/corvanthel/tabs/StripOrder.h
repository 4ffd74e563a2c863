#pragma once
// The order of the tab strip: the user's order of every open tab (`tabOrder`, pinned tabs
// included) and the order of the pinned ones (`pinnedOrder`). The strip shows the pinned
// tabs first, then the others in the user's order. A tab moves by dragging only inside
// its own zone; pinning and unpinning never touch the user's order, so an unpinned tab
// comes back where it was. Plain value; the window holds one.

#include <optional>
#include <vector>

#include "corvanthel/tabs/ContentPane.h"

namespace corvanthel::tabs {

// The elements of `list` that are not in `excluded`, in list order, duplicates kept.
std::vector<StripRef> stripRefsExcluding(const std::vector<StripRef>& list,
                                         const StripRefSet& excluded);

// Moves `moved` onto `target`'s place: just after it when it moves right, just before it
// when it moves left. False (and no change) when either is missing or they are the same.
bool moveInList(std::vector<StripRef>& list, const StripRef& moved, const StripRef& target);

struct StripOrder {
  std::vector<StripRef> tabOrder;
  std::vector<StripRef> pinnedOrder;

  // What the strip shows, left to right.
  std::vector<StripRef> ordered() const;
  bool isPinned(const StripRef& ref) const;

  // Brings both lists in step with the open tabs (`live`, in their natural order):
  // closed tabs leave both, new ones join the right end of the unpinned zone. True when
  // anything changed.
  bool sync(const std::vector<StripRef>& live);
  // The drag of `dragged` over `target`; nothing across the pinned boundary. True when
  // the order changed.
  bool reorder(const StripRef& dragged, const StripRef& target);
  // Pins an unpinned tab at the right end of the pinned zone, or unpins a pinned one.
  void togglePin(const StripRef& ref);
  // A tab closed as one of a group leaves the pinned zone at once.
  bool unpin(const StripRef& ref);
};

// The drag of one chip over the others: the order changes as the pointer enters each
// chip, so the strip is in its final order when the button is released. Only a drag
// that began on a chip moves anything; text dragged in from elsewhere is let fall.
class StripDrag {
 public:
  void begin(const StripRef& ref) { dragging_ = ref; }
  // The pointer entered `target`'s chip: true when the order changed.
  bool enter(StripOrder& order, const StripRef& target) const;
  // The drop (anywhere on the strip) or a drag that ended elsewhere.
  void end() { dragging_.reset(); }
  const std::optional<StripRef>& dragging() const { return dragging_; }

 private:
  std::optional<StripRef> dragging_;
};

}  // namespace corvanthel::tabs
