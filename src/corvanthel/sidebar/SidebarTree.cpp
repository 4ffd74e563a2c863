/*
 * Turns the lists of vaults, groups and hosts into the flat run of rows the sidebar shows, walking
 * each vault's tree depth first. flattenSidebar sets up a Flattener, which has placedGroups repair
 * the parent links before anything is walked and then looks groups up only in that repaired copy.
 * The collapse state and the search decide which branches are entered and which hosts are listed.
 * descendantGroups can also be given unrepaired lists, so it guards against loops by itself.
 */
#include "corvanthel/sidebar/SidebarTree.h"

#include <QLocale>
#include <algorithm>
#include <map>

#include "corvanthel/shell/RecordQueries.h"
#include "corvanthel/sidebar/HostWarning.h"

namespace corvanthel::sidebar {

namespace {

using GroupIndex = std::map<std::string, const GroupItem*>;

// The index points into the vector it is given, so that vector must outlive it and must not be
// resized meanwhile.
GroupIndex indexById(const std::vector<GroupItem>& groups) {
  GroupIndex index;
  for (const auto& g : groups) index.emplace(g.id, &g);
  return index;
}

// Groups whose parent chain ends at their vault's top level.
std::set<std::string> rootedGroups(const std::vector<GroupItem>& groups) {
  std::set<std::string> rooted;
  bool grew = true;
  // Each pass adds the groups whose parent is already in, and a pass that adds nothing ends the
  // loop. With c under b, b under a, and a at the top, listed in that order, the passes add a,
  // then b, then c. Members of a loop, and groups below one, stay out.
  while (grew) {
    grew = false;
    for (const auto& g : groups) {
      if (rooted.count(g.id)) continue;
      if (!g.parentId || rooted.count(*g.parentId)) {
        rooted.insert(g.id);
        grew = true;
      }
    }
  }
  return rooted;
}

// A host's group when that group is one of the host's vault; none otherwise.
std::optional<std::string> shownGroupOf(const HostItem& host, const GroupIndex& groups) {
  if (!host.groupId) return std::nullopt;
  const auto it = groups.find(*host.groupId);
  if (it == groups.end() || it->second->vaultId != host.vaultId) return std::nullopt;
  return host.groupId;
}

// One walk over the lists, used for a single run. It keeps references to the caller's lists,
// search text and collapse state, so these must stay alive until run returns.
class Flattener {
 public:
  Flattener(const SidebarLists& lists, const QString& search, const CollapseState& collapse)
      : lists_(lists),
        search_(search),
        collapse_(collapse),
        groups_(placedGroups(lists.groups)),
        index_(indexById(groups_)) {}

  std::vector<SidebarRow> run() {
    for (const auto& vault : lists_.vaults) vaultSection(vault);
    // Moving the rows out leaves this object without a result, so run is not meant to be called
    // twice.
    return std::move(rows_);
  }

 private:
  bool contentShown(const std::set<std::string>& collapsed, const std::string& id) const {
    // A search overrides the collapse state without changing it. The rows still carry the stored
    // state in `collapsed`, so a chevron can show a branch as closed while its content is listed.
    return !search_.isEmpty() || !collapsed.count(id);
  }

  void vaultSection(const VaultItem& vault) {
    SidebarRow row;
    row.kind = RowKind::vault;
    row.id = vault.id;
    row.vaultId = vault.id;
    row.title = vault.name;
    row.tooltip = vault.name;
    row.color = vault.color;
    row.collapsed = collapse_.vaults.count(vault.id) > 0;
    row.count = static_cast<std::int64_t>(shell::hostsInVault(lists_.hosts, vault.id).size());
    rows_.push_back(std::move(row));
    // The header is already in the list here, so a collapsed vault still shows its name and count.
    if (!contentShown(collapse_.vaults, vault.id)) return;
    for (const auto& group : orderedGroupsAtLevel(groups_, vault.id, std::nullopt))
      groupChildren(group, 0);
    hostsAtLevel(vault.id, std::nullopt, 0);
  }

  void groupChildren(const GroupItem& group, int depth) {
    SidebarRow row;
    row.kind = RowKind::group;
    row.id = group.id;
    row.vaultId = group.vaultId;
    row.level = depth;
    row.title = group.name;
    row.collapsed = collapse_.groups.count(group.id) > 0;
    row.count = hostCount(group);
    rows_.push_back(std::move(row));
    if (!contentShown(collapse_.groups, group.id)) return;
    // The recursion relies on groups_ being a forest: a loop in the parent links would never come
    // to an end.
    for (const auto& child : orderedGroupsAtLevel(groups_, group.vaultId, group.id)) {
      groupChildren(child, depth + 1);
    }
    hostsAtLevel(group.vaultId, group.id, depth + 1);
  }

