// The file-manager tab's model without a window: two panes over folders of the local disk
// (one dressed as a remote connection), the tab's own queue running real copies, and
// runners that stop mid-job to catch the tab closing at the wrong moment.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/tests/ForwardingProvider.h"

namespace {

using corvanthel::file_pane::PaneModel;
using corvanthel::file_tab::ConflictRequest;
using corvanthel::file_tab::ConsoleLevel;
using corvanthel::file_tab::SFTPTab;
using corvanthel::file_tab::Side;
using corvanthel::file_transfer::ConflictPolicy;
using corvanthel::file_transfer::TransferJob;
using corvanthel::file_transfer::TransferState;

bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  return QTest::qWaitFor(done, ms);
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The local disk as a connection of its own, counting its listings.
class CountingRemote : public corvanthel::file_transfer::testing::ForwardingProvider {
 public:
  CountingRemote(std::shared_ptr<FileProvider> inner, std::string label)
      : ForwardingProvider(std::move(inner)), label_(std::move(label)) {}
  std::string label() const override { return label_; }
  std::string origin() const override { return "tester@" + label_ + ":22"; }
  corvanthel::file_transfer::ProviderResult<std::vector<corvanthel::file_transfer::FileEntry>> list(
      const std::string& folder) override {
    ++listings;
    return inner_->list(folder);
  }
  std::atomic<int> listings = 0;

 private:
  std::string label_;
};

class SFTPTabTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    std::filesystem::create_directories(src());
    std::filesystem::create_directories(dst());
  }

  std::string src() const { return root_ + "/src"; }
  std::string dst() const { return root_ + "/dst"; }

  std::unique_ptr<SFTPTab> makeTab(SFTPTab::Options options = {}) {
    options.refreshDelay = std::chrono::milliseconds(150);
    return std::make_unique<SFTPTab>(std::make_unique<PaneModel>("left", services_),
                                     std::make_unique<PaneModel>("right", services_),
                                     QUuid::createUuid(), std::move(options));
  }

  void attach(PaneModel& pane, std::shared_ptr<corvanthel::file_transfer::FileProvider> provider,
              const std::string& path) {
    bool done = false;
    pane.attach(std::move(provider), path, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(pane.path(), path);
  }

  TransferJob copyJob(const std::string& name, std::shared_ptr<corvanthel::file_transfer::FileProvider> to) {
    const std::string from = src() + "/" + name;
    return TransferJob(local_, from, std::move(to), dst() + "/" + name,
                       std::filesystem::file_size(from), ConflictPolicy::ask);
  }

  static bool listed(const PaneModel& pane, const std::string& name) {
    return std::any_of(pane.entries().begin(), pane.entries().end(),
                       [&](const auto& entry) { return entry.name == name; });
  }

  QTemporaryDir dir_;
  std::string root_;
  corvanthel::file_pane::PaneServices services_;
  std::shared_ptr<corvanthel::file_transfer::LocalFileProvider> local_ =
      std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false);
};

// The queue's four reports: lines in the console by their first character, the pane on
// the destination listed again, and the run's end published.
TEST_F(SFTPTabTest, TheQueuesLinesAndRefreshesReachTheConsoleAndThePanes) {
  auto tab = makeTab();
  auto remote = std::make_shared<CountingRemote>(local_, "web");
  attach(tab->left(), local_, src());
  attach(tab->right(), remote, dst());
  writeAll(src() + "/a.txt", "alpha");
  writeAll(src() + "/b\xC3\xA9.txt", std::string(300'000, 'b'));
  QSignalSpy stopped(tab.get(), &SFTPTab::queueStopped);
  tab->engine().enqueue(copyJob("a.txt", remote));
  tab->engine().enqueue(copyJob("b\xC3\xA9.txt", remote));
  TransferJob missing(local_, src() + "/gone", remote, dst() + "/gone", 10, ConflictPolicy::ask);
  tab->engine().enqueue(std::move(missing));
  tab->startQueue();
  ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }));
  EXPECT_EQ(readAll(dst() + "/a.txt"), "alpha");
  const auto& lines = tab->console().lines();
  int successes = 0, errors = 0;
  for (const auto& line : lines) {
    if (line.level == ConsoleLevel::success) {
      ++successes;
      EXPECT_TRUE(line.text.startsWith(QStringLiteral("✓"))) << line.text.toStdString();
    }
    if (line.level == ConsoleLevel::error) {
      ++errors;
      EXPECT_TRUE(line.text.startsWith(QStringLiteral("✗"))) << line.text.toStdString();
    }
  }
  EXPECT_EQ(successes, 2);
  EXPECT_EQ(errors, 1);
  EXPECT_TRUE(waitFor([&] {
    return listed(tab->right(), "a.txt") && listed(tab->right(), "b\xC3\xA9.txt");
  })) << "the pane on the destination lists what arrived";
  EXPECT_FALSE(listed(tab->left(), "a.txt") && tab->left().path() == dst());
}

