// Work done ahead for the next queued jobs against s3rver: the GET and HEAD the S3
// provider sends ahead are taken up by its read() and exists() of the same path, or stopped
// and freed when dropped, and a queue of small files to and from the store still shows one
// job at a time, in order, with its controls and conflicts as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "file-transfer/ProviderPaths.h"
#include "file-transfer/S3Provider.h"
#include "file-transfer/TransferEngine.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/GatedSource.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"
#include "file-transfer/tests/QueueControlCases.h"
#include "s3-engine/S3Client.h"
#include "s3-engine/tests/SilentListener.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
using namespace std::chrono_literals;
using S = TransferState;

std::shared_ptr<S3Provider> asS3(const std::shared_ptr<FileProvider>& provider) {
  return std::dynamic_pointer_cast<S3Provider>(provider);
}

// ---------------------------------------------------------------------------------------
// The provider's work ahead.

class S3LookaheadTest : public ::testing::Test {
 protected:
  PeerProvider remote = connectPeer("s3rver", "s3-ahead");
  std::shared_ptr<S3Provider> s3 = asS3(remote.provider);
  // Another client of the same store, whose changes the provider does not see coming.
  PeerProvider other = connectPeer("s3rver", "s3-ahead-other");

  std::string path(const std::string& name) { return joinPath(remote.base, name); }
  void put(const std::string& name, const std::string& data, FileProvider* by = nullptr) {
    FileProvider& writer = by ? *by : *s3;
    ASSERT_TRUE(writer.write(path(name), 0, producerOf(data, 1 << 20), CancellationToken()).ok());
  }
  // The GET sent ahead has its whole reply in (the object fits in what it holds).
  bool fetched() { return s3->requestsAhead() == 0; }
};

