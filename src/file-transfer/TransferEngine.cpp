/*
 * Runs queued transfers one at a time: a single loop takes the first queued job in the list, hands
 * a copy to the runner and settles the job when the runner returns. The list and the state of the
 * current run share one lock, which must be re-entrant because methods holding it call others that
 * take it again. Pause and cancel reach a running job through its pipe and token, while waiting
 * jobs change state directly. Running jobs, deleting files and giving back work done ahead happen
 * outside that lock.
 */
#include "file-transfer/TransferEngine.h"

#include <algorithm>
#include <iterator>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_transfer {

namespace {

bool inGroup(const TransferJob& job, const std::string& groupID) {
  return job.groupID && *job.groupID == groupID;
}

std::string cancelledLine(const TransferJob& job) {
  return "Cancelled " + lastPathComponent(job.sourcePath);
}

}  // namespace

TransferEngine::TransferEngine(JobRunner runner, EngineCallbacks callbacks, ProgressClock clock)
    : runner_(std::move(runner)), callbacks_(std::move(callbacks)), progress_(std::move(clock)) {}

std::vector<TransferJob> TransferEngine::jobs() const {
  Lock lock(mutex_);
  return jobs_;
}

std::optional<TransferJob> TransferEngine::job(const JobId& id) const {
  Lock lock(mutex_);
  const std::size_t at = indexOf(id);
  if (at == jobs_.size()) return std::nullopt;
  return jobs_[at];
}

bool TransferEngine::isRunning() const {
  Lock lock(mutex_);
  return isRunning_;
}

// Returns jobs_.size() when the id is not in the list, so callers compare with that before
// indexing. The caller holds the lock, which also guards lastFound_. The remembered place is only
// a hint, and the id check makes it harmless after an erase: a job found at 3 that moves to 2
// fails the check and is searched for again.
std::size_t TransferEngine::indexOf(const JobId& id) const {
  // The running job is looked up again and again: its place is tried first.
  if (lastFound_ < jobs_.size() && jobs_[lastFound_].id == id) return lastFound_;
  auto it = std::find_if(jobs_.begin(), jobs_.end(), [&](const auto& j) { return j.id == id; });
  if (it != jobs_.end()) lastFound_ = static_cast<std::size_t>(it - jobs_.begin());
  return static_cast<std::size_t>(it - jobs_.begin());
}

// The pointer goes into jobs_ and is good only while the lock is held and nothing is added to or
// erased from the list.
TransferJob* TransferEngine::find(const JobId& id) {
  const std::size_t at = indexOf(id);
  return at == jobs_.size() ? nullptr : &jobs_[at];
}

void TransferEngine::enqueue(TransferJob job) {
  Lock lock(mutex_);
  jobs_.push_back(std::move(job));
}

void TransferEngine::enqueue(std::vector<TransferJob> jobs) {
  Lock lock(mutex_);
  for (auto& job : jobs) jobs_.push_back(std::move(job));
}

// Runs the queue on the calling thread until nothing is queued, unless another call is already
// doing so; then it returns at once and that loop picks the job up.
void TransferEngine::enqueueAndProcess(TransferJob job) {
  enqueue(std::move(job));
  processQueue();
}

