/*
 * Turns a row id and a chosen action into writes, model changes or signals. The row id is split
 * into a kind and a record id, and the record is looked up in the model's current lists, so an
 * action on a vanished row does nothing. Deleting takes two steps: askToDelete stores the request
 * and signals, then confirmDelete takes it out and starts the write. Renaming also takes two: the
 * model is told which row is being edited, then commitRename ends the editing and saves.
 */
#include "corvanthel/sidebar/SidebarActions.h"

#include <QPointer>
#include <algorithm>

#include "corvanthel/shell/RecordQueries.h"
#include "corvanthel/sidebar/HostWarning.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarOperations.h"
#include "corvanthel/sidebar/SidebarTexts.h"
#include "base/Uuid.h"

namespace corvanthel::sidebar {

namespace {

struct RowRef {
  RowKind kind;
  std::string id;
};

// Keeps what follows the prefix: "group:ab" gives the group kind and the id "ab". An unknown
// prefix gives nothing, which callers treat as no row.
std::optional<RowRef> parseRowId(const std::string& rowId) {
  const std::pair<const char*, RowKind> prefixes[] = {
      {"vault:", RowKind::vault}, {"group:", RowKind::group}, {"host:", RowKind::host}};
  for (const auto& [prefix, kind] : prefixes) {
    const std::string_view p(prefix);
    if (rowId.starts_with(p)) return RowRef{kind, rowId.substr(p.size())};
  }
  return std::nullopt;
}

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SidebarActions::SidebarActions(SidebarModel& model, SidebarOperations& operations, QObject* parent)
    : QObject(parent), model_(model), operations_(operations) {
  // The submitted row id is ignored, because commitRename asks the model which row is being
  // edited.
  connect(&model_, &SidebarModel::renameSubmitted, this,
          [this](const QString&, const QString& text) { commitRename(text); });
}

std::vector<MenuItem> SidebarActions::menuFor(const std::string& rowId) const {
  const auto ref = parseRowId(rowId);
  if (!ref) return {};
  const SidebarLists& lists = model_.lists();
  switch (ref->kind) {
    case RowKind::vault:
      // A row can outlive its record for a moment, so an id missing from the lists gets an empty
      // menu.
      if (!findVault(lists, ref->id)) return {};
      return vaultMenu(model_.collapse().vaults.count(ref->id) > 0);
    case RowKind::group:
      if (!findGroup(lists, ref->id)) return {};
      return groupMenu();
    case RowKind::host:
      break;
  }
  const HostItem* host = findHost(lists, ref->id);
  if (!host) return {};
  return hostMenu(*host, hostWarning(*host, lists));
}

std::vector<MoveDestination> SidebarActions::moveDestinationsFor(const std::string& rowId) const {
  const auto ref = parseRowId(rowId);
  // Vaults have no place to move to.
  if (!ref || ref->kind == RowKind::vault) return {};
  if (ref->kind == RowKind::group) return groupMoveDestinations(model_.lists(), ref->id);
  return moveDestinations(model_.lists());
}

void SidebarActions::perform(MenuAction action, const std::string& rowId) {
  const auto ref = parseRowId(rowId);
  if (!ref) return;
  const SidebarLists& lists = model_.lists();
  if (ref->kind == RowKind::vault) {
    // The record is copied, so the handler keeps valid data even if the model's lists are replaced
    // while it runs. The group and host branches do the same.
    if (const VaultItem* vault = findVault(lists, ref->id))
      performOnVault(action, VaultItem(*vault));
  } else if (ref->kind == RowKind::group) {
    if (const GroupItem* group = findGroup(lists, ref->id))
      performOnGroup(action, GroupItem(*group));
  } else if (const HostItem* host = findHost(lists, ref->id)) {
    performOnHost(action, HostItem(*host));
  }
}

void SidebarActions::performOnVault(MenuAction action, const VaultItem& vault) {
  const SidebarLists& lists = model_.lists();
  switch (action) {
    case MenuAction::toggleVault:
      model_.toggleVaultCollapsed(vault.id);
      break;
    case MenuAction::editVault:
      emit editVaultRequested(qs(vault.id));
      break;
    case MenuAction::addHost:
      emit newHostRequested(qs(vault.id), {});
      break;
    case MenuAction::newGroup:
      newGroup(vault.id, std::nullopt);
      break;
    case MenuAction::deleteVault: {
      // These counts serve the message only. The hosts to delete are gathered again on
      // confirmation.
      const auto hosts = shell::hostsInVault(lists.hosts, vault.id).size();
      const auto groups = shell::groupsInVault(lists.groups, vault.id).size();
      askToDelete(RowKind::vault, vault.id, kDeleteVaultTitle,
                  vaultDeleteMessage(vault.name, hosts, groups));
      break;
    }
    default:
      break;
  }
}

void SidebarActions::performOnGroup(MenuAction action, const GroupItem& group) {
  switch (action) {
    case MenuAction::addHost:
      emit newHostRequested(qs(group.vaultId), qs(group.id));
      break;
    case MenuAction::newGroup:
      // The new group becomes a child of this one and stays in its vault.
      newGroup(group.vaultId, group.id);
      break;
    case MenuAction::renameGroup:
      beginGroupRename(group.id);
      break;
    case MenuAction::deleteGroup:
      askToDelete(RowKind::group, group.id, kDeleteGroupTitle, groupDeleteMessage(group.name));
      break;
    default:
      break;
  }
}

void SidebarActions::performOnHost(MenuAction action, const HostItem& host) {
  const auto warning = hostWarning(host, model_.lists());
  switch (action) {
    case MenuAction::openTerminal:
      // A host with a warning goes to the editor whichever way it is opened.
      model_.openHost(host.id, warning ? HostOpening::editor : HostOpening::terminal);
      break;
    case MenuAction::openFiles:
      model_.openHost(host.id, HostOpening::fileTab);
      break;
    case MenuAction::renameHost:
      beginHostRename(host.id);
      break;
    case MenuAction::duplicateHost:
      // The callback may run after this object is gone, so it holds a QPointer and checks it. When
      // the copy exists, its row opens for renaming with the copy's label filled in.
      operations_.duplicateHost(host.id, [self = QPointer(this)](edits::DuplicatedHost copy) {
        if (self) self->model_.setEditing(rowId(RowKind::host, copy.id), qs(copy.label));
      });
      break;
    case MenuAction::editHost:
      emit editHostRequested(qs(host.id));
      break;
    case MenuAction::deleteHost:
      askToDelete(RowKind::host, host.id, kDeleteHostTitle, hostDeleteMessage(host.label));
      break;
    default:
      break;
  }
}

void SidebarActions::moveTo(const std::string& rowId, const MoveDestination& destination) {
  const auto ref = parseRowId(rowId);
  if (!ref || ref->kind == RowKind::vault) return;
  const Placement to{destination.vaultId, destination.groupId};
  if (ref->kind == RowKind::group) {
    // A group with a destination that has no group id goes to the top level of the vault.
    operations_.moveGroup(ref->id, to);
  } else {
    operations_.moveHost(ref->id, to);
  }
}

void SidebarActions::drop(const DragItem& item, const std::string& targetRowId) {
  const auto ref = parseRowId(targetRowId);
  if (!ref) return;
  const SidebarLists& lists = model_.lists();
  // Stays empty when the target row's record is gone, and then the drop is ignored.
  std::optional<Placement> to;
  if (ref->kind == RowKind::vault) {
    if (const VaultItem* v = findVault(lists, ref->id)) to = placeOnVault(*v);
  } else if (ref->kind == RowKind::group) {
    if (const GroupItem* g = findGroup(lists, ref->id)) to = placeOnGroup(*g);
  } else if (const HostItem* h = findHost(lists, ref->id)) {
    to = placeOnHost(*h);
  }
  if (!to) return;
  if (item.kind == DragItem::Kind::group) {
    operations_.moveGroup(item.id, *to);
  } else {
    operations_.moveHost(item.id, *to);
  }
}

void SidebarActions::newGroup(const std::string& vaultId,
                              const std::optional<std::string>& parentId) {
  // The id is made here, before the write, so that the callback knows which row to open for
  // renaming.
  const std::string id = base::newUuidText();
  operations_.createGroup(id, vaultId, parentId, [self = QPointer(this), id] {
    if (self)
      self->model_.setEditing(rowId(RowKind::group, id), QString::fromUtf8(edits::kNewGroupName));
  });
}

void SidebarActions::beginHostRename(const std::string& hostId) {
  // The field starts with the stored name. If the host is gone, no editing begins.
  if (const HostItem* host = findHost(model_.lists(), hostId)) {
    model_.setEditing(rowId(RowKind::host, hostId), qs(host->label));
  }
}

void SidebarActions::beginGroupRename(const std::string& groupId) {
  if (const GroupItem* group = findGroup(model_.lists(), groupId)) {
    model_.setEditing(rowId(RowKind::group, groupId), qs(group->name));
  }
}

void SidebarActions::commitRename(const QString& typed) {
  // Copied before the clearing below, which would lose track of the row being renamed.
  const auto editing = model_.editingRowId();
  // Cleared first, so that the focus change that follows commits nothing twice.
  model_.setEditing(std::nullopt);
  const auto ref = editing ? parseRowId(*editing) : std::nullopt;
  if (!ref) return;
  const std::string name = trimmedName(typed).toStdString();
  // Text that is empty after trimming keeps the old name, and the field still closes.
  if (name.empty()) return;
  if (ref->kind == RowKind::host) {
    const HostItem* host = findHost(model_.lists(), ref->id);
    // The host may have gone while the field was open. An unchanged name causes no write, so the
    // record's update time stays as it was.
    if (host && host->label != name) operations_.renameHost(ref->id, name);
  } else if (ref->kind == RowKind::group) {
    const GroupItem* group = findGroup(model_.lists(), ref->id);
    if (group && group->name != name) operations_.renameGroup(ref->id, name);
  }
}

void SidebarActions::cancelRename() { model_.setEditing(std::nullopt); }

void SidebarActions::askToDelete(RowKind kind, const std::string& id, QString title,
                                 QString message) {
  // Set before the signal, because its receiver reads pendingDelete(). A second request replaces
  // one that is still waiting.
  pendingDelete_ = PendingDelete{kind, id, std::move(title), std::move(message)};
  emit deleteConfirmationRequested();
}

void SidebarActions::cancelDelete() { pendingDelete_.reset(); }

void SidebarActions::confirmDelete() {
  if (!pendingDelete_) return;
  // Taken out before any write starts, so a second confirmation finds nothing and returns.
  const PendingDelete pending = *std::exchange(pendingDelete_, std::nullopt);
  const SidebarLists& lists = model_.lists();
  switch (pending.kind) {
    case RowKind::host:
      operations_.deleteHost(pending.id);
      break;
    case RowKind::vault: {
      // The host ids are collected from the lists before the vault is deleted, while its hosts can
      // still be found there.
      operations_.deleteVault(pending.id,
                              shell::hostIDs(shell::hostsInVault(lists.hosts, pending.id)));
      break;
    }
    case RowKind::group: {
      std::vector<std::string> ids;
      // Subgroups are gathered now rather than when the question was asked, so those added or
      // moved in the meantime are counted correctly.
      for (const auto& g : descendantGroups(lists.groups, pending.id)) ids.push_back(g.id);
      operations_.deleteGroup(pending.id, std::move(ids));
      break;
    }
  }
}

}  // namespace corvanthel::sidebar