TEST_F(S3LookaheadTest, AReadSentAheadIsTakenUpWholeAndLeavesNoRequest) {
  struct Case {
    const char* name;
    std::size_t size;
  };
  // The last two are larger than what a read ahead holds: their replies wait, then stream on.
  const Case cases[] = {{"empty", 0},
                        {"small.bin", 1000},
                        {"held.bin", S3Lookaheads::kHeldBytes},
                        {"larger.bin", 3 * S3Lookaheads::kHeldBytes + 12345},
                        {"large.bin", 9'000'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = randomBytes(c.size, static_cast<unsigned>(c.size));
    put(c.name, data);
    auto ahead = s3->lookaheadRead(path(c.name), 0);
    ASSERT_TRUE(ahead);
    std::this_thread::sleep_for(50ms);  // the reply has begun to arrive
    EXPECT_EQ(readAll(*s3, path(c.name)), data);
    ahead.reset();
    EXPECT_EQ(s3->requestsAhead(), 0u);
  }
}

// The bytes come from the reply sent ahead: an object removed or replaced by another
// client once that reply is in reads as it stood when the GET was answered, whole. The
// queue takes up only work a moment old, so this is the object a run started a moment
// earlier would have read.
TEST_F(S3LookaheadTest, AnObjectChangedByAnotherClientReadsAsItsGetFoundIt) {
  const std::string before = randomBytes(40'000, 1), after = randomBytes(25'000, 2);
  put("replaced.bin", before);
  put("removed.bin", before);
  auto replaced = s3->lookaheadRead(path("replaced.bin"), 0);
  auto removed = s3->lookaheadRead(path("removed.bin"), 0);
  ASSERT_TRUE(eventually([&] { return fetched(); }));
  put("replaced.bin", after, other.provider.get());
  ASSERT_TRUE(other.provider
                  ->deleteEntry(FileEntry{"removed.bin", path("removed.bin"), false, false, 40'000,
                                          {}, {}})
                  .ok());
  EXPECT_EQ(readAll(*s3, path("replaced.bin")), before);
  EXPECT_EQ(readAll(*s3, path("removed.bin")), before);
  // Taken up once: the next read asks the store.
  EXPECT_EQ(readAll(*s3, path("replaced.bin")), after);
  EXPECT_TRUE(readAll(*s3, path("removed.bin")).starts_with("<failed"));
}

// The provider's own changes to a path make what was fetched ahead for it useless.
TEST_F(S3LookaheadTest, APathTheProviderChangesIsAskedAgain) {
  put("written.bin", "old contents");
  put("renamed.bin", "renamed");
  put("gone/inside.bin", "inside");
  auto written = s3->lookaheadRead(path("written.bin"), 0);
  auto renamed = s3->lookaheadRead(path("renamed.bin"), 0);
  auto inside = s3->lookaheadRead(path("gone/inside.bin"), 0);
  auto made = s3->lookaheadExists(path("made.bin"));
  ASSERT_TRUE(eventually([&] { return fetched(); }));

  put("written.bin", "new");
  put("made.bin", "now there");
  ASSERT_TRUE(s3->rename(path("renamed.bin"), path("moved.bin")).ok());
  ASSERT_TRUE(s3->deleteEntry(FileEntry{"gone", path("gone"), true, false, 0, {}, {}}).ok());

  EXPECT_EQ(readAll(*s3, path("written.bin")), "new");
  EXPECT_TRUE(*s3->exists(path("made.bin")));
  EXPECT_TRUE(readAll(*s3, path("renamed.bin")).starts_with("<failed"));
  EXPECT_TRUE(readAll(*s3, path("gone/inside.bin")).starts_with("<failed"));
}

TEST_F(S3LookaheadTest, AReadDroppedUnusedStopsItsRequestAndFreesItsBytes) {
  const std::string data = randomBytes(6'000'000, 3);
  put("unused.bin", data);
  for (auto wait : {0ms, 100ms}) {
    auto ahead = s3->lookaheadRead(path("unused.bin"), 0);
    std::this_thread::sleep_for(wait);
    // The reply waits with what it holds; nothing else of the object is fetched.
    EXPECT_EQ(s3->requestsAhead(), 1u);
    ahead.reset();
    EXPECT_TRUE(eventually([&] { return s3->requestsAhead() == 0; }));
  }
  // The provider goes on as before.
  EXPECT_EQ(readAll(*s3, path("unused.bin")), data);
}

TEST_F(S3LookaheadTest, WorkForAnotherOffsetOrPathIsNotTakenUp) {
  const std::string a = randomBytes(5000, 4), b = randomBytes(7000, 5);
  put("a.bin", a);
  put("b.bin", b);
  auto ahead = s3->lookaheadRead(path("a.bin"), 0);
  ASSERT_TRUE(eventually([&] { return fetched(); }));
  put("a.bin", b, other.provider.get());  // a read that asks the store finds b's bytes
  EXPECT_EQ(readAll(*s3, path("a.bin"), 1000), b.substr(1000));
  EXPECT_EQ(readAll(*s3, path("b.bin")), b);
  // Still there for its own read.
  EXPECT_EQ(readAll(*s3, path("a.bin")), a);
}

// A read that stops part way (a full pipe, a cancel) ends the request sent ahead.
TEST_F(S3LookaheadTest, AReadTakenUpAndStoppedPartWayEndsItsRequest) {
  const std::string data = randomBytes(5'000'000, 6);
  put("stopped.bin", data);
  for (bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "refused");
    auto ahead = s3->lookaheadRead(path("stopped.bin"), 0);
    CancellationToken token;
    std::size_t got = 0;
    auto status = s3->read(
        path("stopped.bin"), 0,
        [&](Bytes chunk) {
          got += chunk.size();
          if (cancel) token.cancel();
          return cancel || got < 100'000;
        },
        token);
    EXPECT_EQ(status.ok(), !cancel);
    if (cancel) {
      EXPECT_TRUE(status.error().isCancelled());
    }
    EXPECT_LT(got, data.size());
    EXPECT_TRUE(eventually([&] { return s3->requestsAhead() == 0; }));
  }
}

TEST_F(S3LookaheadTest, ExistsAskedAheadAnswersAsTheStoreDoes) {
  put("there.txt", "x");
  put("folder/inside.txt", "y");
  for (const char* name : {"there.txt", "missing.txt", "folder/inside.txt", "folder/none.txt"}) {
    SCOPED_TRACE(name);
    auto ahead = s3->lookaheadExists(path(name));
    ASSERT_TRUE(ahead);
    auto answer = s3->exists(path(name));
    ahead.reset();
    auto asked = s3->exists(path(name));
    ASSERT_TRUE(answer.ok());
    ASSERT_TRUE(asked.ok());
    EXPECT_EQ(*answer, *asked);
  }
  EXPECT_TRUE(eventually([&] { return s3->requestsAhead() == 0; }));
}

// Work still out when the provider goes away is stopped with it.
TEST(S3LookaheadLifetime, TheProviderGoesWithWorkStillHeld) {
  auto remote = connectPeer("s3rver", "s3-ahead-lifetime");
  const std::string data = randomBytes(4'000'000, 7);
  ASSERT_TRUE(remote.provider
                  ->write(joinPath(remote.base, "held.bin"), 0, producerOf(data, 1 << 20),
                          CancellationToken())
                  .ok());
  auto ahead = remote.provider->lookaheadRead(joinPath(remote.base, "held.bin"), 0);
  auto asked = remote.provider->lookaheadExists(joinPath(remote.base, "held.bin"));
  std::this_thread::sleep_for(50ms);
  remote = PeerProvider{};  // the folder and the provider go; the work ahead is left
  ahead.reset();
  asked.reset();
}

