#pragma once
// The queue behind a file-manager tab's copies and moves: the list of jobs it publishes,
// the loop that runs queued jobs strictly one after another, and the user's controls
// (pause, resume, cancel, remove) by job, by folder group and for everything.
//
// Every member may be called from any thread; the state is guarded by one lock that is
// never held while a job streams. Callbacks run with that lock held, so they may call
// back into the engine but must not wait for another thread that does.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "file-transfer/ChunkPipe.h"
#include "file-transfer/QueueLookahead.h"
#include "file-transfer/TransferJob.h"
#include "file-transfer/TransferProgress.h"

namespace corvanthel::file_transfer {

class TransferEngine;

// Runs one job (a copy taken when the queue picked it, which made it running) to a state
// other than running, writing its changes back through TransferEngine::updateJob;
// `cancel` is raised by the controls from the moment the job is picked.
using JobRunner =
    std::function<void(TransferEngine&, const TransferJob&, const CancellationToken& cancel)>;

struct EngineCallbacks {
  std::function<void(const std::string& line)> onLog;
  std::function<void(FileProvider&)> onPaneShouldRefresh;
  // Every job of the group has finished; `allCompleted` is false when any of them failed,
  // was skipped or cancelled, so that a folder move removes only the files it moved.
  std::function<void(const std::string& groupID, bool allCompleted)> onGroupCompleted;
  // Asked, on the running job's thread, what to do about a target that exists; it may
  // wait for the user. Unset: the job is skipped.
  std::function<ConflictPolicy(const TransferJob&)> resolveConflict;
  // Asked to run processQueue() soon (on a thread of its own) after a resume or requeue.
  std::function<void()> startQueue;
};

class TransferEngine {
 public:
  TransferEngine(JobRunner runner, EngineCallbacks callbacks, ProgressClock clock);

  std::vector<TransferJob> jobs() const;
  std::optional<TransferJob> job(const JobId& id) const;
  bool isRunning() const;

  void enqueue(TransferJob job);
  void enqueue(std::vector<TransferJob> jobs);
  // Runs queued jobs in list order until none is left; returns at once when another
  // call is already running them.
  void processQueue();
  // Queues the job, then runs the queue as processQueue does, on the calling thread.
  void enqueueAndProcess(TransferJob job);

  void pause(const JobId& id);
  void resume(const JobId& id);
  void cancel(const JobId& id);
  void remove(const JobId& id);
  void pauseGroup(const std::string& groupID);
  void resumeGroup(const std::string& groupID);
  void cancelGroup(const std::string& groupID);
  void removeGroup(const std::string& groupID);
  void cancelAll();
  void clearFinished();

  // A new connection to a server: the jobs of its origin (a reconnect of the same server)
  // use it from now on, in any state; jobs of any other server are left as they are.
  // Removes files made ahead over the lost connection: call it on a worker.
  void rebindProvider(const std::shared_ptr<FileProvider>& provider);
  // The jobs of a server that no pane reaches any more (its host now leads elsewhere)
  // wait: queued ones become interrupted. How many unfinished jobs use that origin.
  std::size_t holdOrigin(const std::string& origin);
  void requeueInterrupted(const std::string& origin);

  // For the run of a job.
  // Applies `change` to the job with that id; false when it is no longer listed.
  bool updateJob(const JobId& id, const std::function<void(TransferJob&)>& change);
  void checkGroupCompleted(const std::string& groupID);
  // Never waits for the lock: bytes reported while it is held elsewhere count with the
  // next report that finds it free.
  void recordProgress(const JobId& id, std::uint64_t bytes);
  void startProgress(const JobId& id, std::uint64_t base);
  void finishProgress(const JobId& id);
  // The pipe a pause closes (at once when the pause came before it); cleared (nullptr)
  // when the stream has ended.
  void setRunningPipe(ChunkPipe* pipe);
  // Whether a pause was asked for the job, clearing the request.
  bool takePauseRequest(const JobId& id);
  void log(const std::string& line);
  std::optional<std::uint64_t> cachedFreeSpace(const std::string& key) const;
  void cacheFreeSpace(const std::string& key, std::uint64_t bytes);
  void refreshPanes(FileProvider& provider);
  // The answer of resolveConflict (asked without the lock held), nothing when unset.
  std::optional<ConflictPolicy> askConflict(const TransferJob& job);

 private:
  struct PartialTarget {
    std::shared_ptr<FileProvider> dest;
    std::string path;
  };
  using Lock = std::lock_guard<std::recursive_mutex>;

  // The job's place in jobs_, or jobs_.size().
  std::size_t indexOf(const JobId& id) const;
  TransferJob* find(const JobId& id);
  void cancelLocked(const JobId& id, std::vector<PartialTarget>& partials);
  void removePartials(const std::vector<PartialTarget>& partials);
  void pauseLocked(const JobId& id);
  void startQueue();
  // Work ahead for the jobs after `running`, started without the lock; what no longer
  // fits its job by the time it is under way is given back at once.
  void lookAheadOf(const TransferJob& running);
  // Gives back the work ahead of jobs that the controls changed.
  void dropStaleLookahead();
  // Bytes reported while the lock was held elsewhere, taken for the job.
  std::uint64_t takeUnrecorded(const JobId& id);

  JobRunner runner_;
  EngineCallbacks callbacks_;
  mutable std::recursive_mutex mutex_;
  std::vector<TransferJob> jobs_;
  mutable std::size_t lastFound_ = 0;  // where indexOf found a job last
  bool isRunning_ = false;
  std::optional<CancellationToken> runningCancel_;
  ChunkPipe* runningPipe_ = nullptr;
  std::set<JobId> pauseRequested_;
  std::set<std::string> notifiedGroups_;
  ProgressAccumulator progress_;
  std::mutex unrecordedMutex_;  // never held while taking mutex_
  std::map<JobId, std::uint64_t> unrecorded_;
  std::map<std::string, std::uint64_t> destSpaceCache_;
  QueueLookahead lookahead_;
};

}  // namespace corvanthel::file_transfer
