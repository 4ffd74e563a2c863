/*
 * Builds a QMenu from the menu items, calling itself for each submenu so that nested choices reach
 * the same callback.
 */
#include "corvanthel/tabs/StripMenuView.h"

#include <QMenu>

namespace corvanthel::tabs {

void fillStripMenu(QMenu& menu, const std::vector<StripMenuItem>& items,
                   const std::function<void(StripMenuAction)>& chosen) {
  for (const StripMenuItem& item : items) {
    if (item.isDivider()) {
      menu.addSeparator();
    } else if (!item.submenu.empty()) {
      fillStripMenu(*menu.addMenu(item.title), item.submenu, chosen);
    } else {
      QAction* action = menu.addAction(item.title);
      action->setEnabled(item.enabled);
      // The lambda copies the callback and the action, so the items may be gone before a choice.
      QObject::connect(action, &QAction::triggered, &menu,
                       [chosen, which = item.action] { chosen(which); });
    }
  }
}

}  // namespace corvanthel::tabs
