#pragma once
// What one chip of the strip shows, decided without a widget: the form (a pinned tab
// gets the compact chip, except a terminal while it is renamed, which needs the room for
// the field), the title with its fallbacks for a tab that has just gone, the kind's icon,
// whether the chip marks the shown tab and, for an editor, whether its text is unsaved.

#include <QString>
#include <QUuid>
#include <optional>

#include "corvanthel/tabs/ContentPane.h"

namespace corvanthel::tabs {

struct StripChip {
  StripRef ref;
  QString title;
  // The platform symbol of the tab's kind ("terminal", "key", ...).
  QString icon;
  bool active = false;
  bool isTerminal = false;
  bool connected = false;  // terminals: a live session
  bool unsaved = false;    // editors: the text has changes not yet saved
  bool compact = false;    // a pinned tab's chip
  bool renaming = false;   // the title gives way to the rename field
  QString renameText;      // the field's starting text
};

// "Keys", "Known hosts", "Port forwarding"; empty for a pane that is no manager.
QString paneTitle(const ContentPane& pane);
// The symbol of the tab's kind.
QString stripRefIcon(const StripRef& ref);
// The title a compact chip shows for a tab that can no longer be found.
QString missingTabTitle(StripRef::Kind kind);
// The full chip for unpinned tabs and for a pinned terminal or file tab while it is
// renamed; the compact chip otherwise.
bool showsFullChip(const StripRef& ref, bool pinned, const std::optional<QUuid>& renaming);
// The chip marks the shown tab: for a terminal, the sessions pane shows it as active.
bool isStripRefActive(const StripRef& ref, const ContentPane& pane,
                      const std::optional<QUuid>& activeTabID);

}  // namespace corvanthel::tabs
