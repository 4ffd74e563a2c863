// The queue model over a real engine on the local disk: a job in each state as its line
// shows it (symbol state, status text, progress, "Reconnect & retry"), the controls and
// the clear question, folder groups folded under one line.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "corvanthel/file-tab/TransferQueueModel.h"
#include "corvanthel/file-tab/tests/QueueTestSupport.h"
#include "corvanthel/shell/ByteCounts.h"

namespace corvanthel::file_tab {
namespace {

using file_transfer::ConflictPolicy;
using file_transfer::TransferState;
using testing::eventually;
using testing::GatedSource;
using testing::LocalQueue;
using Role = TransferQueueModel::Role;

// Tests build jobs first and start the engine themselves with queue_.run(), so a line can be
// checked while nothing moves. A failed ASSERT leaves the test body early, yet TearDown still
// runs, so the cleanup belongs there and not at the end of each test.
class QueueModelTest : public ::testing::Test {
 protected:
  // The gates open before the runs are joined, so no copy is still held at one while joinRuns
  // waits for it. cancelAll then ends what a test left unfinished.
  void TearDown() override {
    for (auto& gate : gates_) gate->open();
    queue_.engine().cancelAll();
    queue_.joinRuns();
  }

  // A job whose copy holds after its first chunk until its gate opens.
  std::string gatedJob(const std::string& name, std::size_t size = 4'000'000) {
    auto gate = std::make_shared<GatedSource>(queue_.local());
    gates_.push_back(gate);
    auto job = queue_.job(gate, queue_.file(name, size), queue_.path("copy of " + name), size);
    // Copied out before the job is moved into the engine, as a moved-from job's id can't be relied
    // on.
    const auto id = job.id;
    queue_.engine().enqueue(std::move(job));
    return id;
  }
  std::string plainJob(const std::string& name, std::size_t size = 1000) {
    auto job =
        queue_.job(queue_.local(), queue_.file(name, size), queue_.path("copy of " + name), size);
    const auto id = job.id;
    queue_.engine().enqueue(std::move(job));
    return id;
  }
  std::string logText() {
    std::string text;
    for (const auto& line : queue_.logLines()) text += line + "\n";
    return text;
  }
  // Searches the lines now in the model, so it gives -1 both for a job already cleared and for a
  // member of a folded group, which has no line of its own. The number holds only until lines are
  // added or removed, so look it up anew for each use.
  int lineOf(const std::string& id) {
    for (int l = 0; l < model_.rowCount(); ++l)
      if (model_.index(l).data(Role::idRole).toString().toStdString() == id) return l;
    return -1;
  }
  QVariant shown(const std::string& id, int role) { return model_.index(lineOf(id)).data(role); }
  TransferState stateShown(const std::string& id) {
    return static_cast<TransferState>(shown(id, Role::stateRole).toInt());
  }
  // Polls without calling refresh(), so it passes only if the model follows the engine on its own.
  // lineOf comes first because a missing line gives no valid state: an empty QVariant reads as 0,
  // which could pass for a real state.
  bool showsState(const std::string& id, TransferState state) {
    return eventually([&] { return lineOf(id) >= 0 && stateShown(id) == state; });
  }

