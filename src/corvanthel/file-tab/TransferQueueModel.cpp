/*
 * Each refresh hands a copy of the engine's jobs to takeJobs, which rebuilds jobs_, rows_,
 * summaries_ and lines_ together; the lines point into the other lists by index. Views read them
 * through data(), while menu() and trigger() turn a line number back into a job or group. Controls
 * take one of two routes: act() runs on the calling thread and refreshes at once, runControl()
 * queues on a one-thread pool and posts its refresh back. Line numbers and pointers into the lists
 * hold just until the next changed copy. Clearing unfinished work waits in pendingClear_ until it
 * is confirmed or kept.
 */
#include "corvanthel/file-tab/TransferQueueModel.h"

#include <QUuid>
#include <algorithm>

#include "corvanthel/shell/BackgroundWork.h"

namespace corvanthel::file_tab {

using file_transfer::JobId;
using file_transfer::TransferEngine;

namespace {

// The fields a line shows; a new copy that differs in none of them repaints nothing.
bool sameShown(const TransferJob& a, const TransferJob& b) {
  // A field of TransferJob that a line comes to show must be compared here too, or a change in it
  // alone is dropped by takeJobs until some other field moves.
  return a.id == b.id && a.state == b.state && a.transferred == b.transferred && a.size == b.size &&
         a.bytesPerSecond == b.bytesPerSecond && a.groupID == b.groupID &&
         a.groupName == b.groupName && a.sourcePath == b.sourcePath && a.destPath == b.destPath &&
         a.source == b.source && a.dest == b.dest;
}

// Compares positions, not job ids: when another job takes the same place the lines count as equal,
// and a repaint is enough.
bool sameLines(const std::vector<QueueLine>& a, const std::vector<QueueLine>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
    return x.kind == y.kind && x.row == y.row && x.job == y.job;
  });
}

}  // namespace

TransferQueueModel::TransferQueueModel(TransferEngine& engine, std::shared_ptr<void> engineOwner,
                                       QObject* parent)
    : QAbstractListModel(parent),
      engine_(engine),
      engineOwner_(std::move(engineOwner)),
      replies_(std::make_shared<shell::ReplyChannel>(this)) {
  // One control at a time, in the order the user gave them.
  controls_->setMaxThreadCount(1);
  timer_.setInterval(kRefreshInterval);
  connect(&timer_, &QTimer::timeout, this, &TransferQueueModel::refresh);
  timer_.start();
  // Fills the lists before the constructor returns, so a view attached next need not wait for the
  // first timer tick.
  refresh();
}

TransferQueueModel::~TransferQueueModel() {
  // Must come first: a control that ends later still posts a refresh holding a bare pointer to
  // this model.
  replies_->close();
  // Queued controls use the engine by reference, so without an owner to keep it alive the
  // destructor has to block until the last one is done.
  if (!engineOwner_) {
    controls_->waitForDone();
    return;
  }
  // The controls hold the engine's owner; their pool is waited for and freed off this
  // thread, so that closing a tab never waits on the network.
  QThreadPool::globalInstance()->start([controls = controls_.release()] {
    controls->waitForDone();
    // release() left this task as the only owner of the pool, so it must delete it.
    delete controls;
  });
}

void TransferQueueModel::refresh() { takeJobs(engine_.jobs()); }

void TransferQueueModel::waitForControls() { controls_->waitForDone(); }

