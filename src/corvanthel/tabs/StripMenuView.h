#pragma once
// The strip's context menu as a QMenu, item for item as StripMenu gives them; choosing
// one reports its action.

#include <functional>
#include <vector>

#include "corvanthel/tabs/StripMenu.h"

class QMenu;

namespace corvanthel::tabs {

void fillStripMenu(QMenu& menu, const std::vector<StripMenuItem>& items,
                   const std::function<void(StripMenuAction)>& chosen);

}  // namespace corvanthel::tabs
