#pragma once
// One file-manager tab without a window: its two panes, which of them has the keyboard,
// the one pending pane action, the tab's own transfer queue and console, the connections
// opened for its panes and the conflict question of the queue that waits for the user.
//
// It is the glue between the panes and the queue: the queue's lines go to the console,
// the panes showing a provider the queue changed are listed again (requests within half
// a second for one provider make one listing), a conflict becomes a published question
// the tab view shows as a prompt (or is answered at once by an answer applied to all
// remaining conflicts of the same run), and a folder move is finished once every job of
// its group has ended.
//
// User-interface thread only. The queue runs on a thread of its own; closing the tab
// cancels its jobs, answers a waiting question with "skip" and, off this thread, waits for
// the queue's thread and closes the connections before the queue is freed. The tab may be
// destroyed right after close() (or without it: the destructor closes).

#include <QObject>
#include <QString>
#include <QUuid>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvanthel/file-pane/PaneAction.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/TransferEngine.h"
#include "file-transfer/TransferRun.h"

class QThreadPool;

namespace corvanthel::shell {
class ReplyChannel;
}
namespace corvanthel::file_pane {
class PaneModel;
}

namespace corvanthel::file_tab {

class ConflictReply;
struct CopyPlan;
class SFTPConsole;
class TabTransfers;

enum class Side { left, right };

// What a pane asks of the active side (its keys and menus name one of these).
using PaneAction = file_pane::PaneAction;

// A new id for every request, so the same action asked twice in a row is a change.
struct ActionRequest {
  QUuid id;
  PaneAction action = PaneAction::copy;
  friend bool operator==(const ActionRequest&, const ActionRequest&) = default;
};

struct ConflictRequest {
  QUuid id;
  QString fileName;  // the last component of the destination, as shown
  bool isLink = false;  // a symbolic link has that name
};

// The source folder of a folder move still in the queue, removed once its group ends.
struct PendingFolderMove {
  std::shared_ptr<file_transfer::FileProvider> source;
  file_transfer::FolderTransferPlan plan;
};

// The tab's label: the right pane's provider unless that is the local disk; without a
// provider, the saved host the right pane is connecting to or failed to reach
// (`reachingHost`), else "Local".
QString tabLabel(const file_transfer::FileProvider* rightProvider,
                 const std::optional<QString>& reachingHost = std::nullopt);

class SFTPTab : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRefreshDelay{500};

  struct Options {
    file_transfer::JobRunner runner = file_transfer::runTransferJob;
    std::chrono::milliseconds refreshDelay = kRefreshDelay;
    // Where a folder move removes its source; none: Qt's global pool.
    QThreadPool* pool = nullptr;
  };

  SFTPTab(std::unique_ptr<file_pane::PaneModel> left, std::unique_ptr<file_pane::PaneModel> right,
          QUuid id, Options options, QObject* parent = nullptr);
  SFTPTab(std::unique_ptr<file_pane::PaneModel> left, std::unique_ptr<file_pane::PaneModel> right,
          QUuid id, QObject* parent = nullptr);
  ~SFTPTab() override;

  const QUuid& id() const { return id_; }
  const QString& label() const { return label_; }
  const std::optional<QString>& customName() const { return customName_; }
  void setCustomName(std::optional<QString> name);
  // What the strip shows: the custom name when there is one.
  QString title() const { return customName_.value_or(label_); }
  // The tab reaches what it shows: a pane has its provider, and neither pane is still
  // connecting or failed to connect (a pane waiting for the user's choice counts as neither).
  bool connected() const;

  file_pane::PaneModel& left() const { return *left_; }
  file_pane::PaneModel& right() const { return *right_; }
  file_pane::PaneModel& pane(Side side) const { return side == Side::left ? *left_ : *right_; }
  file_pane::PaneModel& activePane() const { return pane(activeSide_); }

  Side activeSide() const { return activeSide_; }
  void setActiveSide(Side side);
  qint64 focusBump() const { return focusBump_; }
  // The active pane's list takes the keyboard again.
  void bumpFocus();
  // Tab in a pane: the other pane becomes active with a cursor.
  void switchActivePane();
  // A cursor on the active pane's first row when it has none.
  void ensureActiveCursor();

  const std::optional<ActionRequest>& actionRequest() const { return actionRequest_; }
  void requestAction(PaneAction action);
  void clearActionRequest();

  file_transfer::TransferEngine& engine() const;
  // What keeps the engine alive, for work that may outlast the tab's views.
  std::shared_ptr<void> engineOwner() const { return transfers_; }
  SFTPConsole& console() const { return *console_; }
  // Runs the queued jobs on the queue's thread.
  void startQueue();
  // Queues a copy of `entries` of `source` into `destFolder` of `dest` and starts the
  // queue; the planning runs on a worker. `done` follows, on this thread, with the number
  // of jobs queued.
  void copyEntries(std::shared_ptr<file_transfer::FileProvider> source,
                   std::vector<file_transfer::FileEntry> entries,
                   std::shared_ptr<file_transfer::FileProvider> dest, std::string destFolder,
                   std::function<void(std::size_t queued)> done = {});
  // The same as a move: each file's source goes once its copy is verified, each folder's
  // once its whole group has ended (only what was moved).
  void moveEntries(std::shared_ptr<file_transfer::FileProvider> source,
                   std::vector<file_transfer::FileEntry> entries,
                   std::shared_ptr<file_transfer::FileProvider> dest, std::string destFolder,
                   std::function<void(std::size_t queued)> done = {});
  // The same for files and folders of the local disk dropped from another program.
  void copyLocalFiles(std::vector<std::string> paths,
                      std::shared_ptr<file_transfer::FileProvider> dest, std::string destFolder,
                      std::function<void(std::size_t queued)> done = {});