// Three requests within the wait list each pane showing that provider once, both panes
// when both show it; a request after the wait lists again; a provider no pane shows
// lists nothing and still leaves the schedule.
TEST_F(SFTPTabTest, RefreshesForOneProviderCoalesce) {
  auto tab = makeTab();
  auto shared = std::make_shared<CountingRemote>(local_, "web");
  auto unseen = std::make_shared<CountingRemote>(local_, "other");
  attach(tab->left(), shared, src());
  attach(tab->right(), shared, dst());
  const int before = shared->listings;
  for (int i = 0; i < 3; ++i) tab->engine().refreshPanes(*shared);
  tab->engine().refreshPanes(*unseen);
  ASSERT_TRUE(waitFor([&] { return tab->refreshScheduled(shared.get()); }));
  ASSERT_TRUE(waitFor([&] { return shared->listings == before + 2; }));
  QTest::qWait(400);
  EXPECT_EQ(shared->listings, before + 2) << "one listing per pane for the burst";
  EXPECT_EQ(unseen->listings, 0);
  EXPECT_FALSE(tab->refreshScheduled(unseen.get()));
  tab->engine().refreshPanes(*shared);
  EXPECT_TRUE(waitFor([&] { return shared->listings == before + 4; }));
}

// Three targets exist: the first asks, "overwrite" applied to all answers the rest of the
// run; once the queue has stopped the next conflict asks again. Each answer does what it
// says.
TEST_F(SFTPTabTest, AConflictAnswerAppliedToAllLastsTheRun) {
  auto tab = makeTab();
  attach(tab->left(), local_, src());
  attach(tab->right(), local_, dst());
  for (const char* name : {"one", "two", "three", "four"}) {
    writeAll(src() + "/" + name, std::string("new ") + name);
    writeAll(dst() + "/" + name, "old");
  }
  QSignalSpy stopped(tab.get(), &SFTPTab::queueStopped);
  for (const char* name : {"one", "two", "three"}) tab->engine().enqueue(copyJob(name, local_));
  tab->setActiveSide(Side::right);
  tab->startQueue();
  ASSERT_TRUE(waitFor([&] { return tab->conflictRequest().has_value(); }));
  EXPECT_EQ(tab->conflictRequest()->fileName, "one");
  EXPECT_EQ(tab->conflictOriginSide(), Side::right);
  tab->setActiveSide(Side::left);
  tab->answerConflict(ConflictPolicy::overwrite, true);
  EXPECT_FALSE(tab->conflictRequest());
  ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }));
  EXPECT_FALSE(tab->conflictRequest()) << "the rest of the run is answered without asking";
  for (const char* name : {"one", "two", "three"})
    EXPECT_EQ(readAll(dst() + "/" + name), std::string("new ") + name);
  EXPECT_FALSE(tab->batchPolicy()) << "the batch answer ends with the run";

  // The next run asks again; skip, then keep both, do what they say.
  tab->engine().enqueue(copyJob("four", local_));
  writeAll(src() + "/five", "new five");
  writeAll(dst() + "/five", "old");
  tab->engine().enqueue(copyJob("five", local_));
  tab->startQueue();
  ASSERT_TRUE(waitFor([&] { return tab->conflictRequest().has_value(); }));
  EXPECT_EQ(tab->conflictRequest()->fileName, "four");
  tab->answerConflict(ConflictPolicy::skip, false);
  ASSERT_TRUE(waitFor([&] {
    return tab->conflictRequest().has_value() && tab->conflictRequest()->fileName == "five";
  }));
  tab->answerConflict(ConflictPolicy::keepBoth, false);
  ASSERT_TRUE(waitFor([&] { return stopped.count() == 2; }));
  EXPECT_EQ(readAll(dst() + "/four"), "old");
  EXPECT_EQ(readAll(dst() + "/five"), "old");
  int kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dst())) {
    const std::string name = entry.path().filename().string();
    if (name != "five" && name.find("five") != std::string::npos) {
      EXPECT_EQ(readAll(entry.path().string()), "new five");
      ++kept;
    }
  }
  EXPECT_EQ(kept, 1) << "keep both writes the new file beside the old one";
  // With nothing asked, an answer only clears the request (and keeps a batch answer).
  tab->answerConflict(ConflictPolicy::skip, true);
  EXPECT_EQ(tab->batchPolicy(), ConflictPolicy::skip);
}

