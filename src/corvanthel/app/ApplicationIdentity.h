#pragma once
// Who the running program says it is: its name and version with the build number (About
// reads them from the application object), the desktop entry its windows belong to (the
// desktop file name, Wayland's app id, by which task switchers and docks find the entry and
// its icon) and the icon its windows carry. Set once, before the first window.

#include <QString>

namespace corvanthel::app {

// The id the desktop entry, the icons and the AppStream file are named after.
QString applicationId();

void describeApplication();

}  // namespace corvanthel::app