// Replaces all the lists from one copy and tells the views in the cheapest way that fits: nothing,
// a repaint or a reset. Most ticks of an idle queue end at the first comparison.
void TransferQueueModel::takeJobs(std::vector<TransferJob> jobs) {
  const bool same = std::equal(jobs.begin(), jobs.end(), jobs_.begin(), jobs_.end(), sameShown);
  if (same) return;
  const auto oldLines = lines_;
  jobs_ = std::move(jobs);
  rows_ = buildQueueRows(jobs_);
  // Keeps summaries_ the same length as rows_, so one row index serves both; single rows keep a
  // blank summary.
  summaries_.assign(rows_.size(), GroupSummary{});
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (rows_[r].kind != QueueRow::Kind::group) continue;
    std::vector<TransferJob> members;
    members.reserve(rows_[r].members.size());
    for (std::size_t i : rows_[r].members) members.push_back(jobs_[i]);
    summaries_[r] = summarizeGroup(members);
  }
  // Flattens the rows. With a single job 0 in row 0 and a group of jobs 1 and 2 in row 1, a closed
  // group gives two lines, (job, 0, 0) and (header, 1, 0); an open one adds (member, 1, 1) and
  // (member, 1, 2), so four.
  std::vector<QueueLine> next;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    const QueueRow& row = rows_[r];
    if (row.kind == QueueRow::Kind::single) {
      next.push_back({QueueLine::Kind::job, r, row.members.front()});
      continue;
    }
    next.push_back({QueueLine::Kind::groupHeader, r, 0});
    if (isExpanded(row.groupID))
      for (std::size_t i : row.members) next.push_back({QueueLine::Kind::member, r, i});
  }
  // With the same lines in the same places only the figures changed, and dataChanged lets a view
  // keep its scroll position, which a reset every 120 ms would disturb.
  if (sameLines(oldLines, next)) {
    lines_ = std::move(next);
    // An empty list has no first or last index to report.
    if (!lines_.empty()) emit dataChanged(index(0), index(rowCount() - 1));
  } else {
    beginResetModel();
    lines_ = std::move(next);
    endResetModel();
  }
  // Sent last, so a slot that reads jobs(), rows() or lines() finds them in step.
  emit jobsChanged();
}

void TransferQueueModel::rebuildLines() {
  // The same jobs seen through another set of open groups.
  auto jobs = std::move(jobs_);
  // takeJobs returns early when the incoming list equals jobs_, so jobs_ has to be empty for the
  // rebuild to happen. With no jobs at all it still returns early, and there are no lines to
  // rebuild.
  jobs_.clear();
  takeJobs(std::move(jobs));
}

bool TransferQueueModel::hasUnfinishedJobs() const {
  return std::any_of(jobs_.begin(), jobs_.end(),
                     [](const TransferJob& j) { return isUnfinished(j.state); });
}

void TransferQueueModel::toggleGroup(const std::string& groupID) {
  // erase returns 0 when the group was not open, and then it is opened.
  if (!expanded_.erase(groupID)) expanded_.insert(groupID);
  rebuildLines();
}

// Null for a group header as well as for a line out of range; callers tell the two apart with
// rowAt. The pointer goes stale when takeJobs replaces jobs_.
const TransferJob* TransferQueueModel::jobAt(int line) const {
  if (line < 0 || line >= rowCount()) return nullptr;
  const QueueLine& l = lines_[static_cast<std::size_t>(line)];
  return l.kind == QueueLine::Kind::groupHeader ? nullptr : &jobs_[l.job];
}

const QueueRow* TransferQueueModel::rowAt(int line) const {
  if (line < 0 || line >= rowCount()) return nullptr;
  return &rows_[lines_[static_cast<std::size_t>(line)].row];
}

std::vector<MenuItem> TransferQueueModel::menu(int line) const {
  if (const TransferJob* job = jobAt(line)) return jobMenu(*job);
  const QueueRow* row = rowAt(line);
  if (!row) return {};
  // From here the line is a group header, since jobAt has answered for job and member lines.
  const auto& summary = summaries_[lines_[static_cast<std::size_t>(line)].row];
  const bool anyUnfinished =
      std::any_of(row->members.begin(), row->members.end(),
                  [&](std::size_t i) { return isUnfinished(jobs_[i].state); });
  return groupMenu(summary, anyUnfinished, isExpanded(row->groupID));
}