// A runner that asks about its target, then holds its job until released: a stand-in for
// a transfer that streams while the user looks at the prompt.
struct HeldRunner {
  std::mutex mutex;
  std::condition_variable changed;
  bool released = false;
  std::vector<ConflictPolicy> answers;
  std::atomic<int> running = 0;

  corvanthel::file_transfer::JobRunner runner() {
    return [this](corvanthel::file_transfer::TransferEngine& engine, const TransferJob& job,
                  const corvanthel::file_transfer::CancellationToken& cancel) {
      ++running;
      engine.updateJob(job.id, [](TransferJob& j) { j.state = TransferState::running; });
      const auto answer = engine.askConflict(job).value_or(ConflictPolicy::skip);
      {
        std::unique_lock lock(mutex);
        answers.push_back(answer);
        changed.wait(lock, [&] { return released; });
      }
      engine.updateJob(job.id, [&](TransferJob& j) {
        j.state = cancel.isCancelled() ? TransferState::cancelled : TransferState::completed;
      });
      --running;
    };
  }
  void release() {
    {
      std::lock_guard lock(mutex);
      released = true;
    }
    changed.notify_all();
  }
  std::size_t answerCount() {
    std::lock_guard lock(mutex);
    return answers.size();
  }
};

// Closing with a job asking: the question is answered "skip", the queued jobs are
// cancelled, the sessions are closed only after the job's thread has let go, and the tab
// can be freed at once without pulling the queue from under that thread.
TEST_F(SFTPTabTest, ClosingWhileAJobRunsAnswersSkipAndWaitsForTheQueue) {
  HeldRunner held;
  SFTPTab::Options options;
  options.runner = held.runner();
  auto tab = makeTab(options);
  struct Session : corvanthel::file_transfer::RemoteSession {
    explicit Session(HeldRunner& held) : held_(held) {}
    void disconnect() override {
      jobRunningAtClose = held_.running.load();
      closed = true;
    }
    HeldRunner& held_;
    std::atomic<int> jobRunningAtClose = -1;
    std::atomic<bool> closed = false;
  };
  auto session = std::make_shared<Session>(held);
  tab->registerSession(session);
  writeAll(src() + "/x", "x");
  writeAll(src() + "/y", "y");
  tab->engine().enqueue(copyJob("x", local_));
  tab->engine().enqueue(copyJob("y", local_));
  tab->startQueue();
  ASSERT_TRUE(waitFor([&] { return tab->conflictRequest().has_value(); }));

  QSignalSpy finished(tab.get(), &SFTPTab::closeFinished);
  tab->close();
  EXPECT_TRUE(tab->isClosed());
  EXPECT_FALSE(tab->conflictRequest()) << "the prompt goes with the tab";
  EXPECT_TRUE(tab->sessions().empty());
  ASSERT_TRUE(waitFor([&] { return held.answerCount() == 1; }));
  EXPECT_EQ(held.answers.front(), ConflictPolicy::skip);
  QTest::qWait(200);
  EXPECT_EQ(finished.count(), 0) << "the job still holds its thread";
  EXPECT_FALSE(session->closed) << "no connection closes under a running job";
  const auto jobs = tab->engine().jobs();
  EXPECT_EQ(jobs[1].state, TransferState::cancelled);

  // A late connection is closed at once instead of being kept.
  auto late = std::make_shared<Session>(held);
  tab->registerSession(late);
  EXPECT_TRUE(tab->sessions().empty());

  held.release();
  ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
  EXPECT_TRUE(session->closed);
  EXPECT_EQ(session->jobRunningAtClose, 0);
  EXPECT_EQ(held.answerCount(), 1u) << "the queued job never ran";
  EXPECT_TRUE(waitFor([&] { return late->closed.load(); }));
}

