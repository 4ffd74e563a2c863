#pragma once
// The transfer queue of one file-manager tab as a list model, without a window: a copy of
// the engine's job list taken on the model's thread at most every 120 ms (and at once
// after the model's own controls), turned into the visible lines of the queue: a line
// per single job, a header line per folder group and, while the group is expanded, a
// line per member. The controls (pause, resume, cancel, clear, "Reconnect & retry",
// cancel all, clear finished) act on the engine. Pausing, resuming and clearing finished
// jobs only take the engine's lock and act at once; cancelling and removing, which may
// delete a partial file over a connection, run on a worker of the model, one after
// another, so the user-interface thread never waits on the network.
//
// The engine must outlive the model; the model waits for its last control on the way out
// (a closing tab calls waitForControls() off the user-interface thread first).

#include <QAbstractListModel>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "corvanthel/file-tab/QueueRows.h"
#include "file-transfer/TransferEngine.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::file_tab {

// One line of the queue's list.
struct QueueLine {
  enum class Kind { job, groupHeader, member };
  Kind kind = Kind::job;
  std::size_t row = 0;  // index into rows()
  std::size_t job = 0;  // index into jobs(), for job and member lines
};

class TransferQueueModel : public QAbstractListModel {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRefreshInterval{120};
  enum Role {
    kindRole = Qt::UserRole + 1,  // QueueLine::Kind as an int
    stateRole,                    // TransferState (the display state for a group) as an int
    sourceNameRole,               // job: last component of the source; group: its name
    destNameRole,                 // job: last component of the destination
    countTextRole,                // group: "(finished/members)"
    statusTextRole,
    progressRole,         // double in [0, 1], or invalid when the line has no bar
    progressPausedRole,   // bool
    reconnectOriginRole,  // QString, empty when the line offers no "Reconnect & retry"
    expandedRole,         // group: bool
    activeRole,           // bool: the status is drawn in the stronger colour
    idRole,               // job id, or group id for a header
  };

  // `engineOwner`, when given, keeps the engine alive: controls still running when the
  // model goes (a cancel removing partial files over the network) then finish on their
  // own, and the model's owner never waits for them. Without it the model waits.
  explicit TransferQueueModel(file_transfer::TransferEngine& engine,
                              std::shared_ptr<void> engineOwner = nullptr,
                              QObject* parent = nullptr);
  ~TransferQueueModel() override;

  // Takes a new copy of the engine's list now (the timer does it every 120 ms); the tab
  // calls it after it enqueues, so new jobs show at once.
  void refresh();
  // Until the cancels and removals already asked for have run; from any thread.
  void waitForControls();

  const std::vector<TransferJob>& jobs() const { return jobs_; }
  const std::vector<QueueRow>& rows() const { return rows_; }
  const std::vector<QueueLine>& lines() const { return lines_; }
  bool hasUnfinishedJobs() const;
  bool isEmpty() const { return jobs_.empty(); }

  // Folder groups: collapsed until toggled.
  bool isExpanded(const std::string& groupID) const { return expanded_.contains(groupID); }
  void toggleGroup(const std::string& groupID);

  // The menu of a line and the action of one of its items.
  std::vector<MenuItem> menu(int line) const;
  void trigger(int line, QueueAction action);

  // The controls, by job and by group.
  void pause(const file_transfer::JobId& id);
  void resume(const file_transfer::JobId& id);
  void cancel(const file_transfer::JobId& id);
  void pauseGroup(const std::string& groupID);
  void resumeGroup(const std::string& groupID);
  void cancelGroup(const std::string& groupID);
  void cancelAll();
  void clearFinished();
  // "Reconnect & retry" of the connection named by `origin`: emits reconnectRequested;
  // the tab reconnects, rebinds the jobs and requeues the interrupted ones.
  void reconnect(const std::string& origin);

  // Clearing: finished and interrupted work goes at once, unfinished work asks first.
  void requestClear(const file_transfer::JobId& id);
  void requestClearGroup(const std::string& groupID);
  const std::optional<PendingClear>& pendingClear() const { return pendingClear_; }
  void confirmPendingClear();  // "Cancel Transfer & Clear"
  void keepPendingClear();     // "Keep", or the question dismissed

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 signals:
  void reconnectRequested(const QString& origin);
  void pendingClearChanged();
  // After each new copy of the list that changed something.
  void jobsChanged();

 private:
  void takeJobs(std::vector<TransferJob> jobs);
  void rebuildLines();
  // At once, then the list is taken again.
  void act(const std::function<void(file_transfer::TransferEngine&)>& control);
  // On the worker; the list is taken again once it is done.
  void runControl(std::function<void(file_transfer::TransferEngine&)> control);
  const TransferJob* jobAt(int line) const;
  const QueueRow* rowAt(int line) const;
  QVariant jobData(const TransferJob& job, int role) const;
  QVariant groupData(const QueueRow& row, int role) const;
  void setPendingClear(std::optional<PendingClear> clear);

  file_transfer::TransferEngine& engine_;
  std::vector<TransferJob> jobs_;
  std::vector<QueueRow> rows_;
  std::vector<GroupSummary> summaries_;  // one per row; empty for single rows
  std::vector<QueueLine> lines_;
  std::set<std::string> expanded_;
  std::optional<PendingClear> pendingClear_;
  QTimer timer_;
  std::shared_ptr<void> engineOwner_;
  std::unique_ptr<QThreadPool> controls_ = std::make_unique<QThreadPool>();
  std::shared_ptr<shell::ReplyChannel> replies_;
};

}  // namespace corvanthel::file_tab
