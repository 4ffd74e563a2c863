/*
 * Turns the window's current pane into the strip entry it stands for, and answers the status and
 * close requests from that entry. shownTab looks the tab up before naming it, so a pane left over
 * from a closed tab gives none. shownConnection and closeShownTab both start from its answer and
 * rely on that lookup. watchShownTab joins the signals after which the answer can differ.
 */
#include "corvanthel/main-window/ShownTab.h"

#include <algorithm>

#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/main-window/EditorTabs.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TerminalTab.h"

namespace corvanthel::main_window {

using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;

std::optional<StripRef> shownTab(const MainWindowModel& window) {
  const ContentPane& pane = window.pane();
  switch (pane.kind) {
    case ContentPane::Kind::sessions: {
      const auto* sessions = window.sessions();
      if (!sessions) return std::nullopt;
      const auto active = sessions->activeTabID();
      // The active identifier alone is not enough: it must still belong to a tab in the model.
      if (!active || !sessions->tab(*active)) return std::nullopt;
      return StripRef::terminal(*active);
    }
    case ContentPane::Kind::keys:
    case ContentPane::Kind::knownHosts:
    case ContentPane::Kind::forwarding: {
      const auto& open = window.openManagers();
      // A manager pane counts only while it is listed as open, since the list and the current pane
      // are held separately.
      if (std::find(open.begin(), open.end(), pane) == open.end()) return std::nullopt;
      return StripRef::manager(pane);
    }
    case ContentPane::Kind::sftp:
      if (!window.fileTabs().find(pane.id)) return std::nullopt;
      return StripRef::sftp(pane.id);
    case ContentPane::Kind::editor:
      if (!window.editorTabs().find(pane.id)) return std::nullopt;
      return StripRef::editor(pane.id);
  }
  return std::nullopt;
}

std::optional<ShownConnection> shownConnection(const MainWindowModel& window) {
  const auto ref = shownTab(window);
  if (!ref) return std::nullopt;
  if (ref->kind == StripRef::Kind::terminal) {
    // shownTab returns a terminal only when the session model exists and holds the tab, so neither
    // pointer is checked again here.
    const auto* tab = window.sessions()->tab(ref->id);
    return ShownConnection{tab->controller().connected(), tab->title()};
  }
  if (ref->kind == StripRef::Kind::sftp) {
    const auto* tab = window.fileTabs().find(ref->id);
    return ShownConnection{tab->connected(), tab->title()};
  }
  return std::nullopt;
}

bool closeShownTab(MainWindowModel& window) {
  const auto ref = shownTab(window);
  if (!ref) return false;
  // An editor asks in its own pane, as its view's close does.
  if (ref->kind == StripRef::Kind::editor) {
    window.editorTabs().requestClose(ref->id);
  } else {
    // Terminals, managers and file tabs share the strip's close request, which takes the whole
    // reference because a manager is told by its pane.
    window.strip().requestClose(*ref);
  }
  return true;
}

void watchShownTab(MainWindowModel& window, QObject* context, std::function<void()> changed) {
  // The strip follows every kind of tab opening and closing.
  QObject::connect(&window, &MainWindowModel::paneChanged, context, changed);
  QObject::connect(&window, &MainWindowModel::openManagersChanged, context, changed);
  QObject::connect(&window.strip(), &TabStrip::orderChanged, context, changed);
  // Switching between two terminals leaves the pane at sessions, so the active tab needs a signal
  // of its own. Without a session model no terminal can be shown and there is nothing to watch.
  if (auto* sessions = window.sessions())
    QObject::connect(sessions, &corvanthel::terminal::SessionsModel::activeTabChanged, context,
                     changed);
}

}  // namespace corvanthel::main_window