// A job or member line returns from the first switch whatever the action, so group actions sent to
// it do nothing. A stale line number out of range is ignored.
void TransferQueueModel::trigger(int line, QueueAction action) {
  const QueueRow* row = rowAt(line);
  if (!row) return;
  if (const TransferJob* job = jobAt(line)) {
    // Copied because pause and resume refresh before they return, which may replace the jobs_ that
    // job points into.
    const JobId id = job->id;
    switch (action) {
      case QueueAction::pause:
        return pause(id);
      case QueueAction::resume:
        return resume(id);
      case QueueAction::reconnect:
        return reconnect(remoteOrigin(*job));
      case QueueAction::cancel:
        return cancel(id);
      case QueueAction::clear:
        return requestClear(id);
      default:
        return;
    }
  }
  // Copied for the same reason: toggling or pausing the group rebuilds rows_ under the row
  // pointer.
  const std::string group = row->groupID;
  const auto& summary = summaries_[lines_[static_cast<std::size_t>(line)].row];
  switch (action) {
    case QueueAction::pauseGroup:
      return pauseGroup(group);
    case QueueAction::resumeGroup:
      return resumeGroup(group);
    case QueueAction::reconnect:
      if (summary.retryOrigin) reconnect(*summary.retryOrigin);
      return;
    case QueueAction::cancelGroup:
      return cancelGroup(group);
    case QueueAction::clearGroup:
      return requestClearGroup(group);
    case QueueAction::toggleGroup:
      return toggleGroup(group);
    default:
      return;
  }
}

// The control has returned before act does, so callers may capture their arguments by reference.
void TransferQueueModel::act(const std::function<void(TransferEngine&)>& control) {
  control(engine_);
  refresh();
}

void TransferQueueModel::runControl(std::function<void(TransferEngine&)> control) {
  // The report runs here only while the model lives; it takes what the control changed
  // at once instead of at the next look.
  controls_->start([&engine = engine_, owner = engineOwner_, control = std::move(control),
                    replies = replies_, this] {
    // Runs on the pool's thread and must not touch the model's lists; the refresh that reads the
    // result is posted instead.
    control(engine);
    replies->post([this] { refresh(); });
  });
}

void TransferQueueModel::pause(const JobId& id) {
  act([&](TransferEngine& e) { e.pause(id); });
}
void TransferQueueModel::resume(const JobId& id) {
  act([&](TransferEngine& e) { e.resume(id); });
}
void TransferQueueModel::cancel(const JobId& id) {
  // The id is captured by value, because the control may run long after the caller's reference has
  // gone.
  runControl([id](TransferEngine& e) { e.cancel(id); });
}
void TransferQueueModel::pauseGroup(const std::string& groupID) {
  act([&](TransferEngine& e) { e.pauseGroup(groupID); });
}
void TransferQueueModel::resumeGroup(const std::string& groupID) {
  act([&](TransferEngine& e) { e.resumeGroup(groupID); });
}
void TransferQueueModel::cancelGroup(const std::string& groupID) {
  runControl([groupID](TransferEngine& e) { e.cancelGroup(groupID); });
}
void TransferQueueModel::cancelAll() {
  runControl([](TransferEngine& e) { e.cancelAll(); });
}
void TransferQueueModel::clearFinished() {
  act([](TransferEngine& e) { e.clearFinished(); });
}

void TransferQueueModel::reconnect(const std::string& origin) {
  if (origin.empty()) return;
  emit reconnectRequested(QString::fromStdString(origin));
}

void TransferQueueModel::requestClear(const JobId& id) {
  const auto it =
      std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j.id == id; });
  // The job may have left the list since the line was drawn; then there is nothing to clear.
  if (it == jobs_.end()) return;
  if (!isUnfinished(it->state)) {
    runControl([id](TransferEngine& e) { e.remove(id); });
    return;
  }
  setPendingClear(PendingClear{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                               false, id, 1, shownLastComponent(it->sourcePath)});
}

