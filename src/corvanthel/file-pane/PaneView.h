#pragma once
// One pane of the file-manager tab as a person sees it: the toolbar; while the pane
// browses a provider, the path bar and the column header; the listing with its parent
// row, rows and empty-folder hint; a busy line while a listing loads and the text of a
// failed one. A thin widget over PaneModel: it changes navigation, selection, cursor and
// rename state only through the model, and asks its owner, by one signal per request,
// for everything else. It performs no file operation itself. The model outlives the view.

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel/file-pane/PaneAction.h"
#include "corvanthel/file-pane/PaneDrag.h"
#include "corvanthel/file-pane/PaneKeys.h"
#include "corvanthel/file-pane/PaneMenu.h"
#include "corvanthel/file-pane/RenameField.h"
#include "file-transfer/FileEntry.h"
#include "file-transfer/TransferJob.h"

class QLabel;
class QProgressBar;

namespace corvanthel::shell {
class ThemeManager;
}

namespace corvanthel::file_pane {

class ColumnHeader;
class EntryRowDelegate;
class PaneListModel;
class PaneListView;
class PaneModel;
class PaneToolbar;
class PathBar;

class PaneView : public QWidget {
  Q_OBJECT

 public:
  PaneView(PaneModel& model, corvanthel::shell::ThemeManager& theme, QWidget* parent = nullptr);
  ~PaneView() override;

  // The owner's inputs: the title ("Choose a folder" without a provider), whether this
  // is the tab's active pane, the tab's focus counter (a new value, while active, takes
  // the keyboard focus) and the direction a transfer from this pane would go.
  void setSideLabel(const QString& label);
  void setActive(bool active);
  void setFocusBump(int bump);
  void setTransferDirection(file_transfer::TransferDirection direction);
  bool isActive() const { return active_; }

  PaneModel& model() const { return model_; }
  PaneToolbar* toolbar() const { return toolbar_; }
  PathBar* pathBar() const { return pathBar_; }
  ColumnHeader* header() const { return header_; }
  PaneListView* listing() const { return listing_; }
  PaneListModel* rows() const { return rows_; }
  // The line under the rows holding the busy indicator.
  QWidget* busyLine() const { return busyLine_; }
  QLabel* errorLine() const { return error_; }
  // The open rename field, if any.
  RenameField* renameField() const { return renameField_; }
  const QString& renameText() const { return renameText_; }

  // Opens the entry's menu (or the listing's, for nothing) at `globalPos`, as a right
  // click does, and returns it; it stays open until chosen from or dismissed.
  QMenu* openContextMenu(const std::optional<std::string>& entryPath, const QPoint& globalPos);
  QMenu* contextMenu() const { return menu_; }
  // The rename of an entry, as the Rename item and Return on a file start it.
  void startRename(const file_transfer::FileEntry& entry);

 signals:
  void mkdirRequested();
  void mkfileRequested();
  // Pane paths (dragged in this process) dropped on a folder row.
  void dropOnFolderRequested(const file_transfer::FileEntry& folder,
                             const std::vector<std::string>& paths, bool shiftHeld);
  // Pane paths dropped anywhere else in the listing: a transfer into this pane's folder.
  void dropOnPaneRequested(const std::vector<std::string>& paths, bool shiftHeld);
  // Files dragged in from another program: always a copy into `folder`.
  void outsideFilesDropped(const std::string& folder, const std::vector<std::string>& localFiles);
  void renameRequested(const file_transfer::FileEntry& entry, const QString& newName);
  void chmodRequested(const file_transfer::FileEntry& entry);
  void viewRequested(const file_transfer::FileEntry& entry);
  void upRequested();
  void backRequested();
  void forwardRequested();
  void changeRequested();
  void navigatePathRequested(const QString& typed);
  void toggleHiddenRequested();
  void activateRequested();
  void switchPaneRequested();
  void actionRequested(corvanthel::file_pane::PaneAction action);

 protected:
  void showEvent(QShowEvent* event) override;
  // A press on the pane's own ground (its header, bars and labels) makes it the active one.
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void buildLayout();
  void connectModel();
  void applyTheme();
  void showBrowsingParts();
  void showHistory();
  void showLoadingAndError();
  void showWidths();
  void showSort();
  void showRename();
  void updateFocus();
  void updateSpinning();
  void followCursor();
  void revealRequested();
  void scrollToPath(const std::string& path, bool centre);

  KeyOutcome keyOutcome(const KeyPress& key) const;
  void performKey(const KeyOutcome& outcome);
  void rowClicked(int row, Qt::KeyboardModifiers modifiers);
  void rowDoubleClicked(int row);
  void dropped(std::optional<int> row, const PaneDrop& drop, bool shiftHeld);
  void performMenuItem(const MenuItem& item, const file_transfer::FileEntry* entry);
  MenuContext menuContext() const;

  RenameField* makeRenameField(QWidget* parent, const std::string& path);
  void commitRename(const std::string& path);
  void cancelRename();
  const file_transfer::FileEntry* visibleEntry(const std::string& path) const;

  PaneModel& model_;
  corvanthel::shell::ThemeManager& theme_;
  PaneListModel* rows_;
  EntryRowDelegate* delegate_;
  PaneToolbar* toolbar_;
  PathBar* pathBar_;
  ColumnHeader* header_;
  PaneListView* listing_;
  QProgressBar* busy_;
  QWidget* busyLine_;
  QLabel* error_;

  QString sideLabel_;
  bool active_ = false;
  std::optional<int> lastBump_;
  int bump_ = 0;
  file_transfer::TransferDirection transferDir_ = file_transfer::TransferDirection::copy;
  bool pathBarShown_ = false;
  QString renameText_;
  std::optional<std::string> editorPath_;
  QPointer<RenameField> renameField_;
  QPointer<QMenu> menu_;
};

}  // namespace corvanthel::file_pane