// Freed right after closing, while the job is still held: the queue lives on until its
// thread ends, and nothing reaches the freed tab.
TEST_F(SFTPTabTest, ATabFreedWhileItsJobRunsLeavesTheQueueToFinish) {
  HeldRunner held;
  SFTPTab::Options options;
  options.runner = held.runner();
  auto tab = makeTab(options);
  writeAll(src() + "/x", "x");
  tab->engine().enqueue(copyJob("x", local_));
  tab->startQueue();
  ASSERT_TRUE(waitFor([&] { return tab->conflictRequest().has_value(); }));
  tab.reset();
  ASSERT_TRUE(waitFor([&] { return held.answerCount() == 1; }));
  EXPECT_EQ(held.answers.front(), ConflictPolicy::skip);
  held.release();
  EXPECT_TRUE(waitFor([&] { return held.running == 0; }));
  QTest::qWait(50);
}

// The label follows the right pane's provider alone: local or none reads "Local".
TEST_F(SFTPTabTest, TheLabelFollowsTheRightPanesProvider) {
  auto tab = makeTab();
  QSignalSpy changed(tab.get(), &SFTPTab::labelChanged);
  EXPECT_EQ(tab->label(), "Local");
  attach(tab->right(), local_, dst());
  EXPECT_EQ(tab->label(), "Local");
  attach(tab->left(), std::make_shared<CountingRemote>(local_, "left side"), src());
  EXPECT_EQ(tab->label(), "Local") << "the left pane never names the tab";
  attach(tab->right(), std::make_shared<CountingRemote>(local_, "web \xC3\xBC"), dst());
  EXPECT_EQ(tab->label(), "web \xC3\xBC");
  EXPECT_EQ(tab->title(), "web \xC3\xBC");
  tab->setCustomName(QStringLiteral("mine"));
  EXPECT_EQ(tab->label(), "web \xC3\xBC");
  EXPECT_EQ(tab->title(), "mine");
  attach(tab->right(), local_, src());
  EXPECT_EQ(tab->label(), "Local");
  EXPECT_EQ(changed.count(), 2);
}

// A right pane on its way to a saved host names the tab after the host, and keeps doing so
// when the connection fails; the chooser it goes back to, or a local folder being opened,
// reads "Local" again.
TEST_F(SFTPTabTest, ATabConnectingToAHostOrFailingToIsNamedAfterIt) {
  auto tab = makeTab();
  auto& right = tab->right();
  auto settle = [] { QCoreApplication::processEvents(); };
  right.setConnectingLabel(QStringLiteral("ftp-badpass"));
  right.setResumeHostId("H-ftp");  // as the openers do: the label first, then the host
  settle();
  EXPECT_EQ(tab->label(), "ftp-badpass");
  right.setConnectingLabel(std::nullopt);
  right.setFailedMessage(QStringLiteral("Couldn't connect to ftp-badpass."));
  settle();
  EXPECT_EQ(tab->label(), "ftp-badpass");
  right.setFailedMessage(std::nullopt);  // "Choose Connection"
  settle();
  EXPECT_EQ(tab->label(), "Local");

  right.setResumeHostId(std::nullopt);
  right.setConnectingLabel(QStringLiteral("This computer"));
  settle();
  EXPECT_EQ(tab->label(), "Local") << "a local folder names no host";
  right.setConnectingLabel(std::nullopt);
  attach(right, std::make_shared<CountingRemote>(local_, "web box"), dst());
  EXPECT_EQ(tab->label(), "web box");
}