  // Must stay above model_, which is built from its engine. Members are destroyed in reverse
  // order, so the model goes while the engine still exists.
  LocalQueue queue_;
  TransferQueueModel model_{queue_.engine()};
  std::vector<std::shared_ptr<GatedSource>> gates_;
};

// Six jobs are queued before anything runs, each set up to end differently. The first is gated, so
// the others can be looked at while they wait behind it.
TEST_F(QueueModelTest, EachStateOfAJobAsItsLineShowsIt) {
  const auto running = gatedJob("running.bin");
  const auto done = plainJob("done.bin", 2500);
  // path() only names the file and nothing creates it, so the copy has no source to read and
  // fails.
  const auto failed = queue_.job(queue_.local(), queue_.path("missing.bin"),
                                 queue_.path("copy of missing.bin"), 10);
  const auto failedID = failed.id;
  queue_.engine().enqueue(failed);
  const auto cancelled = plainJob("cancelled.bin");
  // The destination already exists with 3 bytes while the source has 10, so the size of there.bin
  // afterwards tells whether the skip left it alone.
  const auto skipped = queue_.job(queue_.local(), queue_.file("skipped.bin", 10),
                                  queue_.file("there.bin", 3), 10, ConflictPolicy::skip);
  const auto skippedID = skipped.id;
  queue_.engine().enqueue(skipped);
  const auto queued = plainJob("queued.bin");
  model_.refresh();
  EXPECT_EQ(model_.rowCount(), 6);
  EXPECT_EQ(shown(queued, Role::statusTextRole).toString(), "queued");
  // A job that hasn't started has no progress value at all, which differs from a bar at 0.
  EXPECT_FALSE(shown(queued, Role::progressRole).isValid());
  EXPECT_FALSE(shown(queued, Role::activeRole).toBool());
  EXPECT_TRUE(model_.hasUnfinishedJobs());

  // The first job runs and holds part-way: its line shows the speed (one chunk a second
  // on the test's clock), the bytes and a bar at that fraction.
  queue_.run();
  ASSERT_TRUE(eventually([&] { return gates_[0]->isHolding(); })) << logText();
  constexpr auto held = GatedSource::kBytesBeforeHold;
  // The gate may hold before the engine has counted the bytes it passed, so this waits for the
  // count too. The status text and fraction below are compared exactly and need it settled.
  ASSERT_TRUE(eventually([&] { return queue_.engine().job(running)->transferred == held; }));
  model_.refresh();
  EXPECT_EQ(stateShown(running), TransferState::running);
  EXPECT_EQ(shown(running, Role::statusTextRole).toString(),
            "256.0 KiB/s \u00B7 1.8 MiB / 3.8 MiB");
  EXPECT_DOUBLE_EQ(shown(running, Role::progressRole).toDouble(), held / 4'000'000.0);
  EXPECT_TRUE(shown(running, Role::activeRole).toBool());
  EXPECT_EQ(shown(running, Role::sourceNameRole).toString(), "running.bin");
  EXPECT_EQ(shown(running, Role::destNameRole).toString(), "copy of running.bin");

  // A queued job cancelled while another runs.
  model_.cancel(cancelled);
  // The gate is still closed here, so the cancel has to show without waiting for the running copy
  // to end.
  ASSERT_TRUE(showsState(cancelled, TransferState::cancelled));
  EXPECT_EQ(shown(cancelled, Role::statusTextRole).toString(), "cancelled");

  gates_[0]->open();
  // This job was enqueued last. Once it is completed the earlier ones have had their turn, which
  // is why their states are read below without waiting.
  ASSERT_TRUE(showsState(queued, TransferState::completed));
  EXPECT_EQ(stateShown(running), TransferState::completed);
  EXPECT_EQ(shown(done, Role::statusTextRole).toString(), "done");
  EXPECT_FALSE(shown(done, Role::progressRole).isValid());
  EXPECT_EQ(stateShown(failedID), TransferState::failed);
  // With the reason it failed.
  const QString failedLine = shown(failedID, Role::statusTextRole).toString();
  // "failed: " is 8 characters long, so a longer text means that some reason follows it.
  EXPECT_TRUE(failedLine.startsWith("failed: ") && failedLine.size() > 8)
      << failedLine.toStdString();
  EXPECT_EQ(stateShown(skippedID), TransferState::skipped);
  EXPECT_EQ(shown(skippedID, Role::statusTextRole).toString(), "skipped");
  EXPECT_TRUE(eventually([&] { return !model_.hasUnfinishedJobs(); }));
  // Still 3 bytes: an overwrite would have left 10.
  EXPECT_EQ(file_transfer::testing::readFile(queue_.path("there.bin")).size(), 3u);

  // Clear finished leaves nothing: every job has ended.
  model_.clearFinished();
  EXPECT_TRUE(eventually([&] { return model_.isEmpty(); }));
  EXPECT_EQ(model_.rowCount(), 0);
}

TEST_F(QueueModelTest, PauseShowsThePausedBytesAndResumeCompletesTheFile) {
  const auto id = gatedJob("paused.bin");
  queue_.run();
  ASSERT_TRUE(eventually([&] { return gates_[0]->isHolding(); })) << logText();
  ASSERT_TRUE(showsState(id, TransferState::running));
  ASSERT_TRUE(eventually([&] { return queue_.engine().job(id)->transferred > 0; }));
  // Asked for while the copy is held. Opening the gate first could let the copy finish before the
  // pause arrived, and the job would never show as paused.
  model_.pause(id);
  gates_[0]->open();
  ASSERT_TRUE(showsState(id, TransferState::paused));
  const auto job = *queue_.engine().job(id);
  // How many bytes pass before the pause takes hold isn't fixed, so the expected text is built
  // from the job's own count. Only the total, 3.8 MiB, is certain.
  EXPECT_EQ(shown(id, Role::statusTextRole).toString(),
            "paused \u00B7 " + shell::byteCountText(job.transferred) + " / 3.8 MiB");
  EXPECT_TRUE(shown(id, Role::progressPausedRole).toBool());
  EXPECT_TRUE(shown(id, Role::progressRole).isValid());
  const auto menu = model_.menu(lineOf(id));
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.front().action, QueueAction::resume);