void TransferQueueModel::requestClearGroup(const std::string& groupID) {
  const auto row = std::find_if(rows_.begin(), rows_.end(),
                                [&](const QueueRow& r) { return r.groupID == groupID; });
  // An empty id names no group, so it is refused even if a row carries one.
  if (row == rows_.end() || groupID.empty()) return;
  // Counts just the unfinished members: in a group of five with two unfinished, the question is
  // asked with 2.
  const int active =
      static_cast<int>(std::count_if(row->members.begin(), row->members.end(),
                                     [&](std::size_t i) { return isUnfinished(jobs_[i].state); }));
  if (active == 0) {
    runControl([groupID](TransferEngine& e) { e.removeGroup(groupID); });
    return;
  }
  setPendingClear(PendingClear{QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
                               true, groupID, active, row->name});
}

void TransferQueueModel::confirmPendingClear() {
  if (!pendingClear_) return;
  // A copy, since the next call empties pendingClear_ while the target is still needed.
  const PendingClear clear = *pendingClear_;
  setPendingClear(std::nullopt);
  if (clear.isGroup)
    runControl([id = clear.targetID](TransferEngine& e) { e.removeGroup(id); });
  else
    runControl([id = clear.targetID](TransferEngine& e) { e.remove(id); });
}

void TransferQueueModel::keepPendingClear() { setPendingClear(std::nullopt); }

void TransferQueueModel::setPendingClear(std::optional<PendingClear> clear) {
  // Taking back a question that is not there sends no signal, so a dialog that reports its own
  // closing does not start another round.
  if (!clear && !pendingClear_) return;
  pendingClear_ = std::move(clear);
  emit pendingClearChanged();
}

int TransferQueueModel::rowCount(const QModelIndex& parent) const {
  // A list has no children, so a valid parent has no rows.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant TransferQueueModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const QueueLine& line = lines_[static_cast<std::size_t>(index.row())];
  if (role == kindRole) return static_cast<int>(line.kind);
  if (line.kind == QueueLine::Kind::groupHeader) return groupData(rows_[line.row], role);
  return jobData(jobs_[line.job], role);
}

QVariant TransferQueueModel::jobData(const TransferJob& job, int role) const {
  switch (role) {
    case stateRole:
      return static_cast<int>(job.state);
    case Qt::DisplayRole:
    case sourceNameRole:
      return shownLastComponent(job.sourcePath);
    case destNameRole:
      return shownLastComponent(job.destPath);
    case statusTextRole:
      return jobStatusText(job);
    case progressRole:
      if (auto bar = jobProgressBar(job)) return bar->fraction;
      // An invalid value means no bar, which is not the same as a bar at 0; the delegate also
      // places the text by it.
      return {};
    case progressPausedRole:
      return job.state == TransferState::paused;
    case reconnectOriginRole:
      return job.state == TransferState::interrupted ? QString::fromStdString(remoteOrigin(job))
                                                     : QString();
    case activeRole:
      return job.state == TransferState::running || job.state == TransferState::paused ||
             job.state == TransferState::interrupted;
    case idRole:
      return QString::fromStdString(job.id);
    default:
      return {};
  }
}

QVariant TransferQueueModel::groupData(const QueueRow& row, int role) const {
  // Finds the row's index from its address, so row must be a reference into rows_ itself; a copy
  // would give a meaningless index into summaries_.
  const auto r = static_cast<std::size_t>(&row - rows_.data());
  const GroupSummary& group = summaries_[r];
  switch (role) {
    case stateRole:
      return static_cast<int>(group.displayState);
    case Qt::DisplayRole:
    case sourceNameRole:
      return row.name;
    case countTextRole:
      return QStringLiteral("(%1/%2)").arg(group.finishedCount).arg(group.memberCount);
    case statusTextRole:
      return groupStatusText(group);
    case progressRole:
      if (auto bar = groupProgressBar(group)) return bar->fraction;
      return {};
    case progressPausedRole:
      return group.displayState == TransferState::paused;
    case reconnectOriginRole:
      return group.displayState == TransferState::interrupted && group.retryOrigin
                 ? QString::fromStdString(*group.retryOrigin)
                 : QString();
    case expandedRole:
      return isExpanded(row.groupID);
    case activeRole:
      return group.active;
    case idRole:
      return QString::fromStdString(row.groupID);
    default:
      return {};
  }
}

}  // namespace corvanthel::file_tab
