#pragma once
// The remembered collapse state of the sidebar: the collapsed vault and group ids, each
// set stored whole as a JSON array of strings under "collapsedVaults" and
// "collapsedGroups". A missing value, or one that is not an array of strings, reads as
// an empty set.

#include <QString>

#include "corvanthel/sidebar/SidebarTree.h"

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::sidebar {

inline const QString kCollapsedVaultsKey = QStringLiteral("collapsedVaults");
inline const QString kCollapsedGroupsKey = QStringLiteral("collapsedGroups");

CollapseState loadCollapseState(const platform::Preferences& prefs);
void saveCollapsedVaults(platform::Preferences& prefs, const std::set<std::string>& ids);
void saveCollapsedGroups(platform::Preferences& prefs, const std::set<std::string>& ids);

}  // namespace corvanthel::sidebar
