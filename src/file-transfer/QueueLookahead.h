#pragma once
// The network work the queue has its providers do ahead for the next few queued jobs
// while one job runs, so that a folder of small files does not wait for each file's round
// trips in turn: which jobs get it, and when it is of no more use (the job left the
// queue, was rebound or changed, another run touched its paths, or the work grew old).
// The queue shows none of it: no job starts sooner, and nothing is written but the
// new, empty files made ahead for uploads, which go again when their jobs do not run.
//
// Not guarded itself: the engine holds its lock around every member, and makes the
// provider requests (start) and gives work back (destroying it) without that lock.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "file-transfer/TransferJob.h"

namespace corvanthel::file_transfer {

class QueueLookahead {
 public:
  // The queued jobs after the running one that have work ahead at once.
  static constexpr std::size_t kJobsAhead = 4;
  // A run with more left to stream than this keeps the connection busy long enough by
  // itself; the work for the jobs after it waits for a shorter run.
  static constexpr std::uint64_t kShortRunBytes = 8ull << 20;
  // Answers older than this when their job starts are asked again by the run.
  static constexpr std::chrono::milliseconds kFreshFor{2000};

  using Clock = std::chrono::steady_clock;

  // The work for one job, as the job stood when it was planned.
  struct Work {
    JobId id;
    std::shared_ptr<FileProvider> source, dest;
    std::string sourcePath, destPath;
    bool wantsRead = false;    // the run reads its source from byte 0
    bool wantsExists = false;  // the run asks whether its target exists
    std::unique_ptr<Lookahead> read, exists, create;
    Clock::time_point started;
    std::size_t listed = 0;  // the job's place in the list when planned, looked at first
  };
  // A file made ahead for a job that a lost connection held back, which its provider
  // may have been unable to remove.
  struct MadeAhead {
    std::string origin;
    std::string path;
  };
  using Dropped = std::vector<Work>;

  // Work for the queued jobs that run after `running`, up to kJobsAhead of them, that
  // have none yet; it counts as under way until settled.
  std::vector<Work> plan(const std::vector<TransferJob>& jobs, const TransferJob& running);
  // Sends the planned work's requests to its providers.
  static void start(Work& work, Clock::time_point now);
  // Keeps started work for its job, or hands it back when the job changed meanwhile.
  std::optional<Work> settle(Work work, const std::vector<TransferJob>& jobs);
  // The work for the job about to run when it is still fresh and fits the job; what does
  // not goes to `dropped`.
  std::optional<Work> take(const TransferJob& job, Clock::time_point now, Dropped& dropped);
  // Work whose job is no longer queued as planned.
  Dropped dropStale(const std::vector<TransferJob>& jobs);
  // Work that asked about a path a run has just written or removed.
  Dropped dropTouching(const FileProvider& provider, const std::string& path);
  Dropped dropAll();
  // The files made ahead over that connection that may still be there.
  std::vector<MadeAhead> takeMadeAhead(const std::string& origin);

 private:
  Dropped dropIf(const std::function<bool(const Work&)>& unfit);

  std::map<JobId, Work> table_;
  std::vector<JobId> underWay_;  // planned, not settled yet
  std::vector<MadeAhead> madeAhead_;
};

}  // namespace corvanthel::file_transfer