  model_.trigger(lineOf(id), QueueAction::resume);
  ASSERT_TRUE(showsState(id, TransferState::completed));
  // Compares whole contents, so bytes lost or written twice where the copy resumed would show even
  // if the job says it completed.
  EXPECT_EQ(file_transfer::testing::readFile(queue_.path("copy of paused.bin")),
            file_transfer::testing::readFile(queue_.path("paused.bin")));
}

TEST_F(QueueModelTest, ClearingUnfinishedWorkAsksFirstAndKeepChangesNothing) {
  const auto running = gatedJob("held.bin");
  const auto finished = queue_.job(queue_.local(), queue_.path("gone.bin"), queue_.path("x"), 1);
  const auto finishedID = finished.id;
  queue_.engine().enqueue(finished);
  // Cancelled before the queue runs, which gives a finished job at once; its source never needs to
  // exist.
  queue_.engine().cancel(finishedID);
  queue_.run();
  ASSERT_TRUE(eventually([&] { return gates_[0]->isHolding(); }));
  ASSERT_TRUE(showsState(running, TransferState::running));
  // Counts from here on. The clear of the finished job comes first, so a count of 1 after the
  // second request also shows that the first one raised no question.
  QSignalSpy asked(&model_, &TransferQueueModel::pendingClearChanged);

  // A finished job goes without a question.
  model_.requestClear(finishedID);
  EXPECT_FALSE(model_.pendingClear());
  EXPECT_TRUE(eventually([&] { return lineOf(finishedID) < 0; }));

  model_.requestClear(running);
  ASSERT_TRUE(model_.pendingClear());
  EXPECT_EQ(asked.count(), 1);
  EXPECT_EQ(clearQuestionTitle(*model_.pendingClear()), "Cancel and clear \u201Cheld.bin\u201D?");
  EXPECT_EQ(clearQuestionMessage(*model_.pendingClear()),
            "1 transfer still in progress will be cancelled and any partial file removed.");
  model_.keepPendingClear();
  EXPECT_FALSE(model_.pendingClear());
  // Keeps the event loop going for a while, so that a cancel sent by mistake would have time to
  // reach the line before it is checked.
  QTest::qWait(300);
  EXPECT_EQ(stateShown(running), TransferState::running);

  model_.requestClear(running);
  // The gate is still closed, so the confirmed clear must end a copy that is being held.
  model_.confirmPendingClear();
  EXPECT_FALSE(model_.pendingClear());
  EXPECT_TRUE(eventually([&] { return model_.isEmpty(); }));
  // Waits for the copying to end before looking at the disk, so the check below doesn't race with
  // the removal of the file.
  queue_.joinRuns();
  // The cancelled copy left no partial file behind.
  EXPECT_FALSE(std::filesystem::exists(queue_.path("copy of held.bin")));
}

TEST_F(QueueModelTest, CancelAllEndsQueuedRunningAndPausedWork) {
  const auto running = gatedJob("a.bin");
  const auto queued = plainJob("b.bin");
  queue_.run();
  ASSERT_TRUE(eventually([&] { return gates_[0]->isHolding(); }));
  ASSERT_TRUE(showsState(running, TransferState::running));
  // The cancel reaches the held copy by itself.
  model_.cancelAll();
  ASSERT_TRUE(showsState(running, TransferState::cancelled));
  ASSERT_TRUE(showsState(queued, TransferState::cancelled));
  EXPECT_FALSE(model_.hasUnfinishedJobs());
  const auto log = queue_.logLines();
  // Looks for one whole log line with exactly this text, not for a part of one.
  EXPECT_NE(std::find(log.begin(), log.end(), "Cancelled all transfers"), log.end());
}

TEST_F(QueueModelTest, AFolderIsOneLineUntilOpenedAndItsMenuActsOnTheGroup) {
  std::vector<std::string> ids;
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
    auto job = queue_.job(queue_.local(), queue_.file(name, 2000),
                          queue_.path(std::string("c-") + name), 2000);
    // The shared groupID folds the three jobs under one line; groupName is only the text that line
    // shows.
    job.groupID = "G";
    job.groupName = "photos";
    ids.push_back(job.id);
    queue_.engine().enqueue(std::move(job));
  }
  const auto single = plainJob("single.bin");
  model_.refresh();
  // Four jobs but two lines: the folded group and the single job.
  ASSERT_EQ(model_.rowCount(), 2);
  const QModelIndex header = model_.index(0);
  EXPECT_EQ(header.data(Role::kindRole).toInt(), static_cast<int>(QueueLine::Kind::groupHeader));
  EXPECT_EQ(header.data(Role::sourceNameRole).toString(), "photos");
  EXPECT_EQ(header.data(Role::countTextRole).toString(), "(0/3)");
  EXPECT_EQ(header.data(Role::statusTextRole).toString(), "queued");
  // Unlike a single queued job, whose line isn't active, the header of a waiting group counts as
  // active.
  EXPECT_TRUE(header.data(Role::activeRole).toBool());

