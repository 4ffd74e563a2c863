/*
 * Drives the transfer queue mostly with a scripted run in place of the real one, so that order,
 * pausing, cancelling, grouping and rebinding are tested without moving bytes. The fixture's run
 * marks a job running, calls an optional hook, sets the scripted end state and then has the job's
 * group checked; callbacks record log lines, group reports, refreshes and start requests. Tests
 * call processQueue themselves, and it returns once no queued job is left. Later tests build
 * engines of their own: one with a hand-moved clock to block the queue's lock, and one with the
 * real run to check free space.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/TransferEngine.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using S = TransferState;

// The local disk under another connection's name, as a reconnected host keeps its origin.
class OriginProvider : public FileProvider {
 public:
  // Two instances over one root reach the same files but count as different connections when their
  // origins differ.
  OriginProvider(const std::string& root, std::string origin)
      : disk_(root, false), origin_(std::move(origin)) {}
  std::string label() const override { return origin_; }
  std::string origin() const override { return origin_; }
  ProviderResult<std::string> homePath() override { return disk_.homePath(); }
  ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override {
    return disk_.list(folder);
  }
  ProviderStatus createDirectory(const std::string& path) override {
    return disk_.createDirectory(path);
  }
  ProviderStatus deleteEntry(const FileEntry& entry) override { return disk_.deleteEntry(entry); }
  ProviderStatus rename(const std::string& from, const std::string& to) override {
    return disk_.rename(from, to);
  }
  ProviderStatus setPermissions(const std::string& path, std::uint16_t mode) override {
    return disk_.setPermissions(path, mode);
  }
  ProviderResult<bool> exists(const std::string& path) override { return disk_.exists(path); }
  ProviderStatus read(const std::string& path, std::uint64_t offset, const ChunkConsumer& onChunk,
                      const CancellationToken& cancel) override {
    return disk_.read(path, offset, onChunk, cancel);
  }
  ProviderStatus write(const std::string& path, std::uint64_t offset,
                       const ChunkProducer& nextChunk, const CancellationToken& cancel) override {
    return disk_.write(path, offset, nextChunk, cancel);
  }
  std::optional<std::uint64_t> fileSize(const std::string& path) override {
    return disk_.fileSize(path);
  }
  // Answers with the scripted figure instead of the disk's, and counts the questions so that a
  // test can tell a cached answer from a fresh one.
  std::optional<std::uint64_t> freeSpace(const std::string&) override {
    ++freeSpaceAsked;
    return free;
  }
  // Empty means that the free space is unknown.
  std::optional<std::uint64_t> free;
  int freeSpaceAsked = 0;

 private:
  LocalFileProvider disk_;
  std::string origin_;
};

// An engine whose runs end each job in the state the test scripts for it (completed
// unless told otherwise), with a hook that acts while the job is running.
class TransferEngineTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir;
  std::shared_ptr<FileProvider> local =
      std::make_shared<OriginProvider>(dir.path().string(), "local");
  std::vector<std::string> logLines;
  std::vector<std::string> completedGroups;
  std::vector<bool> groupAllCompleted;
  std::vector<JobId> ran;
  int queueStarts = 0;
  int refreshes = 0;
  // An entry here wins over both the default and a cancelled token.
  std::map<JobId, S> endStates;
  // Runs inside processQueue on the test's own thread, so it may call back into the engine, which
  // must not hold its lock meanwhile.
  std::function<void(const TransferJob&, const CancellationToken&)> whileRunning;

  // Declared after the members its callbacks write to, so it is destroyed before them.
  TransferEngine engine{
      [this](TransferEngine& e, const TransferJob& job, const CancellationToken& cancel) {
        ran.push_back(job.id);
        e.updateJob(job.id, [](TransferJob& j) { j.state = S::running; });
        if (whileRunning) whileRunning(job, cancel);
        // Read after the hook, so a cancel made by the hook decides the end state.
        S end = cancel.isCancelled() ? S::cancelled : S::completed;
        if (auto it = endStates.find(job.id); it != endStates.end()) end = it->second;
        e.updateJob(job.id, [&](TransferJob& j) { j.state = end; });
        // Must follow the final state: checked earlier, the group would still contain a running
        // job.
        if (job.groupID) e.checkGroupCompleted(*job.groupID);
      },
      EngineCallbacks{[this](const std::string& line) { logLines.push_back(line); },
                      [this](FileProvider&) { ++refreshes; },
                      [this](const std::string& group, bool all) {
                        completedGroups.push_back(group);
                        groupAllCompleted.push_back(all);
                      },
                      {},
                      [this] { ++queueStarts; }},
      [] { return std::chrono::steady_clock::now(); }};

  // The paths need not exist, because the scripted run never opens them.
  TransferJob makeJob(const std::string& name, std::optional<std::string> group = {}) {
    TransferJob job(local, "/data/" + name, local, "/out/" + name, 10, ConflictPolicy::overwrite);
    job.groupID = group;
    return job;
  }
  JobId add(const std::string& name, std::optional<std::string> group = {}) {
    auto job = makeJob(name, std::move(group));
    // The id is copied out before the job is moved into the engine.
    JobId id = job.id;
    engine.enqueue(std::move(job));
    return id;
  }
  void setState(const JobId& id, S state) {
    engine.updateJob(id, [&](TransferJob& j) { j.state = state; });
  }
  S state(const JobId& id) { return engine.job(id)->state; }
};

TEST_F(TransferEngineTest, LoopRunsQueuedJobsInListOrderIncludingLateOnes) {
  const JobId a = add("a"), b = add("b");
  JobId late;
  whileRunning = [&](const TransferJob& job, const CancellationToken&) {
    // Without this guard each late job would queue another one and the loop would never drain.
    if (job.id != a) return;
    EXPECT_TRUE(engine.isRunning());
    engine.processQueue();  // already active: returns at once
    late = add("late");
  };
  // The key joins origin and folder with a bar. The figure holds for one pass of the queue only
  // and is gone when processQueue returns, so a later pass asks afresh.
  engine.cacheFreeSpace("local|/out", 100);
  engine.processQueue();
  EXPECT_EQ(ran, (std::vector<JobId>{a, b, late}));
  EXPECT_FALSE(engine.isRunning());
  EXPECT_FALSE(engine.cachedFreeSpace("local|/out"));
}

TEST_F(TransferEngineTest, EnqueueAndProcessRunsTheJobWithThoseQueuedBefore) {
  const JobId first = add("first");
  auto job = makeJob("second");
  const JobId second = job.id;
  engine.enqueueAndProcess(std::move(job));
  EXPECT_EQ(ran, (std::vector<JobId>{first, second}));
  EXPECT_EQ(state(second), S::completed);
  EXPECT_FALSE(engine.isRunning());
}

TEST_F(TransferEngineTest, AResumedJobKeepsItsPlace) {
  const JobId a = add("a");
  const JobId b = add("b");
  // No job carries this group, so nothing is paused by it and b still runs below.
  engine.pauseGroup("none");
  setState(a, S::paused);
  engine.processQueue();
  EXPECT_EQ(ran, (std::vector<JobId>{b}));
  EXPECT_FALSE(engine.isRunning());  // the paused job does not keep the loop alive
  const JobId c = add("c");
  // Only asks for a start through the callback, which here just counts; the run comes from the
  // processQueue below. Since a kept its place in the list, it runs before c although c was
  // already queued when a was resumed.
  engine.resume(a);
  EXPECT_EQ(queueStarts, 1);
  engine.processQueue();
  EXPECT_EQ(ran, (std::vector<JobId>{b, a, c}));
}

TEST_F(TransferEngineTest, PauseAndResumeByJobAndGroup) {
  const JobId queued = add("q", "g"), done = add("d", "g");
  setState(done, S::completed);
  // Pausing a single job that is merely queued changes nothing, whereas pausing its group does, as
  // the next steps show.
  engine.pause(queued);
  EXPECT_EQ(state(queued), S::queued);
  engine.resume(queued);  // not paused: the queue is not started
  EXPECT_EQ(queueStarts, 0);
  engine.pauseGroup("g");
  EXPECT_EQ(state(queued), S::paused);
  // A finished job of the group keeps its state, so resuming the group cannot run it again.
  EXPECT_EQ(state(done), S::completed);
  engine.resumeGroup("g");
  EXPECT_EQ(state(queued), S::queued);
  engine.resumeGroup("g");  // nothing paused, the queue is started all the same
  EXPECT_EQ(queueStarts, 2);
}

// Closing the pipe is how a pause reaches a run in progress: the engine closes the registered pipe
// and keeps a request, which the run then takes to tell a pause from another kind of stop.
TEST_F(TransferEngineTest, PausingTheRunningJobClosesItsPipe) {
  const JobId a = add("a");
  ChunkPipe pipe;
  bool requested = false;
  whileRunning = [&](const TransferJob& job, const CancellationToken&) {
    engine.setRunningPipe(&pipe);
    engine.pause(job.id);
    EXPECT_TRUE(pipe.isClosed());
    // The engine holds a plain pointer to a pipe it does not own, so the run withdraws it when
    // done.
    engine.setRunningPipe(nullptr);
    // Taking the request clears it, hence the false on the second call. The flag starts out false,
    // so the check after the queue also proves that the hook ran.
    requested = engine.takePauseRequest(job.id);
    EXPECT_FALSE(engine.takePauseRequest(job.id));
  };
  // The scripted run does not look at the request itself, so its paused end is set by hand.
  endStates[a] = S::paused;
  engine.processQueue();
  EXPECT_TRUE(requested);
}

TEST_F(TransferEngineTest, CancelActsByState) {
  TransferJob queuedJob = makeJob("x");
  // The target stays /out/x, so the expected log line shows that a job is named after its source.
  queuedJob.sourcePath = "/data/report.pdf";
  const JobId queued = queuedJob.id;
  engine.enqueue(std::move(queuedJob));
  engine.cancel(queued);
  EXPECT_EQ(state(queued), S::cancelled);
  EXPECT_EQ(logLines, (std::vector<std::string>{"Cancelled report.pdf"}));
  engine.cancel(queued);  // finished: nothing
  EXPECT_EQ(logLines.size(), 1u);

  const JobId running = add("r");
  whileRunning = [&](const TransferJob& job, const CancellationToken& cancel) {
    // Cancelling a running job only trips its token. The state stays running until the run ends,
    // and the run then sets cancelled.
    engine.cancel(job.id);
    EXPECT_TRUE(cancel.isCancelled());
    EXPECT_EQ(state(job.id), S::running);
  };
  engine.processQueue();
  EXPECT_EQ(state(running), S::cancelled);
  EXPECT_EQ(logLines.size(), 1u);  // the running job's line is the run's to write
}

TEST_F(TransferEngineTest, CancelAll) {
  const JobId done = add("done"), cut = add("cut");
  setState(done, S::completed);
  setState(cut, S::interrupted);
  // With only finished and interrupted jobs listed there is nothing to cancel, so not even the
  // summary line is written. An interrupted job is spared here, though cancelling it by its id
  // does end it.
  engine.cancelAll();
  EXPECT_TRUE(logLines.empty());
  EXPECT_EQ(state(cut), S::interrupted);

  add("waiting.txt");
  engine.cancelAll();
  // Each cancelled job gets its own line first and the summary comes last.
  EXPECT_EQ(logLines,
            (std::vector<std::string>{"Cancelled waiting.txt", "Cancelled all transfers"}));
  EXPECT_EQ(state(cut), S::interrupted);
}

TEST_F(TransferEngineTest, RemovingAPausedJobDeletesItsPartialFile) {
  const std::string out = dir.path().string() + "/out";
  std::filesystem::create_directory(out);
  testing::writeFile(out + "/part.bin", "half");
  const JobId paused = add("part.bin");
  // resolvedDestPath records the target the run settled on. It is what marks the partial file as
  // this job's own, and so what allows its deletion.
  engine.updateJob(paused, [&](TransferJob& j) {
    j.state = S::paused;
    j.resolvedDestPath = out + "/part.bin";
  });
  engine.remove(paused);
  EXPECT_FALSE(engine.job(paused));
  EXPECT_FALSE(std::filesystem::exists(out + "/part.bin"));
  // Deleting the partial file changes the target's folder, so its provider is refreshed once.
  EXPECT_EQ(refreshes, 1);

  // A job that never chose a target leaves the file at its path alone.
  testing::writeFile(out + "/mine.bin", "older file");
  const JobId untouched = add("mine.bin");
  setState(untouched, S::interrupted);
  engine.cancel(untouched);
  EXPECT_EQ(state(untouched), S::cancelled);
  EXPECT_TRUE(std::filesystem::exists(out + "/mine.bin"));
}

TEST_F(TransferEngineTest, GroupIsReportedOnceAndForgottenWhenCleared) {
  const JobId a = add("a", "g"), b = add("b", "g"), other = add("o", "h");
  // When a ends, b is still queued and the group is not reported. It is reported when b ends, with
  // false because one of its jobs failed.
  endStates[b] = S::failed;
  setState(other, S::paused);
  engine.processQueue();
  EXPECT_EQ(completedGroups, (std::vector<std::string>{"g"}));
  EXPECT_EQ(groupAllCompleted, (std::vector<bool>{false}));  // a move must keep b's source
  engine.checkGroupCompleted("g");
  EXPECT_EQ(completedGroups.size(), 1u);

  // Cancelling the paused job leaves group h with only finished jobs, so it is reported without
  // any run.
  engine.cancelGroup("h");
  EXPECT_EQ(completedGroups, (std::vector<std::string>{"g", "h"}));
  // A paused job in g survives clearFinished, which removes a and b. That keeps the name g in use,
  // and with it the memory that g was already reported.
  const JobId stays = add("p", "g");
  setState(stays, S::paused);
  engine.clearFinished();
  EXPECT_FALSE(engine.job(a));
  EXPECT_EQ(state(stays), S::paused);
  setState(stays, S::completed);
  engine.checkGroupCompleted("g");  // still remembered while a job of it is listed
  EXPECT_EQ(completedGroups.size(), 2u);
  // After these two calls no job of g is listed, so the name is forgotten and a new batch may
  // report under it. Only that new job counts then, so the earlier failure of b no longer matters.
  engine.removeGroup("g");
  engine.clearFinished();
  const JobId again = add("again", "g");
  setState(again, S::completed);
  engine.checkGroupCompleted("g");
  EXPECT_EQ(completedGroups.size(), 3u);
  EXPECT_TRUE(groupAllCompleted.back());
}

TEST_F(TransferEngineTest, RebindAndRequeueByOrigin) {
  auto oldHost = std::make_shared<OriginProvider>(dir.path().string(), "sftp://host");
  auto newHost = std::make_shared<OriginProvider>(dir.path().string(), "sftp://host");
  TransferJob both(oldHost, "/a", oldHost, "/b", 1, ConflictPolicy::overwrite);
  TransferJob finished(oldHost, "/a", local, "/b", 1, ConflictPolicy::overwrite);
  // Copies share the id of their original, so each gets one of its own before being queued.
  TransferJob paused = finished, cut = finished;
  paused.id = "paused";
  cut.id = "cut";
  both.state = S::interrupted;
  finished.state = S::failed;
  paused.state = S::paused;
  cut.state = S::interrupted;
  engine.enqueue({both, finished, paused, cut});

  // Replaces a provider wherever its origin matches, on either side of a job and whatever the
  // job's state: the failed job gets the new source too, while its local target stays.
  engine.rebindProvider(newHost);
  EXPECT_EQ(engine.job(both.id)->source, newHost);
  EXPECT_EQ(engine.job(both.id)->dest, newHost);
  EXPECT_EQ(engine.job(finished.id)->source, newHost);
  EXPECT_EQ(engine.job(finished.id)->dest, local);

  // Only interrupted jobs go back to the queue; paused and failed ones keep their states. Two jobs
  // are requeued, but the start is asked for once.
  engine.requeueInterrupted("sftp://host");
  EXPECT_EQ(state(both.id), S::queued);
  EXPECT_EQ(state("cut"), S::queued);
  EXPECT_EQ(state("paused"), S::paused);
  EXPECT_EQ(state(finished.id), S::failed);
  EXPECT_EQ(queueStarts, 1);

  // A connection to another server takes none of these jobs.
  auto otherServer = std::make_shared<OriginProvider>(dir.path().string(), "sftp://elsewhere");
  engine.rebindProvider(otherServer);
  EXPECT_EQ(engine.job(both.id)->source, newHost);
  EXPECT_EQ(engine.job(both.id)->dest, newHost);
}

// The jobs of a server no pane reaches any more wait: queued ones are held back, the
// others keep their states, and the count tells how many still need that server.
TEST_F(TransferEngineTest, JobsOfAServerNoLongerReachedWait) {
  auto server = std::make_shared<OriginProvider>(dir.path().string(), "sftp://host");
  TransferJob upload(local, "/a", server, "/b", 1, ConflictPolicy::overwrite);
  // Between them the copies cover the server as target, as source, in a finished job and not at
  // all.
  TransferJob download = upload, done = upload, elsewhere = upload;
  download.id = "download";
  download.source = server;
  download.dest = local;
  download.state = S::paused;
  done.id = "done";
  done.state = S::completed;
  elsewhere.id = "elsewhere";
  elsewhere.dest = local;
  engine.enqueue({upload, download, done, elsewhere});
  // Counts the upload, now interrupted, and the paused download. The completed job no longer needs
  // the server, and the local one never did, so it stays queued.
  EXPECT_EQ(engine.holdOrigin("sftp://host"), 2u);
  EXPECT_EQ(state(upload.id), S::interrupted);
  EXPECT_EQ(state("download"), S::paused);
  EXPECT_EQ(state("done"), S::completed);
  EXPECT_EQ(state("elsewhere"), S::queued);
  EXPECT_EQ(engine.holdOrigin("sftp://nobody"), 0u);
}

// While another thread holds the queue's lock (the window copying the list, a control),
// a streaming job's reports return at once; the bytes they carried count with the next
// report that finds the lock free, so the figure shown loses nothing.
TEST(TransferProgressLockTest, ReportsNeverWaitForTheLockAndLoseNoBytes) {
  testsupport::TempDir dir;
  auto local = std::make_shared<LocalFileProvider>(dir.path().string(), false);
  // Moved by hand so that flushes fall due exactly when the test wants. The reporting thread
  // advances it too, so this thread leaves it alone until reports.wait() has returned.
  auto now = std::chrono::steady_clock::now();
  std::mutex gate;
  std::condition_variable changed;
  // Both flags are guarded by gate while a holder thread runs: holding says that the queue's lock
  // is taken, release lets the callback return and free it.
  bool holding = false, release = false;
  TransferEngine engine(
      [](TransferEngine&, const TransferJob&, const CancellationToken&) {},
      EngineCallbacks{[&](const std::string&) {
                        // Runs with the queue's lock held, until the test lets go.
                        std::unique_lock lock(gate);
                        holding = true;
                        changed.notify_all();
                        changed.wait(lock, [&] { return release; });
                      },
                      {}, {}, {}, {}},
      [&] { return now; });
  TransferJob job(local, "/in", local, "/out", 1000, ConflictPolicy::overwrite);
  const JobId id = job.id;
  engine.enqueue(std::move(job));
  engine.startProgress(id, 0);

  // Needs a thread of its own, because the call stays inside the log callback until release is
  // set.
  std::thread holder([&] { engine.log("holding the lock"); });
  {
    std::unique_lock lock(gate);
    // Without this wait the reports could run before the lock is taken, and the test would prove
    // nothing.
    changed.wait(lock, [&] { return holding; });
  }
  auto reports = std::async(std::launch::async, [&] {
    for (int i = 0; i < 3; ++i) {
      // A full interval before each report makes a flush due every time, so each one really tries
      // for the lock.
      now += ProgressAccumulator::flushInterval;
      engine.recordProgress(id, 100);
    }
  });
  // A bounded wait turns a blocked report into a failed check instead of a hang. The result is
  // only asserted after the lock is released and the thread joined, since leaving the test with a
  // joinable thread would end the process.
  const bool returned = reports.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  {
    std::lock_guard lock(gate);
    release = true;
  }
  changed.notify_all();
  holder.join();
  reports.wait();
  ASSERT_TRUE(returned) << "a report waited for the lock";

  now += ProgressAccumulator::flushInterval;
  engine.recordProgress(id, 50);
  // The three reports of 100 made under the lock plus this 50 give 350.
  EXPECT_EQ(engine.job(id)->transferred, 350u);
  EXPECT_GT(engine.job(id)->bytesPerSecond, 0);

  // What a run reported without the lock is not carried into the next run.
  release = false;
  holding = false;
  std::thread again([&] { engine.log("holding the lock again"); });
  {
    std::unique_lock lock(gate);
    changed.wait(lock, [&] { return holding; });
  }
  // Leaves 70 bytes pending, since the lock is held during this call.
  engine.recordProgress(id, 70);
  {
    std::lock_guard lock(gate);
    release = true;
  }
  changed.notify_all();
  again.join();
  // A new run starts from its own base of 500 and drops the pending 70, so the next report gives
  // 510, not 580.
  engine.startProgress(id, 500);
  now += ProgressAccumulator::flushInterval;
  engine.recordProgress(id, 10);
  EXPECT_EQ(engine.job(id)->transferred, 510u);
}

// Three files into one folder with room for two: the figure is asked once and lowered
// by each completed file; another connection's folder of the same name has its own.
TEST(TransferRunSpaceTest, FreeSpaceIsCachedPerConnectionAndFolder) {
  testsupport::TempDir dir;
  const std::string root = dir.path().string();
  std::filesystem::create_directory(root + "/in");
  std::filesystem::create_directory(root + "/out");
  auto source = std::make_shared<LocalFileProvider>(root, false);
  auto first = std::make_shared<OriginProvider>(root, "sftp://one");
  auto second = std::make_shared<OriginProvider>(root, "sftp://two");
  first->free = 1000;
  second->free = 5000;
  std::vector<std::string> lines;
  // Uses the real run, so the source files must exist and bytes are really copied.
  TransferEngine engine(
      runTransferJob,
      EngineCallbacks{[&](const std::string& l) { lines.push_back(l); }, {}, {}, {}, {}},
      [] { return std::chrono::steady_clock::now(); });
  std::vector<JobId> ids;
  for (const char* name : {"a", "b", "c"}) {
    // Holds exactly the 400 bytes that the job below declares.
    testing::writeFile(root + "/in/" + name, std::string(400, 'x'));
    TransferJob job(source, root + "/in/" + name, first, root + "/out/" + name, 400,
                    ConflictPolicy::overwrite);
    ids.push_back(job.id);
    engine.enqueue(std::move(job));
  }
  TransferJob other(source, root + "/in/a", second, root + "/out/other", 400,
                    ConflictPolicy::overwrite);
  // Queued as a copy, so other.id can still be read afterwards.
  engine.enqueue(other);
  engine.processQueue();
  EXPECT_EQ(engine.job(ids[0])->state, S::completed);
  EXPECT_EQ(engine.job(ids[1])->state, S::completed);
  // The first connection's 1000 bytes drop to 600 after a and to 200 after b, so c, needing 400,
  // fails. The second connection starts from its own 5000, so its job completes even though it
  // comes after that failure and writes into the same folder.
  EXPECT_EQ(engine.job(ids[2])->state, S::failed);
  EXPECT_EQ(engine.job(other.id)->state, S::completed);
  EXPECT_EQ(first->freeSpaceAsked, 1);
  EXPECT_EQ(second->freeSpaceAsked, 1);
  // The 200 bytes in the message are the lowered figure, not the 1000 the provider reported.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "\u2717 c: not enough space in " + root +
                          "/out \u2014 need 400 bytes, 200 bytes free"),
            lines.end());
  EXPECT_FALSE(std::filesystem::exists(root + "/out/c"));
}

// As the application writes byte counts: binary units with one decimal.
TEST(TransferSizeTest, BinaryUnitsWithOneDecimal) {
  // The unit is chosen before rounding: 1,048,575 bytes are just under 1 MiB, so they stay in KiB
  // and round up to 1024.0. Similarly 1500 / 1024 is about 1.46 and shows as 1.5. Below 1024 the
  // count is exact, with a singular for 1, and the largest 64-bit value still has a unit.
  const std::pair<std::uint64_t, const char*> cases[] = {{0, "0 bytes"},
                                                         {1, "1 byte"},
                                                         {999, "999 bytes"},
                                                         {1023, "1023 bytes"},
                                                         {1024, "1.0 KiB"},
                                                         {1500, "1.5 KiB"},
                                                         {1'048'575, "1024.0 KiB"},
                                                         {400'000'000, "381.5 MiB"},
                                                         {1'000'000'000, "953.7 MiB"},
                                                         {1'073'741'824, "1.0 GiB"},
                                                         {UINT64_MAX, "16.0 EiB"}};
  for (const auto& [bytes, text] : cases) EXPECT_EQ(formatTransferSize(bytes), text) << bytes;
}

}  // namespace
}  // namespace corvanthel::file_transfer
