#pragma once
// The sidebar tree as the rows it shows, top to bottom: each vault's header, then its
// groups (ordered, nested, each followed by its hosts) and its root hosts. A search
// shows everything expanded and filters hosts only; counts ignore the search.
//
// Stored data may break the tree's shape (a group whose parent is missing, lives in
// another vault or leads round in a circle; a host whose group is missing): such groups
// and hosts are shown at the top level of their vault, so nothing counted is unreachable.

#include <QString>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvanthel/sidebar/SidebarLists.h"

namespace corvanthel::sidebar {

enum class RowKind { vault, group, host };

// "vault:" / "group:" / "host:" + id: the row ids of the drop outline.
std::string rowId(RowKind kind, const std::string& id);

struct CollapseState {
  std::set<std::string> vaults;
  std::set<std::string> groups;
  bool operator==(const CollapseState&) const = default;
};

struct SidebarRow {
  RowKind kind = RowKind::vault;
  std::string id;
  std::string vaultId;
  int level = 0;           // groups: nesting depth (0 top); hosts: 0 at the vault root
  std::string title;       // vault name, group name, host label
  std::int64_t count = 0;  // vault and group rows: the hosts inside, whatever the search
  bool collapsed = false;  // vault and group rows: the stored state, shown by the chevron
  vault_core::VaultColor color = vault_core::VaultColor::purple;  // vault rows
  vault_core::ConnType connType = vault_core::ConnType::ssh;      // host rows
  std::optional<std::string> warning;     // host rows
  std::string tooltip;                    // vault name; host tooltip; empty for groups
};

// The groups with their parent links made into a forest inside each vault: a parent that
// is missing, in another vault, or part of a loop becomes the vault's top level (a loop
// is opened at its first member in list order).
std::vector<GroupItem> placedGroups(const std::vector<GroupItem>& groups);

// One level's groups in the vault lists' display order (sortOrder, then name).
std::vector<GroupItem> orderedGroupsAtLevel(const std::vector<GroupItem>& groups,
                                            const std::string& vaultId,
                                            const std::optional<std::string>& parentId);

// Every group below the given one, depth first, each child after its own descendants,
// children in list order. Each group is listed once even when stored parents loop.
std::vector<GroupItem> descendantGroups(const std::vector<GroupItem>& groups,
                                        const std::string& groupId);

// Label, else address, contains the search text (as typed) ignoring case in the
// user's locale.
bool hostMatchesSearch(const HostItem& host, const QString& search);

std::vector<SidebarRow> flattenSidebar(const SidebarLists& lists, const QString& search,
                                       const CollapseState& collapse);

}  // namespace corvanthel::sidebar