void TransferEngine::processQueue() {
  {
    Lock lock(mutex_);
    // One loop at a time. A second caller can leave because the running loop searches the list
    // again before it stops.
    if (isRunning_) return;
    isRunning_ = true;
  }
  for (;;) {
    std::optional<TransferJob> next;
    CancellationToken cancel;
    // The run takes up through its providers what was done ahead for it; the rest is
    // given back when the run has ended, without the lock.
    std::optional<QueueLookahead::Work> ahead;
    QueueLookahead::Dropped dropped;
    {
      Lock lock(mutex_);
      // List position decides, so a resumed job runs before later-enqueued ones.
      auto it = std::find_if(jobs_.begin(), jobs_.end(),
                             [](const auto& j) { return j.state == TransferState::queued; });
      if (it == jobs_.end()) {
        // Cleared under the same lock as the search that found nothing, so a job enqueued by
        // another thread is either seen by this loop or finds isRunning_ false and can start a new
        // one.
        isRunning_ = false;
        // Free space figures last for one pass over the queue; the next pass asks again.
        destSpaceCache_.clear();
        dropped = lookahead_.dropAll();
        return;
      }
      next = *it;
      ahead = lookahead_.take(*next, QueueLookahead::Clock::now(), dropped);
      // Taken is running: from here a cancel or pause reaches the run through its token
      // and pause request, even before the run has done its first step.
      it->state = next->state = TransferState::running;
      runningCancel_ = cancel;
      // A pause request that the previous run never took up must not stop this one.
      pauseRequested_.clear();
    }
    // Dropping work can call into a connection, so it is done after the lock is released and
    // before new work is started ahead.
    dropped.clear();
    lookAheadOf(*next);
    // The run gets a copy, which stays valid even when the job is removed from the list meanwhile.
    runner_(*this, *next, cancel);
    ahead.reset();
    Lock lock(mutex_);
    // The run is over, so a later cancel has no token to reach and cannot touch the next job
    // through this one.
    runningCancel_.reset();
    // A run that left its job unfinished would leave it running for ever.
    if (TransferJob* job = find(next->id);
        job && (job->state == TransferState::queued || job->state == TransferState::running)) {
      job->state = TransferState::failed;
      job->failure = "the transfer ended without a result";
    }
    // Jobs the run held back (the rest of a folder whose connection was lost) and what
    // was asked ahead about the paths this run wrote or removed are out of date.
    const TransferJob* listed = find(next->id);
    // A job removed during its run is no longer listed; the copy taken at the start then supplies
    // its paths. A path resolved only during the run is missing from that copy, so destPath stands
    // in.
    const TransferJob& ran = listed ? *listed : *next;
    if (!listed || ran.state == TransferState::interrupted)
      dropped = lookahead_.dropStale(jobs_);
    auto written =
        lookahead_.dropTouching(*ran.dest, ran.resolvedDestPath.value_or(ran.destPath));
    // Moved into `dropped`, which is declared before the lock and so is destroyed after it is
    // released.
    std::move(written.begin(), written.end(), std::back_inserter(dropped));
    // A move also changes the source side, so answers fetched ahead about the source path are
    // dropped too.
    if (ran.deleteSourceOnSuccess) {
      auto removed = lookahead_.dropTouching(*ran.source, ran.sourcePath);
      std::move(removed.begin(), removed.end(), std::back_inserter(dropped));
    }
  }
}

// Works in three steps so that nothing is sent while the lock is held: plan under the lock, start
// without it, settle under it again. Jobs may be cancelled, paused or removed during the middle
// step, so settle checks each piece against the current list and hands back what no longer fits.
void TransferEngine::lookAheadOf(const TransferJob& running) {
  std::vector<QueueLookahead::Work> planned;
  {
    Lock lock(mutex_);
    planned = lookahead_.plan(jobs_, running);
  }
  const auto now = QueueLookahead::Clock::now();
  for (auto& work : planned) QueueLookahead::start(work, now);
  QueueLookahead::Dropped unfit;  // given back once the lock is released
  Lock lock(mutex_);
  for (auto& work : planned)
    if (auto back = lookahead_.settle(std::move(work), jobs_)) unfit.push_back(std::move(*back));
}

void TransferEngine::dropStaleLookahead() {
  // Declared before the lock on purpose: locals are destroyed in reverse order, so the lock is
  // released before the dropped work is given back.
  QueueLookahead::Dropped dropped;
  Lock lock(mutex_);
  dropped = lookahead_.dropStale(jobs_);
}

// Needs the lock held. Leaves the request for the run to collect with takePauseRequest and stops
// the stream if there is one; without a pipe yet, setRunningPipe stops it when the stream begins.
// The job's state is not changed here.
void TransferEngine::pauseLocked(const JobId& id) {
  TransferJob* job = find(id);
  if (!job || job->state != TransferState::running) return;
  pauseRequested_.insert(id);
  if (runningPipe_) runningPipe_->stop();
}

void TransferEngine::pause(const JobId& id) {
  Lock lock(mutex_);
  pauseLocked(id);
}

void TransferEngine::resume(const JobId& id) {
  {
    Lock lock(mutex_);
    TransferJob* job = find(id);
    if (!job || job->state != TransferState::paused) return;
    job->state = TransferState::queued;
  }
  // Called with the lock released, because the callback may run the queue on this very thread.
  startQueue();
}

