#pragma once
// The tab the user sees in the main window, for the File menu's Close Tab: the file-manager
// tab, editor or manager pane shown, or, while the terminals show, the active terminal.
// Closing it goes the way its chip's close goes, so each kind asks what it asks there; a
// tab that is open but not shown is never the one closed.

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "corvanthel/tabs/ContentPane.h"

namespace corvanthel::main_window {

class MainWindowModel;

// None while nothing is shown (no terminal in the terminals pane, or a pane whose tab is gone).
std::optional<corvanthel::tabs::StripRef> shownTab(const MainWindowModel& window);

// What the status bar tells of the shown tab: a terminal's or a file-manager tab's state
// and title; none for the other kinds and when nothing is shown (the bar counts then).
struct ShownConnection {
  bool connected = false;
  QString title;
};
std::optional<ShownConnection> shownConnection(const MainWindowModel& window);

// False when no tab is shown; otherwise the tab closes, or its question is raised.
bool closeShownTab(MainWindowModel& window);

// Runs `changed` whenever the shown tab may have changed, for as long as `context` lives.
void watchShownTab(MainWindowModel& window, QObject* context, std::function<void()> changed);

}  // namespace corvanthel::main_window
