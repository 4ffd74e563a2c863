#pragma once
// The state of one file-manager pane: the provider it browses, the folder and its
// listing, what it shows of it (filtered and sorted), the selection and keyboard cursor,
// the navigation history, folder sizes, the view settings and column widths, and the
// texts of a connection under way or failed.
//
// It lives on the user-interface thread. Every provider call (home folder, listing,
// folder size) runs on a worker and reports back through a channel the pane closes
// when it goes, so a late answer never reaches a pane that is gone. Each listing
// carries the generation of the navigation it belongs to; a listing that arrives after
// a newer navigation, or after the folder or provider changed, is dropped. The UI
// thread never waits on a provider.
//
// Every published property has a change signal; a signal is emitted when the value
// changed. Paths are the provider's "/"-separated byte strings; entries are identified
// by their path, and the cursor value ".." stands for the parent row, which exists
// whenever the path is not "/".

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "corvanthel/file-pane/PaneTypes.h"
#include "file-transfer/FileEntry.h"
#include "file-transfer/FileProvider.h"

class QThreadPool;

namespace corvanthel::platform {
class Preferences;
}
namespace corvanthel::shell {
class PaneMemoryStore;
class ReplyChannel;
}  // namespace corvanthel::shell

namespace corvanthel::file_pane {

class FolderSizes;
struct ViewState;

// What every pane shares with the application. Each may be null: without preferences
// the widths start at their defaults and are not stored; without a memory store
// nothing is remembered; without a pool the provider calls run on Qt's global pool.
struct PaneServices {
  platform::Preferences* prefs = nullptr;
  corvanthel::shell::PaneMemoryStore* memory = nullptr;
  QThreadPool* pool = nullptr;
};

using PathSet = std::unordered_set<std::string>;

class PaneModel : public QObject {
  Q_OBJECT

 public:
  using SortKey = file_pane::SortKey;
  using Location = file_pane::Location;
  using Entries = std::vector<file_transfer::FileEntry>;

  static constexpr double kDefaultExtWidth = 50;
  static constexpr double kDefaultSizeWidth = 90;
  static constexpr double kDefaultModifiedWidth = 140;
  static constexpr std::size_t kHistoryLimit = 100;
  // Folder sizes calculated at once by one pane; further requests wait their turn.
  static constexpr int kConcurrentFolderSizes = 4;
  // The value of the cursor on the parent row.
  static inline const std::string kParentRow = "..";

  // `side` is "left" or "right"; the column widths are read from the preferences.
  PaneModel(QString side, PaneServices services, QObject* parent = nullptr);
  ~PaneModel() override;

