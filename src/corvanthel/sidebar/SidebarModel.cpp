/*
 * Turns the owner's lists, the search text and the collapse state into flat rows and serves them
 * to a view. A change to one of these inputs ends in rebuild, which replaces all rows at once, so
 * row numbers and row pointers hold only until then. The open rename field and the drag outline
 * are therefore remembered by prefixed row id and looked up afresh. Opening and renaming leave as
 * signals; a title changes only when the owner hands in new lists.
 */
#include "corvanthel/sidebar/SidebarModel.h"

#include <QMimeData>

#include "corvanthel/sidebar/CollapseMemory.h"
#include "corvanthel/sidebar/SidebarDrag.h"
#include "corvanthel/widgets/PlainToolTip.h"

namespace corvanthel::sidebar {

namespace {

// erase returns how many ids it removed: 1 means the id was present and is now gone, 0 means it
// was absent and has to go in.
void flip(std::set<std::string>& ids, const std::string& id) {
  if (!ids.erase(id)) ids.insert(id);
}

}  // namespace

SidebarModel::SidebarModel(platform::Preferences* prefs, QObject* parent)
    : QAbstractListModel(parent), prefs_(prefs) {
  // Lets the type travel inside a QVariant, as a queued connection needs.
  qRegisterMetaType<corvanthel::sidebar::HostOpening>();
  if (prefs_) collapse_ = loadCollapseState(*prefs_);
}

void SidebarModel::setLists(SidebarLists lists) {
  lists_ = std::move(lists);
  rebuild();
}

void SidebarModel::setSearch(const QString& search) {
  // A reset costs a view its selection and open editor, so an unchanged text must not cause one.
  if (search == search_) return;
  search_ = search;
  rebuild();
}

void SidebarModel::toggleVaultCollapsed(const std::string& vaultId) {
  flip(collapse_.vaults, vaultId);
  // The whole set is written, not just the id that flipped.
  if (prefs_) saveCollapsedVaults(*prefs_, collapse_.vaults);
  rebuild();
}

void SidebarModel::toggleGroupCollapsed(const std::string& groupId) {
  flip(collapse_.groups, groupId);
  if (prefs_) saveCollapsedGroups(*prefs_, collapse_.groups);
  rebuild();
}

const SidebarRow* SidebarModel::rowAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return nullptr;
  // Points into rows_, so the next rebuild invalidates it.
  return &rows_[static_cast<std::size_t>(row)];
}

int SidebarModel::rowOf(const std::string& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    // The comparison includes the kind prefix, so a group and a host with the same bare id are
    // still told apart.
    if (rowId(rows_[i].kind, rows_[i].id) == id) return static_cast<int>(i);
  }
  return -1;
}

void SidebarModel::click(int row) {
  const SidebarRow* r = rowAt(row);
  if (!r) return;
  // A toggle rebuilds the rows: nothing of the old row is read after it.
  const std::string id = r->id;
  const RowKind kind = r->kind;
  if (kind == RowKind::vault) toggleVaultCollapsed(id);
  if (kind == RowKind::group) toggleGroupCollapsed(id);
}

void SidebarModel::activate(int row) {
  const SidebarRow* r = rowAt(row);
  // The id is copied because a slot of hostActivated may reload the lists, which would destroy the
  // row it came from.
  if (r && r->kind == RowKind::host) activateHost(std::string(r->id));
}

void SidebarModel::activateHost(const std::string& hostId) {
  const HostItem* host = findHost(lists_, hostId);
  if (!host) return;
  emit hostActivated(QString::fromStdString(hostId), openingFor(*host, hostWarning(*host, lists_)));
}

void SidebarModel::openHost(const std::string& hostId, HostOpening opening) {
  // The caller's opening is passed on as it is; unlike activateHost, no warning is looked up here.
  if (findHost(lists_, hostId)) emit hostActivated(QString::fromStdString(hostId), opening);
}