  model_.trigger(0, QueueAction::toggleGroup);
  ASSERT_EQ(model_.rowCount(), 5);
  EXPECT_EQ(model_.index(1).data(Role::kindRole).toInt(),
            static_cast<int>(QueueLine::Kind::member));
  EXPECT_EQ(model_.index(4).data(Role::idRole).toString().toStdString(), single);
  EXPECT_EQ(model_.menu(0).back().title, "Collapse");

  model_.pauseGroup("G");
  // The group has to be open for this, since a folded member has no line to find. The last member
  // is the one awaited, before the header's text is read.
  ASSERT_TRUE(showsState(ids[2], TransferState::paused));
  // The header adds up its members: 3 × 2000 = 6000 bytes, and 6000 / 1024 is about 5.9 KiB.
  // Nothing has been copied, as the queue was never run.
  EXPECT_EQ(model_.index(0).data(Role::statusTextRole).toString(),
            "paused \u00B7 0 bytes / 5.9 KiB");
  // This test doesn't call queue_.run(), so resuming has to set the copies going by itself.
  model_.resumeGroup("G");
  ASSERT_TRUE(
      eventually([&] { return model_.index(0).data(Role::countTextRole).toString() == "(3/3)"; }));
  EXPECT_EQ(model_.index(0).data(Role::statusTextRole).toString(), "done");
  EXPECT_FALSE(model_.index(0).data(Role::progressRole).isValid());

  // A group of finished jobs is cleared without a question.
  model_.trigger(0, QueueAction::clearGroup);
  EXPECT_FALSE(model_.pendingClear());
  // The line left is the single job's: clearing the group doesn't touch jobs outside it.
  EXPECT_TRUE(eventually([&] { return model_.rowCount() == 1; }));
}

