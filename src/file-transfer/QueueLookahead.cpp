/*
 * Keeps a table of requests sent ahead for queued jobs, keyed by job id. Work is planned, started,
 * then settled into the table, and taken out when its job runs. Each step compares the work with
 * the job as it now stands, and work that no longer fits is handed back to the caller instead of
 * being destroyed here.
 */
#include "file-transfer/QueueLookahead.h"

#include <algorithm>

namespace corvanthel::file_transfer {

namespace {

using Work = QueueLookahead::Work;

// Whether the work still answers what the job's run will ask.
bool fits(const Work& work, const TransferJob& job) {
  // The two flags are derived again as in plan: a job that has since begun to continue a partial
  // target no longer reads from byte 0, so a read opened there is no use to it.
  return job.state == TransferState::queued && job.source == work.source && job.dest == work.dest &&
         job.sourcePath == work.sourcePath && job.destPath == work.destPath &&
         work.wantsRead == !job.continuesPartialTarget() &&
         work.wantsExists == !job.resolvedDestPath;
}

// A long queue is searched only when the job moved since it was planned.
const TransferJob* findJob(const std::vector<TransferJob>& jobs, const Work& work) {
  // The remembered place is only a hint, so the id is checked before it is trusted. The pointer is
  // good only as long as the list is unchanged.
  if (work.listed < jobs.size() && jobs[work.listed].id == work.id) return &jobs[work.listed];
  const JobId& id = work.id;
  auto it = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == id; });
  return it == jobs.end() ? nullptr : &*it;
}

std::uint64_t bytesLeft(const TransferJob& job) {
  const std::uint64_t done = job.continuesPartialTarget() ? job.transferred : 0;
  // Guards the unsigned subtraction: 10 bytes with 12 done gives 0, not a huge number.
  return job.size > done ? job.size - done : 0;
}

}  // namespace

std::vector<Work> QueueLookahead::plan(const std::vector<TransferJob>& jobs,
                                       const TransferJob& running) {
  std::vector<Work> planned;
  // A 12 MiB job continuing after 5 MiB has 7 MiB left and passes the 8 MiB limit; started from
  // scratch it would not.
  if (bytesLeft(running) > kShortRunBytes) return planned;
  std::size_t ahead = 0;
  for (std::size_t listed = 0; listed < jobs.size() && ahead < kJobsAhead; ++listed) {
    const TransferJob& job = jobs[listed];
    if (job.state != TransferState::queued || job.id == running.id) continue;
    // Jobs that already have work count too. If two of the next four have some, only the other two
    // are planned, so repeated calls never reach further ahead.
    ++ahead;
    if (table_.contains(job.id) || std::ranges::find(underWay_, job.id) != underWay_.end())
      continue;
    Work work;
    work.id = job.id;
    work.source = job.source;
    work.dest = job.dest;
    work.sourcePath = job.sourcePath;
    work.destPath = job.destPath;
    work.wantsRead = !job.continuesPartialTarget();
    work.wantsExists = !job.resolvedDestPath;
    work.listed = listed;
    underWay_.push_back(job.id);
    planned.push_back(std::move(work));
  }
  return planned;
}

void QueueLookahead::start(Work& work, Clock::time_point now) {
  work.started = now;
  if (work.wantsRead) work.read = work.source->lookaheadRead(work.sourcePath, 0);
  if (!work.wantsExists) return;
  // The run writes the target from byte 0 whenever nothing is there. Made ahead, the
  // file answers the question too: where something is there, the run asks again.
  work.create = work.dest->lookaheadCreate(work.destPath);
  if (!work.create) work.exists = work.dest->lookaheadExists(work.destPath);
}

std::optional<Work> QueueLookahead::settle(Work work, const std::vector<TransferJob>& jobs) {
  // Done before any return, or a job whose work is refused could never be planned again.
  std::erase(underWay_, work.id);
  const TransferJob* job = findJob(jobs, work);
  if (!job || !fits(work, *job) || table_.contains(work.id)) return work;
  // Copied first, because the work that holds the id is moved from in the same call.
  const JobId id = work.id;
  table_.emplace(id, std::move(work));
  return std::nullopt;
}

std::optional<Work> QueueLookahead::take(const TransferJob& job, Clock::time_point now,
                                         Dropped& dropped) {
  auto it = table_.find(job.id);
  if (it == table_.end()) return std::nullopt;
  Work work = std::move(it->second);
  table_.erase(it);
  // The job must still be queued here, since fits asks for that state. Work exactly 2000 ms old is
  // still used. The entry has left the table either way.
  if (!fits(work, job) || now - work.started > kFreshFor) {
    dropped.push_back(std::move(work));
    return std::nullopt;
  }
  return work;
}

QueueLookahead::Dropped QueueLookahead::dropIf(const std::function<bool(const Work&)>& unfit) {
  Dropped dropped;
  for (auto it = table_.begin(); it != table_.end();) {
    if (unfit(it->second)) {
      dropped.push_back(std::move(it->second));
      // Erasing gives the next position; the erased iterator must not be advanced.
      it = table_.erase(it);
    } else {
      ++it;
    }
  }
  return dropped;
}

QueueLookahead::Dropped QueueLookahead::dropStale(const std::vector<TransferJob>& jobs) {
  return dropIf([&](const Work& work) {
    const TransferJob* job = findJob(jobs, work);
    if (job && fits(work, *job)) return false;
    // Noted before the work is handed back, as the origin and path are read from it.
    if (job && work.create && job->state == TransferState::interrupted)
      madeAhead_.push_back({work.dest->origin(), work.destPath});
    return true;
  });
}

std::vector<QueueLookahead::MadeAhead> QueueLookahead::takeMadeAhead(const std::string& origin) {
  std::vector<MadeAhead> taken;
  // Entries for other origins stay until their own origin is asked for.
  std::erase_if(madeAhead_, [&](MadeAhead& made) {
    if (made.origin != origin) return false;
    taken.push_back(std::move(made));
    return true;
  });
  return taken;
}

QueueLookahead::Dropped QueueLookahead::dropTouching(const FileProvider& provider,
                                                     const std::string& path) {
  const std::string origin = provider.origin();
  return dropIf([&](const Work& work) {
    // Path and origin must both match, since the same path on another server is a different file.
    // Only the exact path counts, not what lies below it.
    return (work.destPath == path && work.dest->origin() == origin) ||
           (work.sourcePath == path && work.source->origin() == origin);
  });
}

QueueLookahead::Dropped QueueLookahead::dropAll() {
  return dropIf([](const Work&) { return true; });
}

}  // namespace corvanthel::file_transfer
