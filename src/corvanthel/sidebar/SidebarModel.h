#pragma once
// The sidebar tree as a flat list model of its visible rows (vault headers, groups,
// hosts), rebuilt from the lists its owner hands in, the search text and the collapse
// state. Collapse state is kept by id, so it survives every reload, and is written to
// the preferences on each toggle. Activation decides what a host opens and says so in
// a signal; the model opens nothing itself. User-interface thread only.

#include <QAbstractListModel>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel/sidebar/HostWarning.h"
#include "corvanthel/sidebar/SidebarTree.h"

namespace corvanthel::platform {
class Preferences;
}

namespace corvanthel::sidebar {

class SidebarModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    kindRole = Qt::UserRole + 1,  // RowKind as int
    rowIdRole,                    // "vault:…", "group:…", "host:…"
    levelRole,
    countRole,
    collapsedRole,
    vaultColorRole,  // the colour tag's stored text
    connTypeRole,    // the kind's stored text
    warningRole,     // QString, empty without a warning
    dropHoverRole,   // bool: the row under a drag
  };

  // Without preferences the collapse state starts empty and is not stored.
  explicit SidebarModel(platform::Preferences* prefs = nullptr, QObject* parent = nullptr);

  // The owner's lists after every (re)load; collapse state and search stay.
  void setLists(SidebarLists lists);
  const SidebarLists& lists() const { return lists_; }

  void setSearch(const QString& search);
  const QString& search() const { return search_; }

  const CollapseState& collapse() const { return collapse_; }
  void toggleVaultCollapsed(const std::string& vaultId);
  void toggleGroupCollapsed(const std::string& groupId);

  const std::vector<SidebarRow>& rows() const { return rows_; }
  const SidebarRow* rowAt(int row) const;
  // The row showing "vault:…" / "group:…" / "host:…", or -1.
  int rowOf(const std::string& rowId) const;

  // A single click: vault and group rows flip their collapse state; hosts do nothing.
  void click(int row);
  // A double click: a host row is activated; other rows do nothing.
  void activate(int row);
  // Emits hostActivated with what the host opens; an unknown id does nothing.
  void activateHost(const std::string& hostId);

  // The row id under a drag, drawn with an outline; nothing when no drag hovers.
  void setDropHoverId(std::optional<std::string> rowId);
  const std::optional<std::string>& dropHoverId() const { return dropHoverId_; }

  // Announces that a host is to be opened this way (the open items of its menu).
  void openHost(const std::string& hostId, HostOpening opening);

  // Inline rename: the row whose name field is open (none: no field) and the text the
  // field starts with. The field opens as soon as the row is in the tree.
  void setEditing(std::optional<std::string> rowId, const QString& text = {});
  const std::optional<std::string>& editingRowId() const { return editingRowId_; }
  const QString& editText() const { return editText_; }
  // What the open field holds now; a reload that reopens the field gives it this text.
  void setEditText(const QString& text) { editText_ = text; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The rename field's text, as committed by the field.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Host and group rows are dragged under the private sidebar type only.
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

 signals:
  void hostActivated(const QString& hostId, corvanthel::sidebar::HostOpening opening);
  // The row being renamed is shown at `row`: its field should open.
  void editingRowShown(int row);
  void renameSubmitted(const QString& rowId, const QString& text);

 private:
  void rebuild();
  void emitRowChanged(const std::optional<std::string>& rowId);

  platform::Preferences* prefs_;
  SidebarLists lists_;
  QString search_;
  CollapseState collapse_;
  std::optional<std::string> dropHoverId_;
  std::optional<std::string> editingRowId_;
  QString editText_;
  std::vector<SidebarRow> rows_;
};

}  // namespace corvanthel::sidebar

Q_DECLARE_METATYPE(corvanthel::sidebar::HostOpening)