  const std::optional<ConflictRequest>& conflictRequest() const { return conflictRequest_; }
  Side conflictOriginSide() const { return conflictOriginSide_; }
  const std::optional<file_transfer::ConflictPolicy>& batchPolicy() const { return batchPolicy_; }
  // The prompt's answer; with `applyToAll` it answers the run's further questions too.
  void answerConflict(file_transfer::ConflictPolicy policy, bool applyToAll);

  void addPendingFolderMove(const std::string& groupID, PendingFolderMove move);
  const std::map<std::string, PendingFolderMove>& pendingFolderMoves() const {
    return pendingFolderMoves_;
  }

  // A connection opened for one of the panes; closed with the tab, or at once (off this
  // thread) when the tab is closed already.
  void registerSession(std::shared_ptr<file_transfer::RemoteSession> session);
  const std::vector<std::shared_ptr<file_transfer::RemoteSession>>& sessions() const {
    return sessions_;
  }
  // The connection is someone else's from now on: the tab's close leaves it open.
  void releaseSession(const std::shared_ptr<file_transfer::RemoteSession>& session);

  // Jobs still to do (queued or running): closing the tab asks first.
  int pendingTransfers() const;
  // A pane left the connection `session` (of provider origin `origin`): it is closed, off
  // this thread, unless the other pane shows it or a job of the queue not yet finished
  // uses it.
  void leaveSession(const std::shared_ptr<file_transfer::RemoteSession>& session,
                    const std::string& origin);

  // A pane's new connection `provider`, which replaced one of origin `replacedOrigin`
  // (none: the pane had none) to the saved host `hostLabel`: the queue's jobs of the same
  // server use it from now on (moved off this thread, with the files made ahead over the
  // lost one removed), and with `requeue` the interrupted ones run again. When the host
  // now leads to another server, the jobs of the replaced one stay with it and wait, and
  // the console says so.
  void moveTransfersTo(std::shared_ptr<file_transfer::FileProvider> provider,
                       std::optional<std::string> replacedOrigin, const QString& hostLabel,
                       bool requeue);

  // A pane's connection that a new one replaced: it leaves the tab and is closed, off this
  // thread, unless the other pane still shows it.
  void closeReplacedSession(const std::shared_ptr<file_transfer::RemoteSession>& session);

  bool isClosed() const { return isClosed_; }
  // See the top of this file; closeFinished() follows once the queue's thread has ended
  // and the connections are closed.
  void close();

  // Called after each change of either pane's folder or of the custom name.
  void setOnMutate(std::function<void()> onMutate) { onMutate_ = std::move(onMutate); }

  // For tests: whether a coalesced listing of the provider is waiting.
  bool refreshScheduled(const file_transfer::FileProvider* provider) const {
    return refreshScheduled_.contains(provider);
  }

 signals:
  void labelChanged();
  void customNameChanged();
  void activeSideChanged();
  void focusBumpChanged();
  void actionRequestChanged();
  void conflictRequestChanged();
  // The queue's run ended with nothing queued.
  void queueStopped();
  // close() has begun: connection attempts for the tab are given up.
  void closed();
  void closeFinished();

 private:
  void watchPanes();
  void updateLabel();
  std::optional<QString> reachingHost() const;
  void paneLost(file_pane::PaneModel& pane);
  void schedulePaneRefresh(const file_transfer::FileProvider* provider);
  void resolveConflict(const file_transfer::TransferJob& job, std::shared_ptr<ConflictReply> reply);
  void handleGroupCompleted(const std::string& groupID);
  void mutated();
  void transferEntries(std::shared_ptr<file_transfer::FileProvider> source,
                       std::vector<file_transfer::FileEntry> entries,
                       std::shared_ptr<file_transfer::FileProvider> dest, std::string destFolder,
                       bool move, std::function<void(std::size_t)> done);
  void queuePlanned(std::function<CopyPlan()> plan,
                    std::shared_ptr<file_transfer::FileProvider> source,
                    std::shared_ptr<file_transfer::FileProvider> dest,
                    std::function<void(std::size_t)> done);

  const QUuid id_;
  Options options_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> replies_;
  std::unique_ptr<file_pane::PaneModel> left_;
  std::unique_ptr<file_pane::PaneModel> right_;
  std::unique_ptr<SFTPConsole> console_;
  std::shared_ptr<TabTransfers> transfers_;
  QString label_;
  // The right pane's last connecting label: the host's name while it connects and after.
  std::optional<QString> lastConnectingLabel_;
  std::optional<QString> customName_;
  std::optional<ActionRequest> actionRequest_;
  Side activeSide_ = Side::left;
  qint64 focusBump_ = 0;
  Side conflictOriginSide_ = Side::left;
  std::set<const file_transfer::FileProvider*> refreshScheduled_;
  std::map<std::string, PendingFolderMove> pendingFolderMoves_;
  std::optional<ConflictRequest> conflictRequest_;
  std::shared_ptr<ConflictReply> conflictContinuation_;
  std::optional<file_transfer::ConflictPolicy> batchPolicy_;
  std::vector<std::shared_ptr<file_transfer::RemoteSession>> sessions_;
  bool isClosed_ = false;
  std::function<void()> onMutate_;
};

}  // namespace corvanthel::file_tab