// A request ahead that still waits for the store's reply is given up once dropped, and so
// is one still out when the provider goes away: neither waits for the store's stall limit.
TEST(S3LookaheadLifetime, WorkWaitingForASilentStoreEndsWhenDropped) {
  s3_engine::testing::SilentListener store;
  const auto connect = [&] {
    auto client = std::make_shared<s3_engine::S3Client>(s3_engine::S3ClientConfig{
        "http://127.0.0.1:" + std::to_string(store.port()), "us-east-1", "", true, "AK", "SK",
        std::nullopt, 0});
    return std::make_shared<S3Provider>(client, "silent", "silent");
  };
  auto s3 = connect();
  auto read = s3->lookaheadRead("/bucket/a.bin", 0);
  auto asked = s3->lookaheadExists("/bucket/b.bin");
  ASSERT_TRUE(eventually([&] { return store.connections() == 2; }));
  EXPECT_EQ(s3->requestsAhead(), 2u);
  read.reset();
  asked.reset();
  EXPECT_TRUE(eventually([&] { return s3->requestsAhead() == 0; }));

  auto left = connect()->lookaheadRead("/bucket/c.bin", 0);
  ASSERT_TRUE(eventually([&] { return store.connections() == 3; }));
  left.reset();  // the provider is gone already: this joins the request's thread
}

// ---------------------------------------------------------------------------------------
// The queue with work ahead: a folder of small files to and from the store.

class S3QueueWithLookaheadTest : public ::testing::Test {
 protected:
  PeerProvider remote = connectPeer("s3rver", "s3-ahead-queue");
  PeerProvider local = connectPeer("local", "s3-ahead-queue-local");
  std::shared_ptr<S3Provider> s3 = asS3(remote.provider);
  std::mutex mutex;  // guards what the callbacks record
  std::vector<std::string> lines;
  std::function<ConflictPolicy(const TransferJob&)> answer = [](const TransferJob&) {
    return ConflictPolicy::overwrite;
  };
  TransferEngine engine{runTransferJob,
                        EngineCallbacks{[this](const std::string& l) {
                                          std::lock_guard lock(mutex);
                                          lines.push_back(l);
                                        },
                                        {},
                                        {},
                                        [this](const TransferJob& j) { return answer(j); },
                                        {}},
                        [] { return std::chrono::steady_clock::now(); }};

  std::string remotePath(const std::string& name) { return joinPath(remote.base, name); }
  std::string localPath(const std::string& name) { return joinPath(local.base, name); }
  void put(const std::string& name, const std::string& data) {
    ASSERT_TRUE(
        s3->write(remotePath(name), 0, producerOf(data, 1 << 20), CancellationToken()).ok());
  }
  JobId enqueue(std::shared_ptr<FileProvider> from, const std::string& source,
                std::shared_ptr<FileProvider> to, const std::string& target) {
    TransferJob job(from, source, to, target, *from->fileSize(source), ConflictPolicy::ask);
    job.groupID = "folder";
    JobId id = job.id;
    engine.enqueue(std::move(job));
    return id;
  }
  JobId download(const std::string& name, std::shared_ptr<FileProvider> from = nullptr) {
    return enqueue(from ? from : remote.provider, remotePath(name), local.provider,
                   localPath(name));
  }
  JobId upload(const std::string& name, std::shared_ptr<FileProvider> from = nullptr) {
    return enqueue(from ? from : local.provider, localPath(name), remote.provider,
                   remotePath(name));
  }
  TransferJob job(const JobId& id) { return *engine.job(id); }
  bool started(const std::string& name) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.starts_with("Downloading " + name + " ") || l.starts_with("Uploading " + name + " ");
    });
  }
};

TEST_F(S3QueueWithLookaheadTest, SmallFilesGoBothWaysOneAfterAnotherInOrder) {
  std::vector<std::string> names, data;
  for (int i = 0; i < 12; ++i) {
    names.push_back("file " + std::to_string(i) + ".bin");
    data.push_back(randomBytes(10'000 + 1000 * i, 60 + i));
  }
  for (bool up : {true, false}) {
    SCOPED_TRACE(up ? "upload" : "download");
    lines.clear();
    std::vector<JobId> ids;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (up) {
        writeFile(localPath(names[i]), data[i]);
        ids.push_back(upload(names[i]));
      } else {
        std::filesystem::remove(localPath(names[i]));
        ids.push_back(download(names[i]));
      }
    }
    engine.processQueue();
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(job(ids[i]).state, S::completed);
      EXPECT_EQ(up ? readAll(*s3, remotePath(names[i])) : readFile(localPath(names[i])), data[i]);
      expected.push_back((up ? "Uploading " : "Downloading ") + names[i] + " \u2192 " +
                         (up ? remote.base : local.base));
      expected.push_back("\u2713 " + names[i]);
    }
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(eventually([&] { return s3->requestsAhead() == 0; }));
  }
}