  // ---- state ----
  const QString& side() const { return side_; }
  double extWidth() const { return extWidth_; }
  double sizeWidth() const { return sizeWidth_; }
  double modifiedWidth() const { return modifiedWidth_; }
  const std::shared_ptr<file_transfer::FileProvider>& provider() const { return provider_; }
  const std::optional<std::string>& resumeHostId() const { return resumeHostId_; }
  const std::shared_ptr<file_transfer::RemoteSession>& remoteSession() const {
    return remoteSession_;
  }
  const std::optional<std::string>& memoryKey() const { return memoryKey_; }
  bool isApplyingViewPrefs() const { return isApplyingViewPrefs_; }
  const std::string& path() const { return path_; }
  const Entries& entries() const { return entries_; }
  const std::map<std::string, FolderSizeState>& folderSizes() const;
  // The size state of one folder row, nothing when none is known or being calculated.
  std::optional<FolderSizeState> folderSize(const std::string& path) const;
  const Entries& visibleEntries() const { return visibleEntries_; }
  const PathSet& selection() const { return selection_; }
  bool isSelected(const std::string& path) const { return selection_.contains(path); }
  bool showHidden() const { return showHidden_; }
  bool isLoading() const { return isLoading_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<std::string>& anchorPath() const { return anchorPath_; }
  const std::optional<std::string>& cursorPath() const { return cursorPath_; }
  const std::optional<std::string>& renamingPath() const { return renamingPath_; }
  const std::optional<std::string>& revealRequest() const { return revealRequest_; }
  bool selectedByClick() const { return selectedByClick_; }
  const std::optional<QString>& connectingLabel() const { return connectingLabel_; }
  const std::optional<QString>& failedMessage() const { return failedMessage_; }
  // Why the connection failed, as the server or the network said it; shown on the
  // failed card under `failedMessage`.
  const std::optional<QString>& failedReason() const { return failedReason_; }
  const std::vector<Location>& backStack() const { return backStack_; }
  const std::vector<Location>& forwardStack() const { return forwardStack_; }
  SortKey sortKey() const { return sortKey_; }
  bool sortAscending() const { return sortAscending_; }

  // Whether the parent row is shown (the path is not "/").
  bool hasParentRow() const { return path_ != "/"; }
  // A provider over the local disk (the only kind that does not make a pane remote).
  bool isLocal() const;
  static bool isLocalProvider(const file_transfer::FileProvider& provider);

  // Clamped (Ext 30-160, Size 60-200, Modified 90-260) and stored on every call.
  void setExtWidth(double width);
  void setSizeWidth(double width);
  void setModifiedWidth(double width);

  // All eight with no provider, else the provider's for the current folder.
  file_transfer::ProviderCapabilities capabilities() const;

  // Written by the pane's owner.
  void setResumeHostId(std::optional<std::string> hostId);
  void setRemoteSession(std::shared_ptr<file_transfer::RemoteSession> session);
  void setConnectingLabel(std::optional<QString> label);
  // Clearing the message clears the reason; set the reason before the message it explains.
  void setFailedMessage(std::optional<QString> message);
  void setFailedReason(std::optional<QString> reason) { failedReason_ = std::move(reason); }
  // A request of the pane (a new folder, a rename, ...) failed: a lost connection turns the
  // pane into its failed card, as a failed listing does.
  void noteRequestFailure(const file_transfer::ProviderError& error) {
    noteListingFailure(provider_, error);
  }
  // Written by the key handler and the rename field.
  void setRenamingPath(std::optional<std::string> path);
  // The list clears it once it has scrolled.
  void clearRevealRequest();

  // Assigns the listing and recomputes what is shown (unless view settings are being
  // applied). Cursor and selection are left as they are.
  void setEntries(Entries entries);
  // Assigning another folder cancels and forgets every folder size.
  void setPath(std::string path);
  // Each recomputes what is shown and stores the view settings.
  void setSortKey(SortKey key);
  void setSortAscending(bool ascending);
  void setShowHidden(bool show);

  // Pane memory.
  void rememberFolder();
  void saveViewPrefs();
  void applyViewPrefs();

  // ---- provider binding, navigation and history ----
  // Each `done` runs on this thread when the operation has finished, and only while
  // the pane lives; an operation overtaken by a newer navigation finishes without
  // touching the pane.

  // Binds a provider and opens the initial path, else the remembered folder, else the
  // provider's home. Set `resumeHostId` first for a saved host.
  void attach(std::shared_ptr<file_transfer::FileProvider> provider,
              std::optional<std::string> initialPath, std::function<void()> done = {});
  void reload(std::function<void()> done = {});
  // `done(true)`: the target lies outside the folder the user granted access to.
  void navigate(std::string target, std::function<void(bool accessNeeded)> done = {});
  void openFolder(std::string folder, std::function<void()> done = {});
  // `done(true)`: nothing to do; `done(false)`: moved, or failed with a text in
  // `error`; `done(nothing)`: the parent lies outside the granted folder.
  void goUp(std::function<void(std::optional<bool>)> done = {});
  void goBack(std::function<void()> done = {});
  void goForward(std::function<void()> done = {});
  // Lists the folder again keeping the selection and cursor; failures are silent.
  void refreshInPlace(std::function<void()> done = {});
  // Back to the connection chooser; Back returns to what was shown.
  void reset();
  void pushHistory();

  // ---- sorting and visible entries ----
  Entries recomputeVisibleEntries() const;
  bool sortsBefore(const file_transfer::FileEntry& a, const file_transfer::FileEntry& b) const;
  std::uint64_t sortSize(const file_transfer::FileEntry& entry) const;
  // The header click: the same column flips the direction, another starts ascending.
  void sortBy(SortKey key);

  // ---- selection and cursor ----
  void placeCursor(const std::string& path);
  void selectOnly(const std::string& path);
  void clickSelect(const std::string& path);
  void toggleSelection(const std::string& path);
  void extendSelection(const std::string& path);
  // Up is -1, Down +1; answers the row to scroll to, nothing when there are no rows.
  std::optional<std::string> moveCursorByArrow(int step, bool extend);
  std::optional<std::string> typeToSelect(const QString& typed);
  void moveCursorToIndex(std::size_t index);
  Entries selectedOrCursorEntries() const;
  PathSet rangeSelection(const std::string& from, const std::string& to) const;
  std::vector<std::string> visiblePaths() const;
  // The position of a path among the visible entries.
  std::optional<std::size_t> visibleIndexOf(const std::string& path) const;

  // ---- folder sizes ----
  void calculateFolderSizes(const Entries& entries);
  void cancelFolderSizes(const Entries& entries);

 signals:
  void extWidthChanged();
  void sizeWidthChanged();
  void modifiedWidthChanged();
  void providerChanged();
  void pathChanged();
  void entriesChanged();
  void folderSizesChanged();
  void visibleEntriesChanged();
  void selectionChanged();
  void showHiddenChanged();
  void isLoadingChanged();
  void errorChanged();
  void anchorPathChanged();
  void cursorPathChanged();
  void renamingPathChanged();
  void revealRequestChanged();
  void connectingLabelChanged();
  void failedMessageChanged();
  void backStackChanged();
  void forwardStackChanged();
  void sortKeyChanged();
  void sortAscendingChanged();
  // A listing of the pane's own provider failed because its connection is gone (the
  // owner shows the failed card; the pane keeps its provider and folder for the retry).
  void connectionLost();

 private:
  // ---- column widths, stored in the preferences ----
  double readWidth(const char* column, double fallback) const;
  void storeWidth(const char* column, double width) const;
  void setWidth(double& field, double width, double low, double high, const char* column,
                void (PaneModel::*changed)());

  // ---- state written only from inside ----
  void setProvider(std::shared_ptr<file_transfer::FileProvider> provider);
  void setMemoryKey(std::optional<std::string> key);
  void setIsLoading(bool loading);
  void setError(std::optional<QString> text);
  void setSelection(PathSet selection);
  void setAnchorPath(std::optional<std::string> path);
  void setCursorPath(std::optional<std::string> path);
  void setRevealRequest(std::optional<std::string> path);
  void setBackStack(std::vector<Location> stack);
  void setForwardStack(std::vector<Location> stack);
  void clearSelectionAndCursor();

  // ---- sorting ----
  void updateVisibleEntries();
  void setVisibleEntries(Entries visible);
  ViewState viewState() const;

  // ---- history ----
  Location currentLocation() const;
  void step(bool back, std::function<void()> done);

  // ---- listings and their generations ----
  // A listing with what the pane would show of it, ordered on the worker for the view
  // state of the moment it was asked for.
  struct Listing;
  // A listing of `folder` on `provider`, reported back on this thread. `sameFolder`:
  // the pane's own folder, whose folder sizes take part in the order.
  void list(const std::shared_ptr<file_transfer::FileProvider>& provider, std::string folder,
            bool sameFolder, std::function<void(file_transfer::ProviderResult<Listing>)> deliver);
  void applyListing(Listing listing);
  // A failed listing of `provider`: a lost connection is reported while it is the pane's.
  void noteListingFailure(const std::shared_ptr<file_transfer::FileProvider>& provider,
                          const file_transfer::ProviderError& error);
  std::uint64_t beginNavigation();
  bool isCurrentNavigation(std::uint64_t generation) const {
    return generation >= navigationGeneration_;
  }
  void commitNavigation(std::uint64_t generation);
  void endLoading(std::uint64_t generation);

  // ---- provider binding ----
  void attachStart(std::uint64_t generation, std::string home,
                   std::optional<std::string> initialPath, std::function<void()> done);
  void finishAttach(const std::string& start);

  // ---- folder sizes ----
  void startWaitingFolderSizes();
  void applyFolderSizeResult(const std::string& requestFolder, const std::string& entryPath,
                             std::uint64_t generation,
                             file_transfer::ProviderResult<std::uint64_t> result);

  QThreadPool& pool() const;

  const QString side_;
  PaneServices services_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> replies_;

  double extWidth_;
  double sizeWidth_;
  double modifiedWidth_;
  std::shared_ptr<file_transfer::FileProvider> provider_;
  std::optional<std::string> resumeHostId_;
  std::shared_ptr<file_transfer::RemoteSession> remoteSession_;
  std::optional<std::string> memoryKey_;
  bool isApplyingViewPrefs_ = false;
  std::string path_ = "/";
  Entries entries_;
  std::unique_ptr<FolderSizes> sizes_;
  Entries visibleEntries_;
  PathSet selection_;
  bool showHidden_ = false;
  bool isLoading_ = false;
  std::optional<QString> error_;
  std::optional<std::string> anchorPath_;
  std::optional<std::string> cursorPath_;
  std::optional<std::string> renamingPath_;
  std::optional<std::string> revealRequest_;
  bool selectedByClick_ = false;
  std::optional<QString> connectingLabel_;
  std::optional<QString> failedMessage_;
  std::optional<QString> failedReason_;
  std::vector<Location> backStack_;
  std::vector<Location> forwardStack_;
  SortKey sortKey_ = SortKey::name;
  bool sortAscending_ = true;

  // Listing generations: every listing takes the next number; a navigation (a change of
  // folder or provider) raises the floor below which answers are dropped, and a
  // reload's answer is dropped when a newer one was already applied.
  std::uint64_t nextGeneration_ = 0;
  std::uint64_t navigationGeneration_ = 0;
  std::uint64_t appliedGeneration_ = 0;
  std::uint64_t loadingGeneration_ = 0;

  // Where each visible path stands; built when first asked for after a change.
  mutable std::unordered_map<std::string_view, std::size_t> visibleIndex_;
  mutable bool visibleIndexValid_ = false;
};

}  // namespace corvanthel::file_pane
