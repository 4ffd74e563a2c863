// "Reconnect & retry" and the pane reconnect over the local disk dressed as servers, with
// a connector that holds every attempt until the test answers it: a second request while
// one runs, a tab closed during an attempt, a host that now leads to another server, and
// a folder move whose source connection was replaced before its group ended.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/PaneReconnect.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/ForwardingProvider.h"

namespace corvanthel::file_tab {
namespace {

using file_pane::PaneModel;
using file_transfer::ConflictPolicy;
using file_transfer::FileProvider;
using file_transfer::ProviderResult;
using file_transfer::ProviderStatus;
using file_transfer::TransferJob;
using file_transfer::TransferState;

bool waitFor(const std::function<bool()>& done, int ms = 10000) { return QTest::qWaitFor(done, ms); }

void writeAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The local disk as a server of the given origin, whose connection the test can cut.
class Server : public file_transfer::testing::ForwardingProvider {
 public:
  Server(std::shared_ptr<FileProvider> inner, std::string origin)
      : ForwardingProvider(std::move(inner)), origin_(std::move(origin)) {}
  std::string label() const override { return "box"; }
  std::string origin() const override { return origin_; }
  ProviderResult<std::vector<file_transfer::FileEntry>> list(const std::string& f) override {
    if (lost) return lostConnection();
    return inner_->list(f);
  }
  ProviderStatus deleteEntry(const file_transfer::FileEntry& e) override {
    if (lost) return lostConnection();
    return inner_->deleteEntry(e);
  }
  ProviderStatus read(const std::string& p, std::uint64_t o, const file_transfer::ChunkConsumer& c,
                      const file_transfer::CancellationToken& t) override {
    if (lost) return lostConnection();
    return inner_->read(p, o, c, t);
  }
  std::atomic<bool> lost = false;

 private:
  static base::Failure<file_transfer::ProviderError> lostConnection() {
    return file_transfer::providerFailure(file_transfer::FileProviderError::notConnected());
  }
  std::string origin_;
};

struct NoSession : file_transfer::RemoteSession {
  void disconnect() override {}
};

// Every attempt waits here for the test's answer.
struct HeldConnector {
  std::vector<std::function<void(PaneLinkResult)>> waiting;
  ConnectHost connect() {
    return [this](SFTPTab&, const vault_store::HostRecord&,
                  std::function<void(PaneLinkResult)> done) {
      waiting.push_back(std::move(done));
    };
  }
  void answer(std::shared_ptr<FileProvider> provider) {
    auto done = std::move(waiting.front());
    waiting.erase(waiting.begin());
    done(PaneLink{std::move(provider), std::make_shared<NoSession>()});
  }
};

class PaneReconnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    std::filesystem::create_directories(root_ + "/remote");
    std::filesystem::create_directories(root_ + "/here");
    tab_ = std::make_unique<SFTPTab>(std::make_unique<PaneModel>("left", services_),
                                     std::make_unique<PaneModel>("right", services_),
                                     QUuid::createUuid());
    vault_store::HostRecord host;
    host.id = "H-box";
    host.label = "box";
    hosts_ = {host};
    attach(tab_->left(), local_, root_ + "/here");
    tab_->right().setResumeHostId("H-box");
    attach(tab_->right(), old_, root_ + "/remote");
  }
  void TearDown() override {
    if (!tab_) return;
    for (auto& done : held_.waiting) done(base::fail(QStringLiteral("the test ended")));
    tab_->close();
    waitFor([&] { return !tab_->engine().isRunning(); });
  }

