/*
 * Writes a dragged row as prefixed text under the sidebar's own MIME type, reads it back on a
 * drop, and turns the row dropped on into a placement. Writing and reading share the same
 * prefixes, so an item survives the round trip.
 */
#include "corvanthel/sidebar/SidebarDrag.h"

#include <QMimeData>

namespace corvanthel::sidebar {

namespace {
constexpr std::string_view kHostPrefix = "host:";
constexpr std::string_view kGroupPrefix = "group:";
}  // namespace

std::string dragText(const DragItem& item) {
  return std::string(item.kind == DragItem::Kind::host ? kHostPrefix : kGroupPrefix) + item.id;
}

std::optional<DragItem> parseSidebarDragText(const std::string& text) {
  if (text.starts_with(kHostPrefix))
    return DragItem{DragItem::Kind::host, text.substr(kHostPrefix.size())};
  if (text.starts_with(kGroupPrefix)) {
    // The id is not checked: "group:" alone gives an empty id.
    return DragItem{DragItem::Kind::group, text.substr(kGroupPrefix.size())};
  }
  return std::nullopt;
}

QMimeData* makeDragMimeData(const DragItem& item) {
  // Created without a parent, so the caller owns it until a QDrag takes it over.
  auto* mime = new QMimeData;
  mime->setData(kSidebarItemMimeType, QByteArray::fromStdString(dragText(item)));
  return mime;
}

std::optional<DragItem> dropItem(const QMimeData* mime, bool fromThisProcess) {
  // Data from another process is refused even when its format matches.
  if (!fromThisProcess || !mime || !mime->hasFormat(kSidebarItemMimeType)) return std::nullopt;
  return parseSidebarDragText(mime->data(kSidebarItemMimeType).toStdString());
}

Placement placeOnVault(const VaultItem& vault) { return {vault.id, std::nullopt}; }
Placement placeOnGroup(const GroupItem& group) { return {group.vaultId, group.id}; }
// A host at the vault root has no group id, so a drop on it lands at the root too.
Placement placeOnHost(const HostItem& host) { return {host.vaultId, host.groupId}; }

}  // namespace corvanthel::sidebar
