/*
 * Picks a chip's title, icon, form and active mark from a strip reference and the state passed in,
 * keeping no state of its own. Manager references carry a pane, so their icon and active test go
 * through that pane, while the other kinds are matched by identifier.
 */
#include "corvanthel/tabs/StripChips.h"

#include <QObject>

namespace corvanthel::tabs {

QString paneTitle(const ContentPane& pane) {
  switch (pane.kind) {
    case ContentPane::Kind::keys:
      return QObject::tr("Keys");
    case ContentPane::Kind::knownHosts:
      return QObject::tr("Known hosts");
    case ContentPane::Kind::forwarding:
      return QObject::tr("Port forwarding");
    default:
      return {};
  }
}

namespace {

// stripRefIcon calls this for manager references only; the sftp, editor and terminal symbols are
// repeated there and must stay the same in both.
QString paneIcon(const ContentPane& pane) {
  switch (pane.kind) {
    case ContentPane::Kind::sftp:
      return QStringLiteral("arrow.up.arrow.down");
    case ContentPane::Kind::editor:
      return QStringLiteral("doc.text");
    case ContentPane::Kind::sessions:
      return QStringLiteral("terminal");
    case ContentPane::Kind::keys:
      return QStringLiteral("key");
    case ContentPane::Kind::knownHosts:
      return QStringLiteral("checkmark.shield");
    case ContentPane::Kind::forwarding:
      return QStringLiteral("arrow.left.arrow.right");
  }
  return {};
}

}  // namespace

QString stripRefIcon(const StripRef& ref) {
  switch (ref.kind) {
    case StripRef::Kind::manager:
      return paneIcon(ref.pane);
    case StripRef::Kind::sftp:
      return QStringLiteral("arrow.up.arrow.down");
    case StripRef::Kind::editor:
      return QStringLiteral("doc.text");
    case StripRef::Kind::terminal:
      return QStringLiteral("terminal");
  }
  return {};
}

QString missingTabTitle(StripRef::Kind kind) {
  switch (kind) {
    case StripRef::Kind::sftp:
      return QObject::tr("SFTP");
    case StripRef::Kind::editor:
      return QObject::tr("File");
    case StripRef::Kind::terminal:
    case StripRef::Kind::manager:
      return QObject::tr("Tab");
  }
  return {};
}

bool showsFullChip(const StripRef& ref, bool pinned, const std::optional<QUuid>& renaming) {
  if (!pinned) return true;
  switch (ref.kind) {
    case StripRef::Kind::terminal:
    case StripRef::Kind::sftp:
      // Only the tab whose identifier is being renamed widens; with no rename under way the result
      // is false and the chip stays compact.
      return renaming && *renaming == ref.id;
    case StripRef::Kind::manager:
    case StripRef::Kind::editor:
      return false;
  }
  return false;
}

bool isStripRefActive(const StripRef& ref, const ContentPane& pane,
                      const std::optional<QUuid>& activeTabID) {
  switch (ref.kind) {
    case StripRef::Kind::manager:
      return pane == ref.pane;
    case StripRef::Kind::sftp:
      return pane == ContentPane::sftp(ref.id);
    case StripRef::Kind::editor:
      return pane == ContentPane::editor(ref.id);
    case StripRef::Kind::terminal:
      // The identifier alone is not enough: while the keys pane is shown, a terminal's chip is
      // unmarked even if activeTabID still names it.
      return pane.kind == ContentPane::Kind::sessions && activeTabID && *activeTabID == ref.id;
  }
  return false;
}

}  // namespace corvanthel::tabs