// Conflicts are asked only when their job runs, in list order, although the next jobs'
// targets were asked about ahead.
TEST_F(S3QueueWithLookaheadTest, UploadConflictsAreAskedInOrderOnlyWhenTheirJobRuns) {
  const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt", "d.txt"};
  for (const auto& name : names) writeFile(localPath(name), "new " + name);
  put("b.txt", "old b");
  put("c.txt", "old c");
  std::vector<JobId> ids;
  for (const auto& name : names) ids.push_back(upload(name));
  struct Asked {
    std::string name;
    std::vector<S> states;
  };
  std::vector<Asked> asked;
  answer = [&](const TransferJob& j) {
    Asked a{lastPathComponent(j.sourcePath), {}};
    for (const auto& id : ids) a.states.push_back(job(id).state);
    asked.push_back(a);
    return a.name == "b.txt" ? ConflictPolicy::skip : ConflictPolicy::overwrite;
  };
  engine.processQueue();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].name, "b.txt");
  EXPECT_EQ(asked[0].states, (std::vector<S>{S::completed, S::running, S::queued, S::queued}));
  EXPECT_EQ(asked[1].name, "c.txt");
  EXPECT_EQ(asked[1].states, (std::vector<S>{S::completed, S::skipped, S::running, S::queued}));
  EXPECT_EQ(readAll(*s3, remotePath("a.txt")), "new a.txt");
  EXPECT_EQ(readAll(*s3, remotePath("b.txt")), "old b");
  EXPECT_EQ(readAll(*s3, remotePath("c.txt")), "new c.txt");
  EXPECT_EQ(readAll(*s3, remotePath("d.txt")), "new d.txt");
}

// A target an earlier job of the queue writes is there when the later job runs, although
// it was missing when the later job's target was asked about ahead.
TEST_F(S3QueueWithLookaheadTest, ATargetWrittenByAnEarlierJobIsAConflictForTheLaterOne) {
  std::filesystem::create_directories(localPath("first"));
  std::filesystem::create_directories(localPath("second"));
  writeFile(localPath("first/same.txt"), "first");
  writeFile(localPath("second/same.txt"), "second");
  std::vector<std::string> conflicts;
  answer = [&](const TransferJob& j) {
    conflicts.push_back(j.sourcePath);
    return ConflictPolicy::skip;
  };
  const JobId first = enqueue(local.provider, localPath("first/same.txt"), remote.provider,
                              remotePath("same.txt"));
  const JobId second = enqueue(local.provider, localPath("second/same.txt"), remote.provider,
                               remotePath("same.txt"));
  engine.processQueue();
  EXPECT_EQ(job(first).state, S::completed);
  EXPECT_EQ(job(second).state, S::skipped);
  EXPECT_EQ(conflicts, std::vector<std::string>{localPath("second/same.txt")});
  EXPECT_EQ(readAll(*s3, remotePath("same.txt")), "first");
}

class S3QueueControlWithLookaheadTest : public S3QueueWithLookaheadTest,
                                        public ::testing::WithParamInterface<QueueControlCase> {};

// A control used while the first download streams and the next is fetched ahead: the
// next job starts only when the queue would start it anyway, nothing of it reaches its
// target otherwise, and its request ends either way.
TEST_P(S3QueueControlWithLookaheadTest, TheNextJobStartsOnlyAsBefore) {
  const std::string big = randomBytes(4'000'000, 70), small = randomBytes(20'000, 71);
  put("big.bin", big);
  put("next.bin", small);
  auto gated = std::make_shared<GatedSource>(remote.provider);
  const JobId running = download("big.bin", gated);
  const JobId next = download("next.bin", gated);
  gated->arm(3);
  std::thread loop([this] { engine.processQueue(); });
  gated->waitUntilHeld();
  GetParam().act(engine, running, next);
  gated->release();
  loop.join();

  EXPECT_EQ(job(running).state, GetParam().running);
  EXPECT_EQ(started("next.bin"), GetParam().nextRuns);
  if (GetParam().nextRuns) {
    EXPECT_EQ(readFile(localPath("next.bin")), small);
  } else {
    EXPECT_FALSE(std::filesystem::exists(localPath("next.bin")));
  }
  EXPECT_TRUE(eventually([&] { return s3->requestsAhead() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Controls, S3QueueControlWithLookaheadTest,
                         ::testing::ValuesIn(queueControlCases({"PauseOfTheRunningJob",
                                                                "PauseOfTheFolder", "CancelAll",
                                                                "RemovalOfTheNextJob"})),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvanthel::file_transfer
