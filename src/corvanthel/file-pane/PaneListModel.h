#pragma once
// The rows a pane's listing shows, for a list or tree view with a delegate: the parent
// row ".." first whenever the folder is not "/", then the pane's visible entries in
// order. One reset per new listing or order, never one per entry; selection, cursor,
// rename and folder-size changes only announce changed data.

#include <QAbstractListModel>
#include <optional>
#include <string>

#include "file-transfer/FileEntry.h"

namespace corvanthel::file_pane {

class PaneModel;

class PaneListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    // The entry's name as safe plain text (Qt::DisplayRole gives the same).
    NameRole = Qt::UserRole + 1,
    PathRole,         // QByteArray: the entry's path bytes; ".." on the parent row
    IsParentRole,     // bool
    IsDirectoryRole,  // bool
    IsSymlinkRole,    // bool
    SizeRole,         // qulonglong: the listed size
    ModifiedRole,     // QDateTime, invalid when the provider gave none
    ExtRole,          // QString: the extension the ext sort uses ("" for folders)
    FolderSizeRole,   // int: -1 nothing known, 0 calculating, 1 known
    FolderBytesRole,  // qulonglong: the known folder size
    IsSelectedRole,   // bool
    IsCursorRole,     // bool
    IsRenamingRole,   // bool
    EntryIndexRole,   // int: position in visibleEntries, -1 on the parent row
    // bool: the name may become part of a local path (no "/", no NUL, not "." or
    // ".."); a row without it is shown but cannot be copied to the local disk by name.
    IsSafeNameRole,
  };

  explicit PaneListModel(PaneModel& pane, QObject* parent = nullptr);

  PaneModel& pane() const { return pane_; }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QHash<int, QByteArray> roleNames() const override;

  // Nothing on the parent row or outside the rows.
  const file_transfer::FileEntry* entryAt(int row) const;
  // ".." on the parent row.
  std::optional<std::string> pathAt(int row) const;
  // The row of an entry path, or of ".." (the parent row).
  std::optional<int> rowOfPath(const std::string& path) const;
  int parentRowCount() const { return hasParentRow_ ? 1 : 0; }

 private:
  void resetRows();
  void announceMarks();
  void announceRows(const std::optional<std::string>& path, const QList<int>& roles);

  PaneModel& pane_;
  bool hasParentRow_ = false;
  std::optional<std::string> cursor_;
  std::optional<std::string> renaming_;
};

}  // namespace corvanthel::file_pane