// What closing the tab asks about: the jobs still to do, queued or running, and no other.
TEST_F(SFTPTabTest, PendingTransfersCountQueuedAndRunningJobsOnly) {
  auto tab = makeTab();
  EXPECT_EQ(tab->pendingTransfers(), 0);
  const std::vector<TransferState> states{
      TransferState::queued,    TransferState::running, TransferState::paused,
      TransferState::interrupted, TransferState::completed, TransferState::skipped,
      TransferState::failed,    TransferState::cancelled, TransferState::queued};
  for (std::size_t i = 0; i < states.size(); ++i) {
    const std::string name = "f" + std::to_string(i);
    writeAll(src() + "/" + name, name);
    TransferJob job = copyJob(name, local_);
    const auto id = job.id;
    tab->engine().enqueue(std::move(job));
    tab->engine().updateJob(id, [&](TransferJob& listed) { listed.state = states[i]; });
  }
  EXPECT_EQ(tab->pendingTransfers(), 3);
  tab->close();
  EXPECT_EQ(tab->pendingTransfers(), 0) << "a closed tab has nothing left to ask about";
}

// Folder changes of either pane and the custom name report; creating the tab does not.
TEST_F(SFTPTabTest, ChangesWorthSavingReport) {
  auto tab = makeTab();
  int reports = 0;
  tab->setOnMutate([&] { ++reports; });
  EXPECT_EQ(reports, 0);
  attach(tab->left(), local_, src());
  EXPECT_GE(reports, 1);
  const int afterLeft = reports;
  attach(tab->right(), local_, dst());
  EXPECT_GT(reports, afterLeft);
  const int afterRight = reports;
  tab->setCustomName(QStringLiteral("n"));
  tab->setCustomName(QStringLiteral("n"));
  EXPECT_EQ(reports, afterRight + 2) << "every assignment of the name reports";
}

// The keyboard: switching panes flips the side, asks for the focus and places a cursor
// on a pane that has none, and leaves one that has a cursor alone.
TEST_F(SFTPTabTest, SwitchingPanesPlacesACursor) {
  auto tab = makeTab();
  writeAll(dst() + "/only", "1");
  attach(tab->left(), local_, src());
  attach(tab->right(), local_, dst());
  tab->left().placeCursor(PaneModel::kParentRow);
  tab->switchActivePane();
  EXPECT_EQ(tab->activeSide(), Side::right);
  EXPECT_EQ(tab->focusBump(), 1);
  ASSERT_TRUE(tab->right().cursorPath());
  EXPECT_EQ(*tab->right().cursorPath(), tab->right().visibleEntries().front().path);
  tab->switchActivePane();
  EXPECT_EQ(*tab->left().cursorPath(), PaneModel::kParentRow);
  const auto first = tab->actionRequest();
  tab->requestAction(corvanthel::file_tab::PaneAction::copy);
  const auto once = *tab->actionRequest();
  tab->requestAction(corvanthel::file_tab::PaneAction::copy);
  EXPECT_NE(once, *tab->actionRequest()) << "the same action twice is two requests";
  EXPECT_FALSE(first);
}

}  // namespace

namespace {

// A folder dropped on the other pane: nested folders, an empty one, a non-ASCII name and a
// link; everything but the link arrives with its bytes, the empty folder included, and a
// folder dropped into itself is refused.
TEST_F(SFTPTabTest, ADroppedFolderArrivesWhole) {
  auto tab = makeTab();
  const std::string tree = src() +
                           "/tr\xC3\xA9"
                           "e";
  std::filesystem::create_directories(tree + "/a/b");
  std::filesystem::create_directories(tree + "/empty");
  writeAll(tree + "/top.txt", "top");
  writeAll(tree + "/a/b/deep \xE2\x9C\x93.bin", std::string(70'000, 'd'));
  std::filesystem::create_symlink("/etc/passwd", tree + "/link");
  attach(tab->left(), local_, src());
  attach(tab->right(), local_, dst());
  QSignalSpy stopped(tab.get(), &SFTPTab::queueStopped);
  std::size_t queued = 0;
  corvanthel::file_transfer::FileEntry folder{
      "tr\xC3\xA9"
      "e",
      tree,
      true,
      false,
      0,
      {},
      {}};
  tab->copyEntries(local_, {folder}, local_, dst(), [&](std::size_t n) { queued = n; });
  ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }));
  EXPECT_EQ(queued, 2u);
  const std::string copy = dst() +
                           "/tr\xC3\xA9"
                           "e";
  EXPECT_EQ(readAll(copy + "/top.txt"), "top");
  EXPECT_EQ(readAll(copy + "/a/b/deep \xE2\x9C\x93.bin"), std::string(70'000, 'd'));
  EXPECT_TRUE(std::filesystem::is_directory(copy + "/empty"));
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy + "/link")));
  EXPECT_TRUE(waitFor([&] {
    return listed(tab->right(),
                  "tr\xC3\xA9"
                  "e");
  }));
  const auto jobs = tab->engine().jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_TRUE(jobs[0].groupID && jobs[0].groupID == jobs[1].groupID);

  bool refused = false;
  tab->copyEntries(local_, {folder}, local_, tree, [&](std::size_t n) { refused = n == 0; });
  ASSERT_TRUE(waitFor([&] { return refused; }));
  EXPECT_TRUE(tab->console().lines().back().text.contains("copied into itself"))
      << tab->console().lines().back().text.toStdString();
  EXPECT_EQ(tab->console().lines().back().level, ConsoleLevel::error);
}

