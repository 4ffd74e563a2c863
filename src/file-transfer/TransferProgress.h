#pragma once
// Turning the per-chunk reports of a streaming job into the job's published byte count
// and its speed, at most five changes a second however small the chunks; and the combined
// figures of a folder group as its queue row shows them. The speed is the rate the byte
// count itself rose at over the last seconds, so the two never tell different stories.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "file-transfer/TransferJob.h"

namespace corvanthel::file_transfer {

using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;

struct ProgressSample {
  struct Point {
    std::chrono::steady_clock::time_point at;
    std::uint64_t bytes = 0;
  };
  std::uint64_t bytes = 0;  // reported since the current run started
  std::chrono::steady_clock::time_point lastFlush;
  std::uint64_t base = 0;  // offset the current run started at
  // The start and the published counts since, as far back as the rate window needs.
  std::deque<Point> points;
};

class ProgressAccumulator {
 public:
  static constexpr std::chrono::milliseconds flushInterval{200};
  // How far back the speed looks.
  static constexpr std::chrono::seconds rateWindow{3};

  explicit ProgressAccumulator(ProgressClock clock);

  // A run starts (again once its target is decided, so that time spent asking does not
  // count): nothing published for the job until the first flush interval.
  void start(const JobId& id, std::uint64_t base);
  void finish(const JobId& id);
  bool has(const JobId& id) const { return samples_.contains(id); }

  // One chunk of the job reached the destination; writes `transferred` and
  // `bytesPerSecond` into its element of `jobs` when the flush interval has passed.
  void record(const JobId& id, std::uint64_t bytes, std::vector<TransferJob>& jobs);

 private:
  ProgressClock clock_;
  std::map<JobId, ProgressSample> samples_;
};

struct GroupProgress {
  std::uint64_t transferred = 0;
  std::uint64_t total = 0;
  double bytesPerSecond = 0;  // of the running jobs
  TransferState state = TransferState::completed;

  // Between 0 and 1; 0 for an empty group.
  double fraction() const;
  bool operator==(const GroupProgress&) const = default;
};

GroupProgress groupProgress(const std::vector<TransferJob>& jobs);

}  // namespace corvanthel::file_transfer
