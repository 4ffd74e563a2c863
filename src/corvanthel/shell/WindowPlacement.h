#pragma once
// Where the main window was and how big: kept in the preferences when the window closes
// and given back to it at the next start. A stored placement that no longer fits the
// screens is moved onto them by Qt; a missing or unreadable one leaves the window as it is.

class QWidget;

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::shell {

// Puts the window where the preferences say; false when they hold no usable placement.
bool restoreWindowPlacement(QWidget& window, const platform::Preferences& prefs);
void storeWindowPlacement(const QWidget& window, platform::Preferences& prefs);

}  // namespace corvanthel::shell
