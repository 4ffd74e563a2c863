#pragma once
// What a sidebar drag carries and where a drop puts it. Host and group rows are dragged
// as "host:" + id or "group:" + id under a MIME type of this application only; a drop
// is taken only from a drag this process started, so text dragged in from another
// program never moves anything.

#include <QString>
#include <optional>
#include <string>

#include "corvanthel/sidebar/SidebarLists.h"

class QMimeData;

namespace corvanthel::sidebar {

inline const QString kSidebarItemMimeType = QStringLiteral("application/x-corvanthel-sidebar-item");

struct DragItem {
  enum class Kind { host, group };
  Kind kind;
  std::string id;
  bool operator==(const DragItem&) const = default;
};

std::string dragText(const DragItem& item);
// "host:" / "group:" exactly (case-sensitive); the id is not checked and may be empty.
std::optional<DragItem> parseSidebarDragText(const std::string& text);

// The payload of a drag started on a host or group row.
QMimeData* makeDragMimeData(const DragItem& item);
// The item of a drop, only when it carries our type and `fromThisProcess` holds.
std::optional<DragItem> dropItem(const QMimeData* mime, bool fromThisProcess);

// Where an item dropped on a row goes: into a vault root, into a group, or beside a host.
struct Placement {
  std::string vaultId;
  std::optional<std::string> groupId;  // none: the vault root
  bool operator==(const Placement&) const = default;
};

Placement placeOnVault(const VaultItem& vault);
Placement placeOnGroup(const GroupItem& group);
Placement placeOnHost(const HostItem& host);

}  // namespace corvanthel::sidebar