// A link someone left at a target's name in the destination folder: the question says it
// is a link and "Overwrite" replaces the link, never the file it points to; a dropped
// folder whose name there is a link is refused, so no file is written where it points.
TEST_F(SFTPTabTest, ALinkAtATargetsNameIsAskedAboutAndNeverWrittenThrough) {
  QTemporaryDir outside;
  const std::string victim = outside.filePath("victim").toStdString();
  writeAll(victim, "the user's own file");
  std::filesystem::create_directory(outside.filePath("elsewhere").toStdString());
  auto tab = makeTab();
  attach(tab->left(), local_, src());
  attach(tab->right(), local_, dst());
  writeAll(src() + "/one", "new one");
  std::filesystem::create_symlink(victim, dst() + "/one");
  QSignalSpy stopped(tab.get(), &SFTPTab::queueStopped);
  tab->engine().enqueue(copyJob("one", local_));
  tab->startQueue();
  ASSERT_TRUE(waitFor([&] { return tab->conflictRequest().has_value(); }));
  EXPECT_EQ(tab->conflictRequest()->fileName, "one");
  EXPECT_TRUE(tab->conflictRequest()->isLink);
  tab->answerConflict(ConflictPolicy::overwrite, false);
  ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }));
  EXPECT_FALSE(std::filesystem::is_symlink(dst() + "/one"));
  EXPECT_EQ(readAll(dst() + "/one"), "new one");
  EXPECT_EQ(readAll(victim), "the user's own file");

  std::filesystem::create_directories(src() + "/tree/sub");
  writeAll(src() + "/tree/sub/f", "f");
  std::filesystem::create_directory_symlink(outside.filePath("elsewhere").toStdString(),
                                            dst() + "/tree");
  corvanthel::file_transfer::FileEntry folder{"tree", src() + "/tree", true, false, 0, {}, {}};
  bool refused = false;
  tab->copyEntries(local_, {folder}, local_, dst(), [&](std::size_t n) { refused = n == 0; });
  ASSERT_TRUE(waitFor([&] { return refused; }));
  EXPECT_TRUE(tab->console().lines().back().text.contains("is a symbolic link"))
      << tab->console().lines().back().text.toStdString();
  EXPECT_TRUE(std::filesystem::is_empty(outside.filePath("elsewhere").toStdString()));
}