  std::int64_t hostCount(const GroupItem& group) const {
    std::set<std::string> ids{group.id};
    for (const auto& g : descendantGroups(groups_, group.id)) ids.insert(g.id);
    const auto inside = shell::hostsInGroupSet(lists_.hosts, ids);
    // A host of another vault may name one of these groups. It is listed at the root of its own
    // vault, so the vault filter keeps it out of this count.
    return static_cast<std::int64_t>(shell::hostsInVault(inside, group.vaultId).size());
  }

  void hostsAtLevel(const std::string& vaultId, const std::optional<std::string>& groupId,
                    int level) {
    for (const auto& host : lists_.hosts) {
      if (host.vaultId != vaultId) continue;
      if (!search_.isEmpty() && !hostMatchesSearch(host, search_)) continue;
      // Both sides are empty for a host at the vault root, which makes them equal. A host whose
      // group cannot be used also yields empty and so turns up there instead of vanishing.
      if (shownGroupOf(host, index_) != groupId) continue;
      SidebarRow row;
      row.kind = RowKind::host;
      row.id = host.id;
      row.vaultId = host.vaultId;
      row.level = level;
      row.title = host.label;
      row.connType = host.connType;
      row.warning = hostWarning(host, lists_);
      row.tooltip = hostTooltip(host);
      rows_.push_back(std::move(row));
    }
  }

  const SidebarLists& lists_;
  const QString& search_;
  const CollapseState& collapse_;
  // Must be declared before index_, which is built from it and points into it. Copying a Flattener
  // would leave the copy's index pointing at the first one's groups.
  std::vector<GroupItem> groups_;
  GroupIndex index_;
  std::vector<SidebarRow> rows_;
};

}  // namespace

std::string rowId(RowKind kind, const std::string& id) {
  switch (kind) {
    case RowKind::vault:
      return "vault:" + id;
    case RowKind::group:
      return "group:" + id;
    case RowKind::host:
      break;
  }
  return "host:" + id;
}

std::vector<GroupItem> placedGroups(const std::vector<GroupItem>& groups) {
  std::vector<GroupItem> placed = groups;
  const GroupIndex index = indexById(groups);
  for (auto& g : placed) {
    if (!g.parentId) continue;
    const auto parent = index.find(*g.parentId);
    // The index looks at the stored list, not at `placed`, so links already cleared in this pass
    // do not affect the later checks.
    if (parent == index.end() || parent->second->vaultId != g.vaultId || *g.parentId == g.id) {
      g.parentId.reset();
    }
  }
  // What is left unrooted hangs in loops: open each loop at its first member.
  for (auto rooted = rootedGroups(placed); rooted.size() < placed.size();
       rooted = rootedGroups(placed)) {
    // One link is cleared per round and the rooted set is worked out again, since a single cut can
    // free many groups. With a under b, b under a and c under a, listed in that order, clearing
    // a's parent roots all three.
    for (auto& g : placed) {
      if (!rooted.count(g.id)) {
        g.parentId.reset();
        break;
      }
    }
  }
  return placed;
}

std::vector<GroupItem> orderedGroupsAtLevel(const std::vector<GroupItem>& groups,
                                            const std::string& vaultId,
                                            const std::optional<std::string>& parentId) {
  std::vector<GroupItem> level = shell::groupsAtLevel(groups, vaultId, parentId);
  shell::sortHostGroupsInPlace(level);
  return level;
}

namespace {

void appendDescendants(const std::vector<GroupItem>& groups, const std::string& parentId,
                       std::set<std::string>& visited, std::vector<GroupItem>& out) {
  for (const auto& g : shell::childGroupsOf(groups, parentId)) {
    if (!visited.insert(g.id).second) continue;
    appendDescendants(groups, g.id, visited, out);
    out.push_back(g);
  }
}

}  // namespace

std::vector<GroupItem> descendantGroups(const std::vector<GroupItem>& groups,
                                        const std::string& groupId) {
  // Starting with the group itself marked as visited keeps it out of its own descendants when a
  // loop leads back to it.
  std::set<std::string> visited{groupId};
  std::vector<GroupItem> out;
  appendDescendants(groups, groupId, visited, out);
  return out;
}

bool hostMatchesSearch(const HostItem& host, const QString& search) {
  // Both sides are lowered by the same locale, so the case rules of the user's language apply to
  // each. An empty search is contained in any text and matches every host.
  const QLocale locale;
  const QString needle = locale.toLower(search);
  return locale.toLower(QString::fromStdString(host.label)).contains(needle) ||
         locale.toLower(QString::fromStdString(host.address)).contains(needle);
}

std::vector<SidebarRow> flattenSidebar(const SidebarLists& lists, const QString& search,
                                       const CollapseState& collapse) {
  return Flattener(lists, search, collapse).run();
}

}  // namespace corvanthel::sidebar