  void attach(PaneModel& pane, std::shared_ptr<FileProvider> provider, const std::string& path) {
    bool done = false;
    pane.attach(std::move(provider), path, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  std::shared_ptr<Server> server(const std::string& origin) {
    return std::make_shared<Server>(disk_, origin);
  }
  bool consoleHas(const QString& text) const {
    for (const auto& line : tab_->console().lines())
      if (line.text == text) return true;
    return false;
  }
  // An upload from the local pane that lost its connection to the server.
  TransferJob interruptedUpload(const std::string& name) {
    writeAll(root_ + "/here/" + name, "upload");
    TransferJob job(local_, root_ + "/here/" + name, old_, root_ + "/remote/" + name, 6,
                    ConflictPolicy::ask);
    job.state = TransferState::interrupted;
    job.lostEnd = file_transfer::StreamEnd::destination;
    return job;
  }

  QTemporaryDir dir_;
  std::string root_;
  file_pane::PaneServices services_;
  std::shared_ptr<FileProvider> disk_ = std::make_shared<file_transfer::LocalFileProvider>("/", false);
  std::shared_ptr<FileProvider> local_ = disk_;
  std::shared_ptr<Server> old_ = server("tester@box:22");
  std::vector<vault_store::HostRecord> hosts_;
  HeldConnector held_;
  std::unique_ptr<SFTPTab> tab_;
};

// A second "Reconnect & retry" while the first attempt runs opens no second connection
// and says why nothing happens.
TEST_F(PaneReconnectTest, ASecondRetryWhileReconnectingSaysSo) {
  const auto connect = held_.connect();
  reconnectAndRetry(*tab_, hosts_, connect, old_->origin());
  ASSERT_EQ(held_.waiting.size(), 1u);
  reconnectAndRetry(*tab_, hosts_, connect, old_->origin());
  EXPECT_EQ(held_.waiting.size(), 1u);
  ASSERT_FALSE(tab_->console().lines().empty());
  const auto& last = tab_->console().lines().back();
  EXPECT_EQ(last.text, QStringLiteral("Already reconnecting box\u2026"));
  EXPECT_EQ(last.level, ConsoleLevel::info);
  held_.answer(server(old_->origin()));
  EXPECT_TRUE(waitFor([&] { return !tab_->right().connectingLabel(); }));
}

// A tab closed while one of its panes reconnects ends the attempt for whoever waits on
// it (the reconnect round goes on with the next pane).
TEST_F(PaneReconnectTest, ClosingTheTabEndsItsPanesAttempt) {
  int ended = 0;
  reconnectPane(*tab_, true, hosts_, held_.connect(), [&] { ++ended; });
  ASSERT_EQ(held_.waiting.size(), 1u);
  EXPECT_EQ(ended, 0);
  tab_->close();
  EXPECT_EQ(ended, 1);
  // The attempt's late answer (if any came) changes nothing and ends nothing twice.
  held_.answer(server(old_->origin()));
  EXPECT_EQ(ended, 1);
  int skipped = 0;
  reconnectPane(*tab_, true, hosts_, held_.connect(), [&] { ++skipped; });
  EXPECT_EQ(skipped, 1);
  EXPECT_TRUE(held_.waiting.empty());
}

// The same server again: the interrupted upload moves to the new connection and runs.
// Another server behind the same saved host: the upload stays with the server it was
// queued for, waits, and the console says so.
TEST_F(PaneReconnectTest, JobsFollowTheServerTheyWereQueuedFor) {
  tab_->engine().enqueue(interruptedUpload("a.txt"));
  const std::string queuedFor = old_->origin();
  old_->lost = true;
  reconnectAndRetry(*tab_, hosts_, held_.connect(), queuedFor);
  auto elsewhere = server("tester@other-box:22");
  held_.answer(elsewhere);
  const QString waiting = QStringLiteral(
      "1 transfer(s) wait for the server they were queued for: \u201Cbox\u201D now leads to "
      "another server.");
  ASSERT_TRUE(waitFor([&] { return consoleHas(waiting); }));
  auto job = tab_->engine().jobs().front();
  EXPECT_EQ(job.state, TransferState::interrupted);
  EXPECT_EQ(job.dest, old_);
  EXPECT_FALSE(std::filesystem::exists(root_ + "/remote/a.txt"));

  // The host is put back: the same server again.
  reconnectAndRetry(*tab_, hosts_, held_.connect(), elsewhere->origin());
  auto again = server(queuedFor);
  held_.answer(again);
  ASSERT_TRUE(waitFor([&] {
    return tab_->engine().jobs().front().state == TransferState::completed;
  }));
  EXPECT_EQ(tab_->engine().jobs().front().dest, again);
  EXPECT_EQ(readAll(root_ + "/remote/a.txt"), "upload");
}

// The jobs move to the new connection on a worker (the move may ask that connection
// about files made ahead and remove them): the window goes on while the worker is held.
TEST_F(PaneReconnectTest, TheJobsMoveToTheNewConnectionOffTheWindowsThread) {
  QThreadPool workers;
  workers.setMaxThreadCount(1);
  std::mutex gate;
  std::unique_lock held(gate);
  workers.start([&gate] { std::lock_guard wait(gate); });
  SFTPTab::Options options;
  options.pool = &workers;
  SFTPTab tab(std::make_unique<PaneModel>("left", services_),
              std::make_unique<PaneModel>("right", services_), QUuid::createUuid(), options);
  tab.right().setResumeHostId("H-box");
  attach(tab.right(), old_, root_ + "/remote");
  // The replaced connection leaves the tab right after the jobs were handed on.
  auto replaced = std::make_shared<NoSession>();
  tab.registerSession(replaced);
  tab.right().setRemoteSession(replaced);
  tab.engine().enqueue(interruptedUpload("b.txt"));
  reconnectAndRetry(tab, hosts_, held_.connect(), old_->origin());
  auto again = server(old_->origin());
  held_.answer(again);
  ASSERT_TRUE(waitFor([&] {
    return std::find(tab.sessions().begin(), tab.sessions().end(), replaced) ==
           tab.sessions().end();
  }));
  EXPECT_EQ(tab.engine().jobs().front().dest, old_);  // not moved on this thread
  EXPECT_EQ(tab.engine().jobs().front().state, TransferState::interrupted);
  held.unlock();
  ASSERT_TRUE(waitFor([&] {
    return tab.engine().jobs().front().state == TransferState::completed;
  }));
  EXPECT_EQ(tab.engine().jobs().front().dest, again);
  tab.close();
  workers.waitForDone();
}

// A folder move whose source connection was lost goes on after "Reconnect & retry" and
// removes its source through the new connection, as a move.
TEST_F(PaneReconnectTest, AFolderMoveResumedAfterAReconnectRemovesItsSource) {
  writeAll(root_ + "/remote/tree/one.txt", "one");
  writeAll(root_ + "/remote/tree/in/two.txt", "two");
  auto plan = file_transfer::buildFolderPlan(*old_, root_ + "/remote/tree", *local_, root_ + "/here");
  ASSERT_TRUE(plan);
  for (const auto& directory : plan->directories) ASSERT_TRUE(local_->createDirectory(directory).ok());
  const file_transfer::TransferGroup group{"G-tree", "tree"};
  auto jobs = file_transfer::planJobs(*plan, old_, local_, ConflictPolicy::ask, group);
  for (auto& job : jobs) {
    job.state = TransferState::interrupted;
    job.lostEnd = file_transfer::StreamEnd::source;
  }
  tab_->addPendingFolderMove(group.id, {old_, *plan});
  tab_->engine().enqueue(std::move(jobs));
  old_->lost = true;

  reconnectAndRetry(*tab_, hosts_, held_.connect(), old_->origin());
  held_.answer(server(old_->origin()));
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(root_ + "/remote/tree"); }))
      << tab_->console().lines().back().text.toStdString();
  EXPECT_EQ(readAll(root_ + "/here/tree/one.txt"), "one");
  EXPECT_EQ(readAll(root_ + "/here/tree/in/two.txt"), "two");
  EXPECT_TRUE(tab_->pendingFolderMoves().empty());
}

}  // namespace
}  // namespace corvanthel::file_tab