TEST_F(QueueModelTest, ClearingAGroupWithUnfinishedMembersCountsThem) {
  for (const char* name : {"p.txt", "q.txt"}) {
    auto job = queue_.job(queue_.local(), queue_.file(name, 10),
                          queue_.path(std::string("c-") + name), 10);
    // No groupName is given, so the question falls back to the word "folder" in its title.
    job.groupID = "H";
    queue_.engine().enqueue(std::move(job));
  }
  model_.refresh();
  model_.requestClearGroup("H");
  ASSERT_TRUE(model_.pendingClear());
  EXPECT_EQ(clearQuestionTitle(*model_.pendingClear()),
            "Cancel and clear \u201C"
            "folder\u201D?");
  // Both members are still queued and count as in progress, which also covers the plural wording;
  // the single-job question says "1 transfer".
  EXPECT_EQ(clearQuestionMessage(*model_.pendingClear()),
            "2 transfers still in progress will be cancelled and any partial file removed.");
  model_.confirmPendingClear();
  EXPECT_TRUE(eventually([&] { return model_.isEmpty(); }));
}

}  // namespace
}  // namespace corvanthel::file_tab

namespace corvanthel::file_tab {
namespace {

// A target whose removal of a file waits until it is let go, as a slow server's does.
class SlowRemoval : public file_transfer::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  file_transfer::ProviderStatus deleteEntry(const file_transfer::FileEntry& entry) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The wait gives up the mutex, so entered() and release() can get in meanwhile. released_
    // stays set, so a release that comes before the removal isn't lost and later removals pass
    // straight through.
    changed_.wait(lock, [&] { return released_; });
    auto status = inner_->deleteEntry(entry);
    // Set only after the real removal has come back, and under the same lock, so returned() can't
    // answer true while the file is still being removed.
    returned_ = true;
    return status;
  }
  bool entered() {
    std::lock_guard lock(mutex_);
    return entered_;
  }
  bool returned() {
    std::lock_guard lock(mutex_);
    return returned_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
  bool returned_ = false;
};

// Closing a tab frees its queue's model at once, while a cancel it asked for still removes
// a partial file over a slow connection: that work finishes on its own, the engine kept
// alive for it.
TEST(QueueModelLifetime, GoesAtOnceWhileACancelStillRemovesItsPartialFile) {
  // Shared so that the model can be handed a reference that keeps the engine alive, and so that
  // the reference count can show at the end when it was let go.
  auto queue = std::make_shared<LocalQueue>();
  auto gate = std::make_shared<GatedSource>(queue->local());
  auto target = std::make_shared<SlowRemoval>(queue->local());
  constexpr std::size_t size = 4'000'000;
  file_transfer::TransferJob job(gate, queue->file("big.bin", size), target,
                                 queue->path("copy of big.bin"), size, ConflictPolicy::overwrite);
  const auto id = job.id;
  queue->engine().enqueue(std::move(job));
  auto model = std::make_unique<TransferQueueModel>(queue->engine(), queue);
  queue->run();
  ASSERT_TRUE(eventually([&] { return gate->isHolding(); }));
  // Paused part-way first, so that the cancel finds a partial file to remove and no copy still
  // running.
  model->pause(id);
  gate->open();
  ASSERT_TRUE(eventually([&] { return queue->engine().job(id)->state == TransferState::paused; }));
  model->cancel(id);
  // Makes sure the removal is under way and blocked before the model goes; otherwise the test
  // could pass without the two overlapping.
  ASSERT_TRUE(eventually([&] { return target->entered(); }));

  // Lets the removal go after a while, so that a model that waits for it cannot hang here.
  std::thread letGo([target] {
    std::this_thread::sleep_for(std::chrono::seconds(3));
    target->release();
  });
  model.reset();
  // The removal is held for 3 seconds. A destructor that waited for it would come back only after
  // returned_ was set, so false here means the model went first.
  EXPECT_FALSE(target->returned()) << "the model waited for the cancel's removal";
  letGo.join();
  EXPECT_TRUE(eventually([&] { return target->returned(); }));
  // Down to the test's own reference: the model and the work behind the cancel have both let the
  // queue go, so nothing keeps the engine longer than needed.
  EXPECT_TRUE(eventually([&] { return queue.use_count() == 1; }));
  queue->joinRuns();
}

}  // namespace
}  // namespace corvanthel::file_tab