void SidebarModel::setEditing(std::optional<std::string> rowId, const QString& text) {
  // Both the row that loses the field and the row that gains it are announced, so the old id is
  // kept until after the swap. The text is set before any signal, since a field opened in response
  // reads it through EditRole.
  const auto previous = std::exchange(editingRowId_, std::move(rowId));
  editText_ = text;
  emitRowChanged(previous);
  emitRowChanged(editingRowId_);
  if (editingRowId_) {
    const int row = rowOf(*editingRowId_);
    // A row not in the tree yet, such as that of a group just created, gets its signal from a
    // later rebuild instead.
    if (row >= 0) emit editingRowShown(row);
  }
}

void SidebarModel::setDropHoverId(std::optional<std::string> id) {
  // A drag reports many moves over the same row; only a change of row needs repainting.
  if (id == dropHoverId_) return;
  const auto previous = std::exchange(dropHoverId_, std::move(id));
  emitRowChanged(previous);
  emitRowChanged(dropHoverId_);
}

void SidebarModel::emitRowChanged(const std::optional<std::string>& id) {
  if (!id) return;
  const int row = rowOf(*id);
  if (row >= 0) emit dataChanged(index(row), index(row), {dropHoverRole});
}

void SidebarModel::rebuild() {
  beginResetModel();
  rows_ = flattenSidebar(lists_, search_, collapse_);
  endResetModel();
  // The reset closes a view's editor and may move the row, so the field is announced again, after
  // endResetModel, when the new row number is valid.
  if (editingRowId_) {
    const int row = rowOf(*editingRowId_);
    if (row >= 0) emit editingRowShown(row);
  }
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  // A flat list has no children under a valid index.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  const SidebarRow* r = rowAt(index.row());
  if (!r || index.column() != 0) return {};
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(r->title);
    case Qt::EditRole:
      // The text of the one open field, whichever row asks, and not the row's title.
      return editText_;
    case Qt::ToolTipRole:
      // Names are shown as written, never read as markup.
      return r->tooltip.empty() ? QVariant()
                                : widgets::plainToolTip(QString::fromStdString(r->tooltip));
    case kindRole:
      return static_cast<int>(r->kind);
    case rowIdRole:
      return QString::fromStdString(rowId(r->kind, r->id));
    case levelRole:
      return r->level;
    case countRole:
      return static_cast<qlonglong>(r->count);
    case collapsedRole:
      return r->collapsed;
    case vaultColorRole:
      return QString::fromUtf8(text(r->color).data(), static_cast<int>(text(r->color).size()));
    case connTypeRole:
      return QString::fromUtf8(text(r->connType).data(),
                               static_cast<int>(text(r->connType).size()));
    case warningRole:
      return r->warning ? QString::fromStdString(*r->warning) : QString();
    case dropHoverRole:
      return dropHoverId_ && *dropHoverId_ == rowId(r->kind, r->id);
    default:
      return {};
  }
}

bool SidebarModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  const SidebarRow* r = rowAt(index.row());
  if (!r || role != Qt::EditRole) return false;
  const std::string id = rowId(r->kind, r->id);
  // With no field open the optional is empty and equals no id, so the commit is refused. An
  // accepted commit leaves the row untouched and only asks for the rename.
  if (editingRowId_ != id) return false;
  emit renameSubmitted(QString::fromStdString(id), value.toString());
  return true;
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
  const SidebarRow* r = rowAt(index.row());
  if (!r) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
  // Vault headers accept drops but cannot be dragged themselves.
  if (r->kind != RowKind::vault) flags |= Qt::ItemIsDragEnabled;
  // Without this flag the view opens no editor, so a field can appear only on the row chosen
  // through setEditing.
  if (editingRowId_ == rowId(r->kind, r->id)) flags |= Qt::ItemIsEditable;
  return flags;
}

QStringList SidebarModel::mimeTypes() const { return {kSidebarItemMimeType}; }

// The first host or group among the indexes is the one dragged; others are ignored. Null, when
// there is none, keeps the view from starting a drag.
QMimeData* SidebarModel::mimeData(const QModelIndexList& indexes) const {
  for (const QModelIndex& index : indexes) {
    const SidebarRow* r = rowAt(index.row());
    if (r && r->kind == RowKind::host) return makeDragMimeData({DragItem::Kind::host, r->id});
    if (r && r->kind == RowKind::group) return makeDragMimeData({DragItem::Kind::group, r->id});
  }
  return nullptr;
}

}  // namespace corvanthel::sidebar
