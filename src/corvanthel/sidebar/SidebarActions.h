#pragma once
// What the sidebar's menus, drops and rename fields do: sheet requests for the owner,
// moves, renames, new groups, duplicates and the delete confirmations, whose writes go
// to SidebarOperations. Keeps the rename and pending-delete state; no widget.

#include <QObject>
#include <QString>
#include <optional>
#include <string>

#include "corvanthel/sidebar/MoveDestinations.h"
#include "corvanthel/sidebar/SidebarDrag.h"
#include "corvanthel/sidebar/SidebarMenus.h"
#include "corvanthel/sidebar/SidebarTree.h"

namespace corvanthel::sidebar {

class SidebarModel;
class SidebarOperations;

class SidebarActions : public QObject {
  Q_OBJECT

 public:
  struct PendingDelete {
    RowKind kind;
    std::string id;
    QString title;
    QString message;
  };

  SidebarActions(SidebarModel& model, SidebarOperations& operations, QObject* parent = nullptr);

  // The menu of the row ("vault:…", "group:…", "host:…"); empty for an unknown row.
  std::vector<MenuItem> menuFor(const std::string& rowId) const;
  // The "Move to Group" entries of a group or host row.
  std::vector<MoveDestination> moveDestinationsFor(const std::string& rowId) const;
  void perform(MenuAction action, const std::string& rowId);
  void moveTo(const std::string& rowId, const MoveDestination& destination);

  // A drop of `item` on the row: into a vault root or group, or beside a host. Nothing
  // is checked here; the vault refuses a group moved into its own subtree.
  void drop(const DragItem& item, const std::string& targetRowId);

  void beginHostRename(const std::string& hostId);
  void beginGroupRename(const std::string& groupId);
  // Saves the trimmed text when it is not empty and differs from the stored name.
  void commitRename(const QString& typed);
  void cancelRename();

  const std::optional<PendingDelete>& pendingDelete() const { return pendingDelete_; }
  void confirmDelete();
  void cancelDelete();

 signals:
  void editVaultRequested(const QString& vaultId);
  // groupId empty: the vault root.
  void newHostRequested(const QString& vaultId, const QString& groupId);
  void editHostRequested(const QString& hostId);
  // pendingDelete() has been set: show its confirmation.
  void deleteConfirmationRequested();

 private:
  void performOnVault(MenuAction action, const VaultItem& vault);
  void performOnGroup(MenuAction action, const GroupItem& group);
  void performOnHost(MenuAction action, const HostItem& host);
  void newGroup(const std::string& vaultId, const std::optional<std::string>& parentId);
  void askToDelete(RowKind kind, const std::string& id, QString title, QString message);

  SidebarModel& model_;
  SidebarOperations& operations_;
  std::optional<PendingDelete> pendingDelete_;
};

}  // namespace corvanthel::sidebar
