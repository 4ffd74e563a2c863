/*
 * The pane's visible entries appear here as list rows, after a ".." row when the pane has one.
 * Entries are read from the pane on every call rather than copied; the model keeps only whether
 * the parent row is shown and which paths last had the cursor and the rename field. Signals from
 * the pane become a full reset when the rows change, or a dataChanged limited to certain roles
 * when only marks or sizes do.
 */
#include "corvanthel/file-pane/PaneListModel.h"

#include <QDateTime>

#include "corvanthel/file-pane/EntryText.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_pane {

// The kept values are read at construction, so the first change signal already knows which old row
// to announce.
PaneListModel::PaneListModel(PaneModel& pane, QObject* parent)
    : QAbstractListModel(parent),
      pane_(pane),
      hasParentRow_(pane.hasParentRow()),
      cursor_(pane.cursorPath()),
      renaming_(pane.renamingPath()) {
  connect(&pane_, &PaneModel::visibleEntriesChanged, this, &PaneListModel::resetRows);
  // A new path resets the rows only if the parent row comes or goes; changes to the entries have
  // their own signal.
  connect(&pane_, &PaneModel::pathChanged, this, [this] {
    if (pane_.hasParentRow() != hasParentRow_) resetRows();
  });
  connect(&pane_, &PaneModel::selectionChanged, this, [this] { announceMarks(); });
  connect(&pane_, &PaneModel::folderSizesChanged, this, [this] {
    if (rowCount() > 0) {
      // The signal doesn't say which folder changed, so the notice covers every row, limited to
      // the two size roles.
      emit dataChanged(index(0), index(rowCount() - 1), {FolderSizeRole, FolderBytesRole});
    }
  });
  connect(&pane_, &PaneModel::cursorPathChanged, this, [this] {
    // The old row is announced before cursor_ is overwritten, then the new one. Without the first
    // notice, the row left behind would keep its cursor mark on screen.
    announceRows(cursor_, {IsCursorRole});
    cursor_ = pane_.cursorPath();
    announceRows(cursor_, {IsCursorRole});
  });
  connect(&pane_, &PaneModel::renamingPathChanged, this, [this] {
    announceRows(renaming_, {IsRenamingRole});
    renaming_ = pane_.renamingPath();
    announceRows(renaming_, {IsRenamingRole});
  });
}

void PaneListModel::resetRows() {
  beginResetModel();
  // Changed between begin and end because it shifts every row number and the row count.
  hasParentRow_ = pane_.hasParentRow();
  endResetModel();
}

void PaneListModel::announceMarks() {
  // One notice over every row: views repaint only the rows they show.
  if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1), {IsSelectedRole});
}

void PaneListModel::announceRows(const std::optional<std::string>& path, const QList<int>& roles) {
  if (!path) return;
  // A path that is no longer visible has no row and needs no notice.
  if (auto row = rowOfPath(*path)) emit dataChanged(index(*row), index(*row), roles);
}

int PaneListModel::rowCount(const QModelIndex& parent) const {
  // A flat list: rows have no children, so only the invisible root has a count.
  if (parent.isValid()) return 0;
  return parentRowCount() + static_cast<int>(pane_.visibleEntries().size());
}

// With a parent row shown, row 3 is entry 2. The parent row and rows out of range give null. The
// pointer leads into the pane's own list, so it must not be kept past a change of the entries.
const file_transfer::FileEntry* PaneListModel::entryAt(int row) const {
  const int index = row - parentRowCount();
  if (index < 0 || index >= static_cast<int>(pane_.visibleEntries().size())) return nullptr;
  return &pane_.visibleEntries()[static_cast<std::size_t>(index)];
}

std::optional<std::string> PaneListModel::pathAt(int row) const {
  if (row == 0 && hasParentRow_) return PaneModel::kParentRow;
  if (const auto* entry = entryAt(row)) return entry->path;
  return std::nullopt;
}

std::optional<int> PaneListModel::rowOfPath(const std::string& path) const {
  if (path == PaneModel::kParentRow) {
    // The parent row can be looked up only while it is shown, and then it is row 0.
    return hasParentRow_ ? std::optional<int>(0) : std::nullopt;
  }
  if (auto index = pane_.visibleIndexOf(path)) return static_cast<int>(*index) + parentRowCount();
  return std::nullopt;
}

