/*
 * Checks transfer progress in two halves, with no file or connection involved. The accumulator
 * tests start a sample for a job, move a hand-driven clock, record chunks and read what was
 * published into the job list, so timing is exact and no test sleeps. The group tests build job
 * lists with fixed figures and compare the single state and sums folded out of them.
 */
#include <gtest/gtest.h>

#include "file-transfer/TransferProgress.h"

namespace corvanthel::file_transfer {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The null providers are enough because these tests only read a job's id, state and figures and
// never run it.
TransferJob job(TransferState state, std::uint64_t size = 0, std::uint64_t transferred = 0,
                double bytesPerSecond = 0) {
  TransferJob j(nullptr, "/src/a", nullptr, "/dst/a", size, ConflictPolicy::overwrite);
  j.state = state;
  j.transferred = transferred;
  j.bytesPerSecond = bytesPerSecond;
  return j;
}

struct ManualClock {
  Clock::time_point now{};
  ProgressClock source() {
    // The returned function holds a pointer to this clock, so the clock must outlive it and stay
    // where it is.
    return [this] { return now; };
  }
};

class ProgressAccumulatorTest : public testing::Test {
 protected:
  ManualClock clock;
  // Declared after the clock because members initialise in order and this one takes its time
  // source from it.
  ProgressAccumulator progress{clock.source()};
  std::vector<TransferJob> jobs{job(TransferState::running, 20'000'000)};
  // A reference into the first job: it dangles once the list is cleared or reallocated.
  const JobId& id() const { return jobs[0].id; }
};

TEST_F(ProgressAccumulatorTest, ChunksWithinTheIntervalPublishNothing) {
  progress.start(id(), 0);
  for (int i = 0; i < 10; ++i) {
    clock.now += 19ms;
    progress.record(id(), 1000, jobs);
  }
  EXPECT_EQ(jobs[0].transferred, 0u);
  EXPECT_EQ(jobs[0].bytesPerSecond, 0);
  // 190 ms have passed so far; these 10 ms reach the 200 ms interval, and all 11 chunks are
  // published together.
  clock.now += 10ms;
  progress.record(id(), 1000, jobs);
  EXPECT_EQ(jobs[0].transferred, 11'000u);
  EXPECT_NEAR(jobs[0].bytesPerSecond, 11'000 / 0.2, 1e-6);
}

// The speed is the rate the shown count rose at over the last three seconds: a slow start
// is forgotten once it is that far back, a steady stream shows its rate, and after a
// stall the speed has fallen as far as the count says.
TEST_F(ProgressAccumulatorTest, TheSpeedIsTheRateTheShownCountRoseAtLately) {
  progress.start(id(), 0);
  clock.now += 1s;
  progress.record(id(), 100'000, jobs);
  for (int i = 0; i < 16; ++i) {
    clock.now += 250ms;
    progress.record(id(), 1'000'000, jobs);
  }
  EXPECT_EQ(jobs[0].transferred, 16'100'000u);
  // At 5 s the window reaches back to 2 s, when the count was 4,100,000: 12,000,000 bytes in 3 s.
  EXPECT_NEAR(jobs[0].bytesPerSecond, 4'000'000, 1e-6);
  clock.now += 2s;
  progress.record(id(), 1'000'000, jobs);
  EXPECT_EQ(jobs[0].transferred, 17'100'000u);
  // At 7 s the window starts at 4 s, where the count was 12,100,000.
  EXPECT_NEAR(jobs[0].bytesPerSecond, 5'000'000 / 3.0, 1e-6) << "what came in the last 3 s";
}

TEST_F(ProgressAccumulatorTest, AResumedRunCountsWhatWasAlreadyThere) {
  progress.start(id(), 10'000'000);
  clock.now += 300ms;
  progress.record(id(), 500'000, jobs);
  EXPECT_EQ(jobs[0].transferred, 10'500'000u);
}

TEST_F(ProgressAccumulatorTest, AReportWithoutASampleStartsOneAndPublishesNothing) {
  progress.record(id(), 5000, jobs);
  EXPECT_TRUE(progress.has(id()));
  EXPECT_EQ(jobs[0].transferred, 0u);
  clock.now += 200ms;
  progress.record(id(), 5000, jobs);
  EXPECT_EQ(jobs[0].transferred, 10'000u);  // base 0
}

TEST_F(ProgressAccumulatorTest, ARemovedJobOnlyMovesItsSample) {
  progress.start(id(), 0);
  // A copy, since clearing the list destroys the id that the reference points to.
  const JobId gone = id();
  jobs.clear();
  clock.now += 300ms;
  progress.record(gone, 5000, jobs);
  jobs.push_back(job(TransferState::running));
  // A new job would not match the sample, so it takes over the removed job's id.
  jobs[0].id = gone;
  clock.now += 100ms;  // the flush above moved lastFlush: still within the interval
  progress.record(gone, 5000, jobs);
  EXPECT_EQ(jobs[0].transferred, 0u);
  progress.finish(gone);
  EXPECT_FALSE(progress.has(gone));
}

TEST(GroupProgressTest, StateAndFigures) {
  using S = TransferState;
  struct Case {
    std::vector<S> states;
    S expected;
  };
  // Together the pairs rank the states: running, interrupted, failed, paused, queued, then
  // completed, which also stands for an empty group.
  const Case cases[] = {
      {{}, S::completed},
      {{S::paused, S::failed}, S::failed},
      {{S::interrupted, S::running}, S::running},
      {{S::completed, S::skipped}, S::completed},
      {{S::cancelled, S::completed}, S::completed},
      {{S::queued, S::paused}, S::paused},
      {{S::queued, S::completed}, S::queued},
      {{S::failed, S::interrupted}, S::interrupted},
  };
  for (const auto& c : cases) {
    std::vector<TransferJob> jobs;
    for (S s : c.states) jobs.push_back(job(s));
    EXPECT_EQ(groupProgress(jobs).state, c.expected) << c.states.size();
  }
}

TEST(GroupProgressTest, SumsCountEveryJobButSpeedOnlyRunningOnes) {
  std::vector<TransferJob> jobs{job(TransferState::running, 100, 40, 1000),
                                job(TransferState::paused, 50, 10, 300),
                                job(TransferState::skipped, 30, 0, 0)};
  // The paused job's 40 remaining bytes count towards the size, but its leftover speed of 300 does
  // not.
  EXPECT_EQ(groupProgress(jobs), (GroupProgress{50, 180, 1000, TransferState::running}));
  EXPECT_EQ(groupProgress({}), (GroupProgress{0, 0, 0, TransferState::completed}));
}

TEST(GroupProgressTest, FractionStaysBetweenZeroAndOne) {
  // A total of zero gives 0 instead of a division by zero.
  EXPECT_EQ((GroupProgress{5, 0, 0, TransferState::completed}).fraction(), 0);
  EXPECT_EQ((GroupProgress{150, 100, 0, TransferState::completed}).fraction(), 1);
  EXPECT_DOUBLE_EQ((GroupProgress{25, 100, 0, TransferState::running}).fraction(), 0.25);
}

}  // namespace
}  // namespace corvanthel::file_transfer
