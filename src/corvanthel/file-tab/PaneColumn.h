#pragma once
// One half of a file-manager tab without a window: it turns the pane's requests into work
// and holds the small state of that work. Every pane action is one request published on
// the tab; the column of the active side runs it, and only while it is keyboard-active
// (its side is the tab's active one, none of its sheets or questions is open and no
// transfer conflict waits for an answer); a request that arrives otherwise stays pending.
//
// It owns which sheet is open (new folder, new file, permissions of an entry), which
// question waits (a delete, a name in use, a drop onto a folder, a change of a folder
// and everything in it) and which side gets the keyboard back when the question is gone.
// Destructive answers are never the default. Copies and moves go to the tab's queue: by
// key or function row the selection goes into the folder the other pane shows; rows
// dropped from the other pane copy into this pane's folder (Shift moves); rows dropped on
// a folder row are asked about first. It also connects a pane without a provider, to the
// local disk or to a saved host.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "corvanthel/file-ops/PaneOperations.h"
#include "corvanthel/file-tab/KeyboardConfirmation.h"
#include "corvanthel/file-tab/PaneReconnect.h"
#include "corvanthel/file-tab/EditorOpening.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "file-transfer/FileEntry.h"

class QThreadPool;

namespace corvanthel::file_ops {
class LocalFolderAccess;
}

namespace corvanthel::file_tab {

class PaneColumn : public QObject {
  Q_OBJECT

 public:
  struct PaneSheet {
    enum class Kind { chmod, mkdir, newfile };
    Kind kind = Kind::mkdir;
    file_transfer::FileEntry entry;  // chmod only
    // "c" + the entry's path, "mkdir" or "newfile".
    QString identity() const;
    friend bool operator==(const PaneSheet& a, const PaneSheet& b) {
      return a.identity() == b.identity();
    }
  };
  struct DropRequest {
    QUuid id;
    file_transfer::FileEntry folder;
    std::vector<std::string> paths;
    bool fromOther = false;
    bool move = false;
  };
  // A permission change of a folder and everything in it, waiting for its confirmation.
  struct RecursiveChange {
    file_transfer::FileEntry folder;
    std::uint16_t mode = 0;
  };
  // The question shown over the column: its texts and choices.
  struct Question {
    QString title;
    std::optional<QString> message;
    std::vector<KeyboardConfirmation::Choice> choices;
    int defaultIndex = 0;
  };

  PaneColumn(SFTPTab& tab, Side side, QThreadPool* pool = nullptr, QObject* parent = nullptr);
  ~PaneColumn() override;

  Side side() const { return side_; }
  file_pane::PaneModel& model() const { return tab_.pane(side_); }
  file_pane::PaneModel& other() const;
  file_ops::PaneOperations& operations() const { return *operations_; }

  // How a pane is connected: the local folder access and the saved hosts.
  void setLocalFolderAccess(file_ops::LocalFolderAccess* access) { access_ = access; }
  void setConnectHost(ConnectHost connect) { connect_ = std::move(connect); }
  // Where View and Edit open files (read-only for View); none: they do nothing.
  void setOpenEditor(OpenEditor open) { openEditor_ = std::move(open); }
  // A file double-clicked in the pane: opened read-only, as View opens it.
  void viewEntry(const file_transfer::FileEntry& entry);

  // ---- state ----
  const std::optional<PaneSheet>& activeSheet() const { return activeSheet_; }
  const std::optional<std::vector<file_transfer::FileEntry>>& deleteRequest() const {
    return deleteRequest_;
  }
  const std::optional<DropRequest>& dropConfirm() const { return dropConfirm_; }
  const std::optional<file_ops::NameConflict>& nameConflict() const { return nameConflict_; }
  const std::optional<RecursiveChange>& recursiveChange() const { return recursiveChange_; }
  bool modalOpen() const;
  bool keyboardActive() const;
  // The question the column shows now, if any (delete, name in use, drop, recursive change).
  std::optional<Question> question();

  // ---- requests ----
  void requestAction(PaneAction action);
  void performAction(PaneAction action);
  void openSheet(PaneSheet sheet);
  void closeSheet();
  void activate();
  void focusSide(Side side);

  // ---- the sheets' commits ----
  void createFolder(const QString& name);
  void createFile(const QString& name);
  void applyPermissions(const file_transfer::FileEntry& entry, std::uint16_t mode, bool recursive);
  void renameEntry(const file_transfer::FileEntry& entry, const QString& newName);

  // ---- copy and move ----
  void transferSelection(bool move);
  // Rows dropped on this pane's list (not on a folder row); rows of the other pane copy,
  // or move with Shift.
  void acceptListDrop(const std::vector<std::string>& paths, bool shiftHeld);
  // Rows dropped on a folder row: asked about first.
  void requestDrop(const file_transfer::FileEntry& folder, const std::vector<std::string>& paths,
                   bool shiftHeld);
  void performDrop(const DropRequest& request);

  // ---- connecting ----
  void openLocal();
  void connectHost(const vault_store::HostRecord& host);

 signals:
  void stateChanged();
  void sheetChanged();
  // A rename onto a taken name asks for another name: the pane's rename opens again.
  void renameAgainRequested(const file_transfer::FileEntry& entry);

 private:
  void actionRequestChanged();
  void setModalState(const std::function<void()>& change);
  void setSheet(std::optional<PaneSheet> sheet);
  void transfer(file_pane::PaneModel& from, std::vector<file_transfer::FileEntry> entries,
                std::shared_ptr<file_transfer::FileProvider> dest, const std::string& destFolder,
                bool move);
  std::vector<file_transfer::FileEntry> entriesOf(const file_pane::PaneModel& pane,
                                                 const std::vector<std::string>& paths) const;
  void logLine(const QString& text, file_ops::LogLevel level);
  void openSelectionInEditor(bool readOnly);

  SFTPTab& tab_;
  const Side side_;
  std::unique_ptr<file_ops::PaneOperations> operations_;
  file_ops::LocalFolderAccess* access_ = nullptr;
  ConnectHost connect_;
  OpenEditor openEditor_;
  std::optional<PaneSheet> activeSheet_;
  std::optional<std::vector<file_transfer::FileEntry>> deleteRequest_;
  std::optional<DropRequest> dropConfirm_;
  std::optional<file_ops::NameConflict> nameConflict_;
  std::optional<RecursiveChange> recursiveChange_;
  std::optional<Side> dropOriginSide_;
  bool openingLocal_ = false;
  // The connection the pane showed last (a reset drops it from the pane), closed once the
  // pane is connected elsewhere and nothing else uses it.
  std::weak_ptr<file_transfer::RemoteSession> lastSession_;
  std::string lastOrigin_;
  void noteSession();
  struct Leaving {
    std::shared_ptr<file_transfer::RemoteSession> session;
    std::string origin;
  };
  Leaving takeLastSession();
  void leave(const Leaving& leaving, const std::shared_ptr<file_transfer::RemoteSession>& keep);
};

}  // namespace corvanthel::file_tab