// Needs the lock held. A running job is only signalled, and jobs in the default case are left
// alone. Waiting jobs become cancelled here, and their partial files are collected in `partials`
// for the caller to delete once it has released the lock.
void TransferEngine::cancelLocked(const JobId& id, std::vector<PartialTarget>& partials) {
  TransferJob* job = find(id);
  if (!job) return;
  switch (job->state) {
    case TransferState::running:
      // The run sets the state, logs and removes its partial file once its stream stops.
      if (runningCancel_) runningCancel_->cancel();
      return;
    case TransferState::paused:
    case TransferState::interrupted:
      // Without a resolved path no target is known to delete, and a target that replaced an
      // existing file is left in place.
      if (job->resolvedDestPath && !job->overwroteExisting)
        partials.push_back({job->dest, *job->resolvedDestPath});
      [[fallthrough]];
    case TransferState::queued: {
      job->state = TransferState::cancelled;
      // Copied before any callback runs: `job` points into jobs_ and is not used after this.
      const auto group = job->groupID;
      log(cancelledLine(*job));
      if (group) checkGroupCompleted(*group);
      return;
    }
    default:
      return;
  }
}

// Call without the lock, since each deletion goes to the provider. The lock is taken per file,
// only for the refresh that follows it.
void TransferEngine::removePartials(const std::vector<PartialTarget>& partials) {
  for (const auto& partial : partials) {
    FileEntry entry;
    entry.name = lastPathComponent(partial.path);
    entry.path = partial.path;
    // A partial file that is already gone, or a connection that is down, is no news.
    (void)partial.dest->deleteEntry(entry);
    Lock lock(mutex_);
    refreshPanes(*partial.dest);
  }
}

void TransferEngine::cancel(const JobId& id) {
  std::vector<PartialTarget> partials;
  {
    Lock lock(mutex_);
    cancelLocked(id, partials);
  }
  dropStaleLookahead();
  removePartials(partials);
}

void TransferEngine::remove(const JobId& id) {
  std::vector<PartialTarget> partials;
  {
    Lock lock(mutex_);
    TransferJob* job = find(id);
    if (!job) return;
    // Cancelled before it is erased, since cancelLocked finds the job by its id. A running job
    // leaves the list at once while its run is still stopping; updateJob then returns false for
    // it.
    if (!isFinished(job->state)) cancelLocked(id, partials);
    std::erase_if(jobs_, [&](const auto& j) { return j.id == id; });
  }
  dropStaleLookahead();
  removePartials(partials);
}

void TransferEngine::pauseGroup(const std::string& groupID) {
  {
    Lock lock(mutex_);
    for (auto& job : jobs_) {
      if (!inGroup(job, groupID)) continue;
      // A queued job is paused directly and so never starts; a running one only gets a request and
      // changes state when its run stops.
      if (job.state == TransferState::queued)
        job.state = TransferState::paused;
      else if (job.state == TransferState::running)
        pauseLocked(job.id);
    }
  }
  dropStaleLookahead();
}

void TransferEngine::resumeGroup(const std::string& groupID) {
  {
    Lock lock(mutex_);
    for (auto& job : jobs_)
      if (inGroup(job, groupID) && job.state == TransferState::paused)
        job.state = TransferState::queued;
  }
  startQueue();
}

void TransferEngine::cancelGroup(const std::string& groupID) {
  std::vector<PartialTarget> partials;
  {
    Lock lock(mutex_);
    std::vector<JobId> ids;
    for (const auto& job : jobs_)
      if (inGroup(job, groupID)) ids.push_back(job.id);
    // Goes by collected ids, since each cancel looks its job up afresh and may run callbacks.
    for (const auto& id : ids) cancelLocked(id, partials);
  }
  dropStaleLookahead();
  removePartials(partials);
}

void TransferEngine::removeGroup(const std::string& groupID) {
  std::vector<PartialTarget> partials;
  {
    Lock lock(mutex_);
    std::vector<JobId> ids;
    for (const auto& job : jobs_)
      if (inGroup(job, groupID) && !isFinished(job.state)) ids.push_back(job.id);
    // Done while the jobs are still listed, so that cancelling the last open one can still report
    // the group as completed.
    for (const auto& id : ids) cancelLocked(id, partials);
    std::erase_if(jobs_, [&](const auto& j) { return inGroup(j, groupID); });
  }
  dropStaleLookahead();
  removePartials(partials);
}