// A folder move removes the sources of the files that arrived: the whole folder when every
// file did, only those files when one was skipped (the rest, and the folder, stay); a
// folder that cannot go is named with the reason.
TEST_F(SFTPTabTest, AFolderMoveRemovesTheSourcesOfTheFilesThatArrived) {
  auto tab = makeTab();
  for (const char* name : {"whole", "part", "linked"}) {
    std::filesystem::create_directories(src() + "/" + name + "/in");
    writeAll(src() + "/" + name + "/in/f1", "1");
    writeAll(src() + "/" + name + "/f2", "2");
  }
  // A link the plan does not take keeps its folder in place.
  std::filesystem::create_symlink(src() + "/whole", src() + "/linked/in/link");
  std::filesystem::create_directories(dst() + "/part");
  writeAll(dst() + "/part/f2", "kept");
  attach(tab->left(), local_, src());
  attach(tab->right(), local_, dst());
  QSignalSpy stopped(tab.get(), &SFTPTab::queueStopped);
  for (const char* name : {"whole", "part", "linked"}) {
    auto plan = corvanthel::file_transfer::buildFolderPlan(*local_, src() + "/" + name, *local_, dst());
    ASSERT_TRUE(plan);
    for (const auto& directory : plan->directories) (void)local_->createDirectory(directory);
    const corvanthel::file_transfer::TransferGroup group{QUuid::createUuid().toString().toStdString(), name};
    tab->addPendingFolderMove(group.id, {local_, *plan});
    tab->engine().enqueue(
        corvanthel::file_transfer::planJobs(*plan, local_, local_, ConflictPolicy::ask, group));
  }
  tab->startQueue();
  ASSERT_TRUE(waitFor([&] { return tab->conflictRequest().has_value(); }));
  tab->answerConflict(ConflictPolicy::skip, false);
  ASSERT_TRUE(waitFor([&] { return stopped.count() == 1; }));
  auto logged = [&](const QString& text, ConsoleLevel level) {
    const auto& lines = tab->console().lines();
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.text == text && line.level == level; });
  };
  EXPECT_TRUE(waitFor([&] {
    return logged(QStringLiteral("Folder move partial — moved 1/2 file(s); source kept for the rest"),
                  ConsoleLevel::info);
  }));
  EXPECT_TRUE(waitFor([&] {
    return logged(QStringLiteral("Folder moved but source not removed (linked): it still holds "
                                 "entries the move did not take"),
                  ConsoleLevel::error);
  }));
  EXPECT_TRUE(waitFor([&] { return !std::filesystem::exists(src() + "/whole"); }));
  EXPECT_EQ(readAll(dst() + "/whole/in/f1"), "1");
  // The file that arrived is in one place only; the skipped one keeps its source.
  EXPECT_FALSE(std::filesystem::exists(src() + "/part/in/f1"));
  EXPECT_EQ(readAll(dst() + "/part/in/f1"), "1");
  EXPECT_EQ(readAll(src() + "/part/f2"), "2");
  EXPECT_EQ(readAll(dst() + "/part/f2"), "kept");
  // Every file of the linked folder moved; the folder and its link stay.
  EXPECT_FALSE(std::filesystem::exists(src() + "/linked/f2"));
  EXPECT_FALSE(std::filesystem::exists(src() + "/linked/in/f1"));
  EXPECT_TRUE(std::filesystem::is_symlink(src() + "/linked/in/link"));
  EXPECT_TRUE(tab->pendingFolderMoves().empty());
}

// A moved folder without files whose source could not go says why, not how many
// entries stayed.
TEST_F(SFTPTabTest, AnEmptyFolderMoveThatCannotRemoveItsSourceSaysWhy) {
  auto tab = makeTab();
  std::filesystem::create_directories(src() + "/lonely/in");
  std::filesystem::create_directory_symlink(dst(), src() + "/lonely/in/link");
  attach(tab->left(), local_, src());
  attach(tab->right(), local_, dst());
  corvanthel::file_transfer::FileEntry folder;
  folder.name = "lonely";
  folder.path = src() + "/lonely";
  folder.isDirectory = true;
  std::optional<std::size_t> queued;
  tab->moveEntries(local_, {folder}, local_, dst(), [&](std::size_t n) { queued = n; });
  ASSERT_TRUE(waitFor([&] { return queued.has_value(); }));
  EXPECT_EQ(*queued, 0u);
  const auto& lines = tab->console().lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& line) {
    return line.level == ConsoleLevel::error &&
           line.text == QStringLiteral("Couldn't remove moved folder \u201Clonely\u201D: it still "
                                       "holds entries the move did not take");
  }));
  EXPECT_TRUE(std::filesystem::is_symlink(src() + "/lonely/in/link"));
  EXPECT_TRUE(std::filesystem::is_directory(dst() + "/lonely/in"));
}

}  // namespace