Qt::ItemFlags PaneListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  // Rows are not selectable in Qt's sense: the pane holds the selection, and views read it through
  // IsSelectedRole.
  return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QVariant PaneListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const bool parentRow = hasParentRow_ && index.row() == 0;
  if (parentRow) {
    switch (role) {
      case Qt::DisplayRole:
      case NameRole:
        return QStringLiteral("..");
      case PathRole:
        return QByteArray::fromStdString(PaneModel::kParentRow);
      case IsParentRole:
      case IsDirectoryRole:
        return true;
      case IsCursorRole:
        return pane_.cursorPath() == PaneModel::kParentRow;
      case EntryIndexRole:
        return -1;
      case FolderSizeRole:
        return -1;
      case IsSymlinkRole:
      case IsSelectedRole:
      case IsRenamingRole:
      case IsSafeNameRole:
        return false;
      // Size, date, extension and folder bytes have no value on the parent row and come back as an
      // empty QVariant.
      default:
        return {};
    }
  }
  // The range test and the parent row's return above leave only rows that have an entry, so the
  // pointer can't be null here.
  const file_transfer::FileEntry& entry = *entryAt(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return displayName(entry.name);
    case PathRole:
      // Handed over as bytes, so a name that isn't valid UTF-8 still leads back to the same entry.
      return QByteArray::fromStdString(entry.path);
    case IsParentRole:
      return false;
    case IsDirectoryRole:
      return entry.isDirectory;
    case IsSymlinkRole:
      return entry.isSymlink;
    case SizeRole:
      return QVariant::fromValue<qulonglong>(entry.size);
    case ModifiedRole:
      // The raw count is taken as seconds, so the entry's clock has to count in seconds. An entry
      // without a time gives a null QDateTime.
      return entry.modified ? QDateTime::fromSecsSinceEpoch(
                                  entry.modified->time_since_epoch().count(), Qt::UTC)
                            : QDateTime();
    case ExtRole:
      return extensionText(entry);
    case FolderSizeRole: {
      const auto state = pane_.folderSize(entry.path);
      // -1 means no size was asked for or it was forgotten, 0 that it is being calculated, 1 that
      // it is known.
      return !state ? -1 : state->isKnown() ? 1 : 0;
    }
    case FolderBytesRole: {
      const auto state = pane_.folderSize(entry.path);
      // A folder with no state reads 0, just like an empty one; FolderSizeRole tells them apart.
      return QVariant::fromValue<qulonglong>(state ? state->bytes() : 0);
    }
    case IsSelectedRole:
      return pane_.isSelected(entry.path);
    case IsCursorRole:
      // An empty cursor path equals no entry's path, so without a cursor every row answers false.
      return pane_.cursorPath() == entry.path;
    case IsRenamingRole:
      return pane_.renamingPath() == entry.path;
    case EntryIndexRole:
      return index.row() - parentRowCount();
    case IsSafeNameRole:
      return file_transfer::isSafeListedName(entry.name);
    default:
      return {};
  }
}

// QML delegates reach the roles by these names, so a renamed one breaks every delegate that uses
// it.
QHash<int, QByteArray> PaneListModel::roleNames() const {
  return {{Qt::DisplayRole, "display"},
          {NameRole, "name"},
          {PathRole, "path"},
          {IsParentRole, "isParent"},
          {IsDirectoryRole, "isDirectory"},
          {IsSymlinkRole, "isSymlink"},
          {SizeRole, "size"},
          {ModifiedRole, "modified"},
          {ExtRole, "ext"},
          {FolderSizeRole, "folderSize"},
          {FolderBytesRole, "folderBytes"},
          {IsSelectedRole, "isSelected"},
          {IsCursorRole, "isCursor"},
          {IsRenamingRole, "isRenaming"},
          {EntryIndexRole, "entryIndex"},
          {IsSafeNameRole, "isSafeName"}};
}

}  // namespace corvanthel::file_pane