void TransferEngine::cancelAll() {
  std::vector<PartialTarget> partials;
  {
    Lock lock(mutex_);
    // Decided before the cancels below change the states, otherwise the log line could be missed.
    const bool any = std::any_of(jobs_.begin(), jobs_.end(), [](const auto& j) {
      return j.state == TransferState::queued || j.state == TransferState::running ||
             j.state == TransferState::paused;
    });
    std::vector<JobId> ids;
    for (const auto& job : jobs_)
      if (job.state == TransferState::queued || job.state == TransferState::paused)
        ids.push_back(job.id);
    for (const auto& id : ids) cancelLocked(id, partials);
    if (runningCancel_) runningCancel_->cancel();
    if (any) log("Cancelled all transfers");
  }
  dropStaleLookahead();
  removePartials(partials);
}

void TransferEngine::clearFinished() {
  Lock lock(mutex_);
  std::erase_if(jobs_, [](const auto& j) { return isFinished(j.state); });
  // A group's mark goes only when none of its jobs are left. While some remain, the mark stays and
  // keeps the group from being reported twice.
  std::erase_if(notifiedGroups_, [&](const std::string& group) {
    return std::none_of(jobs_.begin(), jobs_.end(),
                        [&](const auto& j) { return inGroup(j, group); });
  });
}

// Puts a new connection in place of the old one in each job whose source or destination has the
// same origin. States stay as they are; requeueInterrupted sets held jobs going again.
void TransferEngine::rebindProvider(const std::shared_ptr<FileProvider>& provider) {
  const std::string origin = provider->origin();
  std::vector<QueueLookahead::MadeAhead> made;
  {
    Lock lock(mutex_);
    for (auto& job : jobs_) {
      if (job.source && job.source->origin() == origin) job.source = provider;
      if (job.dest && job.dest->origin() == origin) job.dest = provider;
    }
    // Taken out before the stale work is dropped, so the files can be removed through the new
    // provider below.
    made = lookahead_.takeMadeAhead(origin);
  }
  dropStaleLookahead();
  // A file made ahead for a job that the lost connection held back is still empty
  // unless someone wrote it since; the old connection could not remove it.
  for (const auto& file : made) {
    // Only a known size of 0 leads to deletion; a missing answer or any content leaves the file
    // alone.
    if (provider->fileSize(file.path) != std::optional<std::uint64_t>(0)) continue;
    FileEntry entry;
    entry.name = lastPathComponent(file.path);
    entry.path = file.path;
    (void)provider->deleteEntry(entry);
  }
}

std::size_t TransferEngine::holdOrigin(const std::string& origin) {
  std::size_t waiting = 0;
  {
    Lock lock(mutex_);
    for (auto& job : jobs_) {
      if (isFinished(job.state)) continue;
      if (!(job.source && job.source->origin() == origin) &&
          !(job.dest && job.dest->origin() == origin))
        continue;
      // Counts each unfinished job with either end on this origin, but only queued ones become
      // interrupted. With one running, two queued and one paused job, it returns 4 and holds 2.
      ++waiting;
      if (job.state == TransferState::queued) job.state = TransferState::interrupted;
    }
  }
  dropStaleLookahead();
  return waiting;
}

void TransferEngine::requeueInterrupted(const std::string& origin) {
  {
    Lock lock(mutex_);
    for (auto& job : jobs_) {
      if (job.state != TransferState::interrupted) continue;
      if ((job.source && job.source->origin() == origin) ||
          (job.dest && job.dest->origin() == origin))
        job.state = TransferState::queued;
    }
  }
  startQueue();
}

// Runs `change` under the lock, so it should be short and must not keep the reference. False means
// the job was removed.
bool TransferEngine::updateJob(const JobId& id, const std::function<void(TransferJob&)>& change) {
  Lock lock(mutex_);
  TransferJob* job = find(id);
  if (!job) return false;
  change(*job);
  return true;
}

