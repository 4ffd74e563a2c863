#pragma once
// Bringing back a saved session layout: reading what was saved (a damaged or newer layout
// gives what still reads), the resume prompt's message, and rebuilding the tabs - the
// terminals through the same routing as a host opened by hand, the file-manager tabs with
// each pane at its saved folder, the editors read-only, the manager panes - then the
// strip's order and pins and the shown tab. What cannot come back (a host deleted since,
// an entry that does not read) is left out with a line for the notice bar.

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "corvanthel/shell/SessionLayout.h"
#include "corvanthel/tabs/StripOrder.h"

namespace corvanthel::terminal {
class SessionsModel;
}

namespace corvanthel::main_window {

class MainWindowModel;

// The layout to offer (none: nothing to offer) and the lines for the notice bar, about
// what of it could not be read: shown once the session is resumed, or at once when
// nothing could be read at all.
struct SavedLayoutReading {
  std::optional<shell::SessionLayout> layout;
  QStringList unreadLines;
  // Nothing could be offered though something was saved.
  bool lost = false;
};
// `text` is the stored row; none when there is no row.
SavedLayoutReading readSavedLayout(const std::optional<std::string>& text);

// "Your last session had 3 tabs (1 terminal, 2 SFTP). Resume it, or ..."
QString resumePromptMessage(const shell::SessionLayout& layout);

// The strip order of a restored session: the saved order (and pins) of the tabs open
// now, then the other open tabs as `current` has them, then the rest in natural order.
corvanthel::tabs::StripOrder restoredOrder(const shell::SessionLayout& saved,
                                           const std::vector<corvanthel::tabs::StripRef>& live,
                                           const corvanthel::tabs::StripOrder& current);

// One restore of the window. It lives as long as the window, since some tabs come later
// (an SSH terminal once its routing has run on a worker, a remote editor once connected):
// each one takes its saved place in the strip when it opens.
class LayoutRestore : public QObject {
  Q_OBJECT

 public:
  LayoutRestore(MainWindowModel& window, corvanthel::terminal::SessionsModel* sessions,
                shell::SessionLayout layout, QObject* parent = nullptr);

  // Rebuilds what can be rebuilt now and starts the rest; the lines say what was left out.
  QStringList run();
  // Tabs still to come (tests).
  std::size_t pendingCount() const { return pending_.size(); }

 private:
  void restoreTerminal(const shell::TerminalSnap& snap, QStringList& notices);
  void restoreFileTab(const shell::SFTPSnap& snap, QStringList& notices);
  void restorePane(const QUuid& tab, bool rightSide, const shell::PaneSnap& snap,
                   QStringList& notices);
  void restoreEditor(const shell::EditorSnap& snap, QStringList& notices);
  void applyOrder();
  void tabsArrived();

  MainWindowModel& window_;
  corvanthel::terminal::SessionsModel* sessions_;
  shell::SessionLayout layout_;
  // Restored tabs not open yet whose saved places wait for them.
  std::vector<corvanthel::tabs::StripRef> pending_;
};

}  // namespace corvanthel::main_window
