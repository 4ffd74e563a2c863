/*
 * Sums the chunks reported for a job, copies the sum and a windowed rate into the job list at
 * intervals, and folds a list of jobs into one set of figures. A sample lives from start to
 * finish, with record adding to it in between. The samples have no lock of their own, so calls
 * must not overlap.
 */
#include "file-transfer/TransferProgress.h"

#include <algorithm>

namespace corvanthel::file_transfer {

ProgressAccumulator::ProgressAccumulator(ProgressClock clock) : clock_(std::move(clock)) {}

void ProgressAccumulator::start(const JobId& id, std::uint64_t base) {
  const auto now = clock_();
  samples_[id] = ProgressSample{0, now, base, {{now, 0}}};
}

void ProgressAccumulator::finish(const JobId& id) { samples_.erase(id); }

void ProgressAccumulator::record(const JobId& id, std::uint64_t bytes,
                                 std::vector<TransferJob>& jobs) {
  const auto now = clock_();
  // A report without a start opens a sample at base 0.
  auto it = samples_.try_emplace(id, ProgressSample{0, now, 0, {{now, 0}}}).first;
  ProgressSample& sample = it->second;
  sample.bytes += bytes;
  auto& points = sample.points;
  // Bytes held back here stay in the sum for a later report; finish drops them unpublished, so a
  // run that completes or pauses writes its final count itself.
  if (now - sample.lastFlush < flushInterval) return;

  // The oldest point kept is the last one at or before the window's start.
  while (points.size() >= 2 && points[1].at <= now - rateWindow) points.pop_front();
  // With points at 0, 1, 2, 3 and 4 s and now at 5 s, the front is the 2 s point; 20 MiB there and
  // 50 MiB now give 10 MiB/s.
  const std::chrono::duration<double> span = now - points.front().at;
  const double rate = span.count() > 0
                          ? static_cast<double>(sample.bytes - points.front().bytes) / span.count()
                          : 0;
  points.push_back({now, sample.bytes});
  auto job = std::find_if(jobs.begin(), jobs.end(), [&](const auto& j) { return j.id == id; });
  if (job != jobs.end()) {
    job->transferred = sample.bytes + sample.base;
    job->bytesPerSecond = rate;
  }
  sample.lastFlush = now;
}

double GroupProgress::fraction() const {
  if (total == 0) return 0;
  return static_cast<double>(std::min(transferred, total)) / static_cast<double>(total);
}

namespace {

TransferState combinedState(const std::vector<TransferJob>& jobs) {
  // The first state listed here that some job has wins, so one failed job among queued ones shows
  // as failed. An empty list, or only completed, skipped and cancelled jobs, gives completed.
  const TransferState order[] = {TransferState::running, TransferState::interrupted,
                                 TransferState::failed, TransferState::paused,
                                 TransferState::queued};
  for (TransferState state : order)
    if (std::any_of(jobs.begin(), jobs.end(), [&](const auto& j) { return j.state == state; }))
      return state;
  return TransferState::completed;
}

}  // namespace

GroupProgress groupProgress(const std::vector<TransferJob>& jobs) {
  GroupProgress group;
  for (const auto& job : jobs) {
    group.transferred += job.transferred;
    group.total += job.size;
    if (job.state == TransferState::running) group.bytesPerSecond += job.bytesPerSecond;
  }
  group.state = combinedState(jobs);
  return group;
}

}  // namespace corvanthel::file_transfer