// Reports a group once, when none of its jobs is unfinished. Two completed jobs give true; one
// completed and one cancelled give false. Jobs already removed from the list do not count.
void TransferEngine::checkGroupCompleted(const std::string& groupID) {
  Lock lock(mutex_);
  if (notifiedGroups_.contains(groupID)) return;
  bool any = false, allCompleted = true;
  for (const auto& job : jobs_) {
    if (!inGroup(job, groupID)) continue;
    if (!isFinished(job.state)) return;
    any = true;
    allCompleted = allCompleted && job.state == TransferState::completed;
  }
  if (!any) return;
  // Marked before the callback, so a callback that leads back here does not report the group
  // again.
  notifiedGroups_.insert(groupID);
  if (callbacks_.onGroupCompleted) callbacks_.onGroupCompleted(groupID, allCompleted);
}

// The stream never waits here for whoever holds the queue's lock (the window reading the
// list, a control): what it reports meanwhile is added in with its next report.
void TransferEngine::recordProgress(const JobId& id, std::uint64_t bytes) {
  // When the lock is busy, the bytes are put aside under a second, briefly held mutex. For
  // example, 4096 bytes put aside and a next report of 8192 are recorded together as 12288.
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (!lock.owns_lock()) {
    std::lock_guard hold(unrecordedMutex_);
    unrecorded_[id] += bytes;
    return;
  }
  progress_.record(id, bytes + takeUnrecorded(id), jobs_);
}

// Reads and clears in one step, so no bytes are counted twice. Callers already hold mutex_; code
// holding unrecordedMutex_ must never wait for mutex_, or the two could deadlock.
std::uint64_t TransferEngine::takeUnrecorded(const JobId& id) {
  std::lock_guard hold(unrecordedMutex_);
  const auto it = unrecorded_.find(id);
  if (it == unrecorded_.end()) return 0;
  const std::uint64_t bytes = it->second;
  unrecorded_.erase(it);
  return bytes;
}

void TransferEngine::startProgress(const JobId& id, std::uint64_t base) {
  Lock lock(mutex_);
  (void)takeUnrecorded(id);  // of an earlier run
  progress_.start(id, base);
}

void TransferEngine::finishProgress(const JobId& id) {
  Lock lock(mutex_);
  (void)takeUnrecorded(id);
  progress_.finish(id);
}

void TransferEngine::setRunningPipe(ChunkPipe* pipe) {
  Lock lock(mutex_);
  runningPipe_ = pipe;
  // Only the running job has pause requests: one that came before its stream began
  // stops the stream at once.
  if (pipe && !pauseRequested_.empty()) pipe->stop();
}

// Answers true once per request, as asking also clears it. This lets a run tell a pause from
// another reason for its stream to stop.
bool TransferEngine::takePauseRequest(const JobId& id) {
  Lock lock(mutex_);
  return pauseRequested_.erase(id) > 0;
}

void TransferEngine::log(const std::string& line) {
  Lock lock(mutex_);
  // The callback runs with the lock held, so it must not wait for another thread that needs the
  // engine.
  if (callbacks_.onLog) callbacks_.onLog(line);
}

// Nothing means that no figure was stored under this key since the queue last ran empty.
std::optional<std::uint64_t> TransferEngine::cachedFreeSpace(const std::string& key) const {
  Lock lock(mutex_);
  auto it = destSpaceCache_.find(key);
  if (it == destSpaceCache_.end()) return std::nullopt;
  return it->second;
}

void TransferEngine::cacheFreeSpace(const std::string& key, std::uint64_t bytes) {
  Lock lock(mutex_);
  destSpaceCache_[key] = bytes;
}

void TransferEngine::refreshPanes(FileProvider& provider) {
  Lock lock(mutex_);
  if (callbacks_.onPaneShouldRefresh) callbacks_.onPaneShouldRefresh(provider);
}

std::optional<ConflictPolicy> TransferEngine::askConflict(const TransferJob& job) {
  std::function<ConflictPolicy(const TransferJob&)> ask;
  {
    Lock lock(mutex_);
    // Copied out so the question is asked without the lock; the list and controls stay usable
    // until the answer comes. Without a callback the result is empty and the caller must decide.
    ask = callbacks_.resolveConflict;
  }
  if (!ask) return std::nullopt;
  return ask(job);
}

void TransferEngine::startQueue() {
  std::function<void()> start;
  {
    Lock lock(mutex_);
    // Only the copy is made under the lock. Calling it there could hold the lock through whole
    // transfers if it runs processQueue directly.
    start = callbacks_.startQueue;
  }
  if (start) start();
}

}  // namespace corvanthel::file_transfer
