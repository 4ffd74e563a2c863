// Work done ahead for the next queued jobs, against a real SFTP server: what the SFTP
// provider opens and asks ahead is taken up by its read() and exists() or closed when
// dropped, and the queue with work ahead still shows one job at a time, in order, with
// its controls, conflicts, lost connections and folder moves as before.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "ssh-engine/tests/TestSupport.h"
#include "file-transfer/FolderMove.h"
#include "file-transfer/FolderPlan.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/GatedSource.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"
#include "file-transfer/tests/QueueControlCases.h"
#include "file-transfer/tests/SocatRelay.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
using namespace std::chrono_literals;
using S = TransferState;

// Whether a process on this machine (the SFTP server, for one) has `path` open.
bool heldOpen(const std::string& path) {
  namespace fs = std::filesystem;
  // With an error code, a process that has exited or whose descriptors may not be read gives an
  // empty range, not an exception. Such a process counts as not holding the file, so a positive
  // answer needs permission to read the server's descriptors.
  std::error_code ec;
  for (const auto& process : fs::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    // Process directories have all-digit names; this passes over the other entries of /proc,
    // "self" among them.
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code inner;
    for (const auto& fd : fs::directory_iterator(process.path() / "fd", inner)) {
      std::error_code link;
      // Each descriptor is a symlink to the open file, compared as text, so `path` must be
      // absolute and free of symlinks. A descriptor closed during the scan sets `link` and is
      // ignored.
      if (fs::read_symlink(fd.path(), link) == path && !link) return true;
    }
  }
  return false;
}

// Gives null when the provider is of another kind.
std::shared_ptr<RemoteSFTPProvider> asSFTP(const std::shared_ptr<FileProvider>& provider) {
  return std::dynamic_pointer_cast<RemoteSFTPProvider>(provider);
}

// ---------------------------------------------------------------------------------------
// The provider's work ahead.

class SFTPLookaheadTest : public ::testing::Test {
 protected:
  // Declared before `sftp`, whose initialiser reads it. Both refer to the same provider object, so
  // work started through either one shows in the same count.
  PeerProvider remote = connectPeer("sftp", "ahead-provider");
  std::shared_ptr<RemoteSFTPProvider> sftp = asSFTP(remote.provider);

  // The server shares this machine's file system, so the same path serves SFTP calls, direct reads
  // and writes, and heldOpen().
  std::string path(const std::string& name) { return joinPath(remote.base, name); }
  void put(const std::string& name, const std::string& data) {
    // A failed ASSERT here leaves this helper and marks the test failed, but the calling test goes
    // on.
    ASSERT_TRUE(sftp->write(path(name), 0, producerOf(data), CancellationToken()).ok());
  }
};

TEST_F(SFTPLookaheadTest, AReadOpenedAheadIsTakenUpWholeAndLeavesNoHandle) {
  // The sizes sit on both sides of the chunk edges: 262,144 fills one chunk exactly, and 600,000
  // is two full chunks (524,288) plus 75,712 bytes in a third.
  struct Case {
    const char* name;
    std::size_t size;
  };
  // The first runs before any read asked the server's limits: OPEN alone goes ahead.
  const Case cases[] = {{"before-sizes.bin", 70'000},
                        {"empty", 0},
                        {"small", 1000},
                        {"one-chunk", 262'144},
                        {"three-chunks", 600'000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = randomBytes(c.size, static_cast<unsigned>(c.size));
    // Written straight to disk, which keeps the connection under test out of the setup.
    writeFile(path(c.name), data);
    auto ahead = sftp->lookaheadRead(path(c.name), 0);
    ASSERT_TRUE(ahead);
    // The open is answered in the background. Without this wait the read could come first, and the
    // test would not show which handle it used.
    ASSERT_TRUE(eventually([&] { return sftp->handlesOpenedAhead() == 1; }));
    EXPECT_EQ(readAll(*sftp, path(c.name)), data);
    // The count falls to zero while `ahead` is still alive, so it was the read that took the
    // handle and not the release below.
    EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
    ahead.reset();
    // Polled, because the server closes the file in its own time after the client has let go.
    EXPECT_TRUE(eventually([&] { return !heldOpen(path(c.name)); }));
  }
}

TEST_F(SFTPLookaheadTest, AReadDroppedUnusedClosesItsHandleOnTheServer) {
  const std::string data = randomBytes(300'000, 2);
  writeFile(path("unused.bin"), data);
  (void)readAll(*sftp, path("unused.bin"));  // the request sizes are known: READs go ahead
  // The returned object owns the work: as long as it lives and no read takes the handle, the file
  // stays open on the server.
  auto ahead = sftp->lookaheadRead(path("unused.bin"), 0);
  ASSERT_TRUE(eventually([&] { return sftp->handlesOpenedAhead() == 1; }));
  // Shows that heldOpen() can see the server's descriptors at all; without this, the later "not
  // held" would prove nothing.
  EXPECT_TRUE(heldOpen(path("unused.bin")));
  ahead.reset();
  // The client's count falls as soon as the object is dropped, so it is checked at once, while the
  // server's side is polled.
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
  EXPECT_TRUE(eventually([&] { return !heldOpen(path("unused.bin")); }));
  // The connection goes on as before.
  EXPECT_EQ(readAll(*sftp, path("unused.bin")), data);
}

TEST_F(SFTPLookaheadTest, AReadAheadAtAnotherOffsetIsNotTakenUp) {
  const std::string data = randomBytes(5000, 3);
  writeFile(path("offset.bin"), data);
  auto ahead = sftp->lookaheadRead(path("offset.bin"), 0);
  ASSERT_TRUE(eventually([&] { return sftp->handlesOpenedAhead() == 1; }));
  // Work ahead is matched by offset as well as by path. This read from byte 1000 gets its data
  // through a handle of its own, returning the last 4000 of the 5000 bytes.
  EXPECT_EQ(readAll(*sftp, path("offset.bin"), 1000), data.substr(1000));
  // The handle opened for offset 0 still waits for its own reader and is closed by the reset that
  // follows.
  EXPECT_EQ(sftp->handlesOpenedAhead(), 1u);
  ahead.reset();
  EXPECT_TRUE(eventually([&] { return !heldOpen(path("offset.bin")); }));
}

TEST_F(SFTPLookaheadTest, ExistsAskedAheadAnswersAsTheServerDoes) {
  put("there.txt", "x");
  struct Case {
    const char* name;
    bool there;
  };
  // A missing file is a successful answer of false, not an error, and has to stay so when the
  // question was asked ahead.
  for (const Case& c : {Case{"there.txt", true}, Case{"missing.txt", false}}) {
    SCOPED_TRACE(c.name);
    auto ahead = sftp->lookaheadExists(path(c.name));
    ASSERT_TRUE(ahead);
    auto answer = sftp->exists(path(c.name));
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, c.there);
  }
}

// The connection's own changes to a path make what was fetched ahead for it useless.
TEST_F(SFTPLookaheadTest, APathTheProviderChangesIsAskedAgain) {
  put("replaced.txt", "old contents");
  auto read = sftp->lookaheadRead(path("replaced.txt"), 0);
  ASSERT_TRUE(eventually([&] { return sftp->handlesOpenedAhead() == 1; }));
  // A new file takes the name's place: a handle opened before reads the old one.
  ASSERT_TRUE(
      sftp->replaceContents(path("replaced.txt"), producerOf("new"), CancellationToken()).ok());
  // Reading through the handle opened earlier would return "old contents", so the replacement has
  // to put that work out of use.
  EXPECT_EQ(readAll(*sftp, path("replaced.txt")), "new");

  auto exists = sftp->lookaheadExists(path("made.txt"));
  std::this_thread::sleep_for(50ms);  // the answer "no" has arrived
  // Writing the file turns the stored "no" stale. Without the pause before it, the early answer
  // might not have arrived yet and the test could pass without meeting a stale one.
  put("made.txt", "now there");
  EXPECT_TRUE(*sftp->exists(path("made.txt")));
  // Held until now so that the check of the count covers a handle that was outdated but never read
  // from.
  read.reset();
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
}

TEST_F(SFTPLookaheadTest, ANewFileMadeAheadIsTakenUpByTheWrite) {
  auto ahead = sftp->lookaheadCreate(path("new.bin"));
  ASSERT_TRUE(ahead);
  auto there = sftp->exists(path("new.bin"));
  ASSERT_TRUE(there.ok());
  // The create may already have put an empty file at this path, yet the answer describes the path
  // as it was before. Otherwise an upload would take its own target for a conflict.
  EXPECT_FALSE(*there);
  const std::string data = randomBytes(50'000, 4);
  ASSERT_TRUE(sftp->write(path("new.bin"), 0, producerOf(data), CancellationToken()).ok());
  // The write has taken the handle over, which also ends the duty to remove the file.
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
  // Dropping the object after its file was written must not delete it; the comparison below would
  // find it gone.
  ahead.reset();
  EXPECT_EQ(readFile(path("new.bin")), data);
  EXPECT_TRUE(eventually([&] { return !heldOpen(path("new.bin")); }));
}

TEST_F(SFTPLookaheadTest, ANewFileMadeAheadAndDroppedUnusedIsRemoved) {
  auto ahead = sftp->lookaheadCreate(path("unwritten.bin"));
  ASSERT_TRUE(eventually([&] { return sftp->handlesOpenedAhead() == 1; }));
  // The file really exists on the server before the drop, so its later absence is the work of the
  // removal.
  EXPECT_TRUE(std::filesystem::exists(path("unwritten.bin")));
  ahead.reset();
  EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(path("unwritten.bin")); }));
  EXPECT_FALSE(heldOpen(path("unwritten.bin")));
}

// Whatever is at the path stays as it is, whether the work is taken up or dropped.
TEST_F(SFTPLookaheadTest, AFileThatIsThereIsNeverMadeAheadNorRemoved) {
  put("kept.txt", "keep me");
  // Both ways out are tried: the existence question uses the refused create, or the work is
  // dropped with nothing asked.
  for (bool askFirst : {true, false}) {
    SCOPED_TRACE(askFirst ? "asked" : "dropped");
    auto ahead = sftp->lookaheadCreate(path("kept.txt"));
    // A refused create leaves no handle to wait for in the count, hence a fixed pause.
    std::this_thread::sleep_for(50ms);  // the refusal has arrived
    if (askFirst) {
      EXPECT_TRUE(*sftp->exists(path("kept.txt")));
    }
    ahead.reset();
    // Gives a mistaken removal time to reach the server before the file is read.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(readFile(path("kept.txt")), "keep me");
  }
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
}

// ---------------------------------------------------------------------------------------
// The queue with work ahead: downloads from the SFTP server into a local folder.

class QueueWithLookaheadTest : public ::testing::Test {
 protected:
  PeerProvider remote = connectPeer("sftp", "ahead-queue-src");
  PeerProvider local = connectPeer("local", "ahead-queue-dst");
  std::shared_ptr<RemoteSFTPProvider> sftp = asSFTP(remote.provider);
  // Wraps the provider that `sftp` also points to, so files opened ahead through the gate are
  // counted there.
  std::shared_ptr<GatedSource> gated = std::make_shared<GatedSource>(remote.provider);
  std::mutex mutex;  // guards what the callbacks record
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, bool>> groupsDone;
  // The engine's callback looks this up at the time of each question, so a test may replace it
  // after the engine has been built.
  std::function<ConflictPolicy(const TransferJob&)> answer = [](const TransferJob&) {
    return ConflictPolicy::overwrite;
  };
  std::function<void(const std::string&, bool)> onGroup;
  // Declared after the members its callbacks touch: they are constructed before it and destroyed
  // after it.
  TransferEngine engine{runTransferJob,
                        EngineCallbacks{[this](const std::string& l) {
                                          std::lock_guard lock(mutex);
                                          lines.push_back(l);
                                        },
                                        {},
                                        [this](const std::string& g, bool all) {
                                          // Called before the lock is taken, so a test's handler
                                          // may itself use helpers that lock the same mutex, which
                                          // is not recursive.
                                          if (onGroup) onGroup(g, all);
                                          std::lock_guard lock(mutex);
                                          groupsDone.emplace_back(g, all);
                                        },
                                        [this](const TransferJob& j) { return answer(j); },
                                        {}},
                        [] { return std::chrono::steady_clock::now(); }};
  std::thread loop;

  ~QueueWithLookaheadTest() override {
    // Joined before any member goes away, since the queue thread uses the engine and the
    // callbacks, and destroying a joinable thread ends the process.
    if (loop.joinable()) loop.join();
  }
  std::string remotePath(const std::string& name) { return joinPath(remote.base, name); }
  std::string localPath(const std::string& name) { return joinPath(local.base, name); }
  void put(const std::string& name, const std::string& data) {
    ASSERT_TRUE(
        remote.provider->write(remotePath(name), 0, producerOf(data, 1 << 20), CancellationToken())
            .ok());
  }
  JobId add(const std::string& name, std::shared_ptr<FileProvider> source = nullptr) {
    // Jobs read through the gate unless a test passes another source. The size is asked of the
    // ungated provider, and the ask policy sends conflicts to `answer`.
    TransferJob job(source ? source : gated, remotePath(name), local.provider, localPath(name),
                    *remote.provider->fileSize(remotePath(name)), ConflictPolicy::ask);
    // The group name the folder controls act on; pauseGroup("folder") reaches both jobs of a
    // control test through it.
    job.groupID = "folder";
    // Copied out first, because the job is moved into the engine on the next line.
    JobId id = job.id;
    engine.enqueue(std::move(job));
    return id;
  }
  // Requires that the job is still listed; after a removal, test engine.job(id) itself.
  TransferJob job(const JobId& id) { return *engine.job(id); }
  bool started(const std::string& name) {
    std::lock_guard lock(mutex);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      // The space after the name ends the match, so one name cannot match a longer one that begins
      // with it.
      return l.starts_with("Downloading " + name + " ");
    });
  }
  // Runs the queue until the first job's read is held mid-stream with the next file
  // opened ahead.
  void holdTheFirstWithTheNextAhead() {
    // Armed before the queue thread exists, so the first read cannot run past the gate.
    gated->arm(3);
    loop = std::thread([this] { engine.processQueue(); });
    gated->waitUntilHeld();
    // The gate holds the running job while the next file's open is answered, so the control that
    // follows acts with both in place.
    ASSERT_TRUE(eventually([&] { return sftp->handlesOpenedAhead() >= 1; }));
  }
  void finish() {
    // Released before the join; the other way round, the join would wait for a thread that is
    // itself held at the gate.
    gated->release();
    loop.join();
  }
};

// Passes the ungated provider and runs the queue on the test's own thread, so `lines` can be read
// without the lock once processQueue() has returned.
TEST_F(QueueWithLookaheadTest, SmallFilesRunOneAfterAnotherInOrderAndEachIsVerified) {
  std::vector<std::string> names, data;
  std::vector<JobId> ids;
  for (int i = 0; i < 12; ++i) {
    names.push_back("file " + std::to_string(i) + ".bin");
    data.push_back(randomBytes(10'000 + 1000 * i, 40 + i));
    put(names.back(), data.back());
    ids.push_back(add(names.back(), remote.provider));
  }
  engine.processQueue();
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(job(ids[i]).state, S::completed);
    EXPECT_EQ(readFile(localPath(names[i])), data[i]);
    expected.push_back("Downloading " + names[i] + " \u2192 " + local.base);
    expected.push_back("\u2713 " + names[i]);
  }
  // The exact sequence is the point: a job announced before the one ahead of it had its check mark
  // would swap two lines.
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
  EXPECT_TRUE(eventually([&] {
    return std::none_of(names.begin(), names.end(),
                        [&](const std::string& n) { return heldOpen(remotePath(n)); });
  }));
}

class QueueControlWithLookaheadTest : public QueueWithLookaheadTest,
                                      public ::testing::WithParamInterface<QueueControlCase> {};

// A control used while the first job streams and the next is opened ahead: the next job
// starts only when the queue would start it anyway, nothing of it reaches its target
// otherwise, and its handle is closed on the server either way.
TEST_P(QueueControlWithLookaheadTest, TheNextJobStartsOnlyAsBefore) {
  const std::string big = randomBytes(4'000'000, 50), small = randomBytes(20'000, 51);
  put("big.bin", big);
  put("next.bin", small);
  const JobId running = add("big.bin");
  const JobId next = add("next.bin");
  holdTheFirstWithTheNextAhead();
  EXPECT_TRUE(heldOpen(remotePath("next.bin")));
  // Acts while the running job is still held, so the control is in force before that job can get
  // another chunk.
  GetParam().act(engine, running, next);
  finish();

  EXPECT_EQ(job(running).state, GetParam().running);
  EXPECT_EQ(started("next.bin"), GetParam().nextRuns);
  // A removed job is no longer listed, so there may be no state to compare.
  if (auto listed = engine.job(next)) {
    EXPECT_EQ(listed->state, GetParam().next);
  }
  if (GetParam().nextRuns) {
    EXPECT_EQ(readFile(localPath("next.bin")), small);
  } else {
    // Neither a partial nor an empty target may appear for a job that did not run.
    EXPECT_FALSE(std::filesystem::exists(localPath("next.bin")));
  }
  // The client must have let go by the time the queue stops, so this is checked without waiting.
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
  EXPECT_TRUE(eventually([&] { return !heldOpen(remotePath("next.bin")); }));

  // Whatever was paused runs to complete, verified files.
  engine.resumeGroup("folder");
  // Traced for the folder pause: both jobs go from paused to completed and both files are
  // compared. After CancelAll neither is completed, so the two conditions below skip the
  // comparisons.
  engine.processQueue();
  if (job(running).state == S::completed) {
    EXPECT_EQ(readFile(localPath("big.bin")), big);
  }
  if (engine.job(next) && job(next).state == S::completed) {
    EXPECT_EQ(readFile(localPath("next.bin")), small);
  }
}

// With no names given, queueControlCases() returns its whole list. The names become test names,
// which GoogleTest requires to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Controls, QueueControlWithLookaheadTest,
                         ::testing::ValuesIn(queueControlCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueWithLookaheadTest, ARebindDropsWorkDoneOverTheOldProvider) {
  put("big.bin", randomBytes(4'000'000, 52));
  put("next.bin", "next");
  const JobId running = add("big.bin");
  const JobId next = add("next.bin");
  holdTheFirstWithTheNextAhead();
  // A reconnect's new provider for the same connection.
  PeerProvider again = connectPeer("sftp", "ahead-rebind");
  // Called while the first job is held in its read, so the rebind meets one running job and one
  // queued job with work ahead.
  engine.rebindProvider(again.provider);
  // The old handle is gone when the rebind returns, not merely when the queue ends. The running
  // job is left to finish over the provider it began with.
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
  finish();
  EXPECT_EQ(job(running).state, S::completed);
  EXPECT_EQ(job(next).state, S::completed);
  // The queued job now reads from the new provider directly, in place of the gate it was added
  // with.
  EXPECT_EQ(job(next).source, again.provider);
  EXPECT_EQ(readFile(localPath("next.bin")), "next");
}

// Conflicts are asked only when their job runs, in list order, although the next jobs'
// targets were asked about ahead.
TEST_F(QueueWithLookaheadTest, ConflictsAreAskedInOrderOnlyWhenTheirJobRuns) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    put(name, std::string("new ") + name);
  // Two of the four targets exist already, so a and d run without a question while b and c each
  // raise one.
  writeFile(localPath("b.txt"), "old b");
  writeFile(localPath("c.txt"), "old c");
  std::vector<JobId> ids;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"})
    ids.push_back(add(name, remote.provider));
  struct Asked {
    std::string name;
    std::vector<S> states;
    std::string lastLine;
  };
  std::vector<Asked> asked;
  answer = [&](const TransferJob& j) {
    Asked a{lastPathComponent(j.sourcePath), {}, {}};
    // The states are read from inside the conflict callback, so the engine has to be able to
    // answer job() while it waits for a decision.
    for (const auto& id : ids) a.states.push_back(job(id).state);
    {
      // Held just for the copy; the engine's log callback takes the same mutex.
      std::lock_guard lock(mutex);
      a.lastLine = lines.back();
    }
    asked.push_back(a);
    // Different answers for the two conflicts show that each decision reaches its own job: b keeps
    // its old text and c is replaced.
    return a.name == "b.txt" ? ConflictPolicy::skip : ConflictPolicy::overwrite;
  };
  engine.processQueue();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].name, "b.txt");
  // When b asks, a is done, b is running, and c is still queued although its target may already
  // have been looked up.
  EXPECT_EQ(asked[0].states, (std::vector<S>{S::completed, S::running, S::queued, S::queued}));
  EXPECT_EQ(asked[0].lastLine, "Downloading b.txt \u2192 " + local.base);
  EXPECT_EQ(asked[1].name, "c.txt");
  // The skip of b has taken effect before c asks, so the second question comes from c's own run.
  EXPECT_EQ(asked[1].states, (std::vector<S>{S::completed, S::skipped, S::running, S::queued}));
  EXPECT_EQ(asked[1].lastLine, "Downloading c.txt \u2192 " + local.base);
  EXPECT_EQ(readFile(localPath("b.txt")), "old b");
  EXPECT_EQ(readFile(localPath("c.txt")), "new c.txt");
  EXPECT_EQ(readFile(localPath("d.txt")), "new d.txt");
}

// A target that an earlier job of the queue writes is asked about again when its own
// job runs, not answered from before.
TEST_F(QueueWithLookaheadTest, ATargetWrittenByAnEarlierJobIsAConflictForTheLaterOne) {
  put("first.txt", "first");
  put("second.txt", "second");
  // Both jobs write same.txt, with sizes 5 and 6 matching "first" and "second". The target does
  // not exist when the queue starts.
  TransferJob one(remote.provider, remotePath("first.txt"), local.provider, localPath("same.txt"),
                  5, ConflictPolicy::ask);
  TransferJob two(remote.provider, remotePath("second.txt"), local.provider, localPath("same.txt"),
                  6, ConflictPolicy::ask);
  const JobId second = two.id;
  // Enqueued together, so the second job is already waiting while the first runs and its target
  // can be looked up before the first has written it.
  engine.enqueue({std::move(one), std::move(two)});
  std::vector<std::string> asked;
  answer = [&](const TransferJob& j) {
    asked.push_back(lastPathComponent(j.sourcePath));
    // Keeping both sends the second file to another name, which is why same.txt still holds
    // "first" at the end.
    return ConflictPolicy::keepBoth;
  };
  engine.processQueue();
  // An early "not there" used for the second job would leave this list empty.
  EXPECT_EQ(asked, std::vector<std::string>{"second.txt"});
  EXPECT_EQ(job(second).state, S::completed);
  EXPECT_EQ(readFile(localPath("same.txt")), "first");
}

// A move of a folder removes a file's source only once its job completed with a verified
// copy, and the folder only when every job did; a job that did not keeps its own source.
TEST_F(QueueWithLookaheadTest, AFolderMoveRemovesItsSourcesOnlyAfterEveryJobVerified) {
  struct Case {
    const char* name;
    bool oneShort;
  };
  // Both passes share one engine, so the second starts with the first group's jobs still known to
  // it.
  for (const Case& c : {Case{"all-verified", false}, Case{"one-short", true}}) {
    SCOPED_TRACE(c.name);
    const std::string folder = remotePath(c.name);
    ASSERT_TRUE(remote.provider->createDirectory(folder).ok());
    std::map<std::string, std::string> data;
    for (int i = 0; i < 8; ++i) {
      const std::string name = "part " + std::to_string(i);
      data[name] = randomBytes(5000 + 700 * i, 60 + i);
      put(std::string(c.name) + "/" + name, data[name]);
    }
    auto plan = buildFolderPlan(*remote.provider, folder, *local.provider, local.base);
    ASSERT_TRUE(plan.ok());
    // Made before any job is enqueued, since the files are written inside them.
    for (const auto& d : plan->directories) ASSERT_TRUE(local.provider->createDirectory(d).ok());
    auto jobs = planJobs(*plan, remote.provider, local.provider, ConflictPolicy::ask,
                         TransferGroup{c.name, c.name});
    // The listed size is one byte more than the source holds, so this job cannot pass as verified
    // even though its bytes arrive intact.
    if (c.oneShort) jobs[5].size += 1;  // listed larger than what arrives
    std::vector<bool> verifiedWhenReported;
    // Reads the targets at the moment the group is reported, which shows that the data is in place
    // by then and not just when the queue returns.
    onGroup = [&](const std::string&, bool) {
      for (const auto& f : plan->files)
        verifiedWhenReported.push_back(readFile(f.destPath) ==
                                       data[lastPathComponent(f.sourcePath)]);
    };
    engine.enqueue(std::move(jobs));
    engine.processQueue();
    ASSERT_EQ(groupsDone.back(), std::make_pair(std::string(c.name), !c.oneShort));
    // Eight entries for eight files also mean that the group was reported once. They are all true
    // in the short case as well, where the contents are right and the listed size is not.
    EXPECT_EQ(verifiedWhenReported, std::vector<bool>(8, true));
    // Limited to this pass's group, so that the first pass's jobs do not enter the second one's
    // outcome.
    std::vector<TransferJob> groupJobs;
    for (const auto& j : engine.jobs())
      if (j.groupID == std::optional<std::string>(c.name)) groupJobs.push_back(j);
    // Removal is a separate step after the queue has stopped, decided from the final job states.
    const auto outcome = finishFolderMove(*remote.provider, *plan, groupJobs);
    EXPECT_EQ(outcome.sourceRemoved, !c.oneShort);
    EXPECT_EQ(*remote.provider->exists(folder), c.oneShort);
    if (c.oneShort) {
      // The jobs follow the order of the plan's files, so index 5 names the same file in both: its
      // source stays and the other seven are gone.
      for (std::size_t i = 0; i < plan->files.size(); ++i)
        EXPECT_EQ(*remote.provider->exists(plan->files[i].sourcePath), i == 5) << i;
    }
    // The handler refers to variables of this pass, so it is cleared before they go out of scope.
    onGroup = nullptr;
  }
  EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
}

// Uploads: the next target is made ahead as a new file, and removed again whenever its
// job does not write it.
TEST(QueueLookaheadUpload, ATargetMadeAheadIsRemovedWhenItsJobDoesNotRun) {
  struct Case {
    const char* name;
    std::function<void(TransferEngine&, const JobId& next)> act;
    S next;
  };
  const Case cases[] = {
      {"PauseOfTheFolder", [](TransferEngine& e, const JobId&) { e.pauseGroup("folder"); },
       S::paused},
      {"CancelAll", [](TransferEngine& e, const JobId&) { e.cancelAll(); }, S::cancelled},
      {"CancelOfTheNextJob", [](TransferEngine& e, const JobId& n) { e.cancel(n); }, S::cancelled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto local = connectPeer("local", std::string("ahead-up-src-") + c.name);
    auto remote = connectPeer("sftp", std::string("ahead-up-dst-") + c.name);
    auto sftp = asSFTP(remote.provider);
    // For an upload the gate sits on the local side; the targets opened ahead are counted on the
    // SFTP provider.
    auto gated = std::make_shared<GatedSource>(local.provider);
    writeFile(joinPath(local.base, "big.bin"), randomBytes(4'000'000, 80));
    writeFile(joinPath(local.base, "next.bin"), "next");
    TransferEngine engine(runTransferJob, EngineCallbacks{},
                          [] { return std::chrono::steady_clock::now(); });
    std::vector<JobId> ids;
    for (const char* name : {"big.bin", "next.bin"}) {
      TransferJob job(gated, joinPath(local.base, name), remote.provider,
                      joinPath(remote.base, name),
                      *local.provider->fileSize(joinPath(local.base, name)), ConflictPolicy::ask);
      job.groupID = "folder";
      ids.push_back(job.id);
      engine.enqueue(std::move(job));
    }
    gated->arm(3);
    std::thread loop([&] { engine.processQueue(); });
    gated->waitUntilHeld();
    // Exactly one: the target of big.bin is already being written and does not count as opened
    // ahead.
    ASSERT_TRUE(eventually([&] { return sftp->handlesOpenedAhead() == 1; }));
    // The empty target is there before the control acts, so its absence at the end means that it
    // was removed.
    EXPECT_TRUE(std::filesystem::exists(joinPath(remote.base, "next.bin")));
    // Acts before the gate opens, while next.bin is still waiting its turn.
    c.act(engine, ids[1]);
    gated->release();
    loop.join();
    EXPECT_EQ(engine.job(ids[1])->state, c.next);
    EXPECT_EQ(sftp->handlesOpenedAhead(), 0u);
    EXPECT_TRUE(
        eventually([&] { return !std::filesystem::exists(joinPath(remote.base, "next.bin")); }));
  }
}

// A connection lost while the next files are opened ahead ends the running job and the
// rest of its folder as interrupted; Reconnect & retry then completes every file.
TEST(QueueLookaheadConnectionCut, TheRunningAndTheLookedAheadJobsAreInterruptedThenRetried) {
  // A second connection that bypasses the relay: it prepares the files, outlives the cut and later
  // serves as the new provider.
  auto direct = connectPeer("sftp", "ahead-cut-direct");
  auto local = connectPeer("local", "ahead-cut-local");
  ASSERT_TRUE(direct.provider && local.provider);
  const std::vector<std::string> names{"big.bin", "next 1.bin", "next 2.bin"};
  std::map<std::string, std::string> data{{"big.bin", randomBytes(4'000'000, 70)},
                                          {"next 1.bin", randomBytes(30'000, 71)},
                                          {"next 2.bin", randomBytes(40'000, 72)}};
  for (const auto& [name, bytes] : data)
    ASSERT_TRUE(
        direct.provider
            ->write(joinPath(direct.base, name), 0, producerOf(bytes, 1 << 20), CancellationToken())
            .ok());

  Relay relay(testsupport::peerPort("sshd"));
  ASSERT_TRUE(relay.ready());
  auto spec = ssh_engine::testing::keySpec();
  // Same login as usual, but through the relay's port, so the test can break this one connection
  // and leave the server running.
  spec.port = relay.port();
  auto session = ssh_engine::SSHSession::create(spec, ssh_engine::testing::trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto client = session->openSFTP();
  ASSERT_TRUE(client.ok());
  // Given the direct provider's origin, so that both count as the same place when the jobs are
  // rebound and requeued.
  auto viaRelay = std::make_shared<RemoteSFTPProvider>(*client, "relay", direct.provider->origin());
  auto gated = std::make_shared<GatedSource>(viaRelay);

  std::mutex mutex;
  std::vector<std::string> lines;
  TransferEngine engine(runTransferJob,
                        EngineCallbacks{[&](const std::string& l) {
                                          std::lock_guard lock(mutex);
                                          lines.push_back(l);
                                        },
                                        {},
                                        {},
                                        {},
                                        {}},
                        [] { return std::chrono::steady_clock::now(); });
  std::vector<JobId> ids;
  for (const auto& name : names) {
    TransferJob job(gated, joinPath(direct.base, name), local.provider, joinPath(local.base, name),
                    data[name].size(), ConflictPolicy::ask);
    job.groupID = "folder";
    ids.push_back(job.id);
    engine.enqueue(std::move(job));
  }
  gated->arm(3);
  std::thread loop([&] { engine.processQueue(); });
  gated->waitUntilHeld();
  // Both waiting files are open before the cut, so the loss hits one running job and two that have
  // work ahead.
  ASSERT_TRUE(eventually([&] { return viaRelay->handlesOpenedAhead() == 2; }));
  // Cut while the read is held, so the running job meets the loss as soon as it is released.
  relay.cut();
  gated->release();
  loop.join();
  // The two waiting jobs never started, yet they end as interrupted too and can be retried along
  // with the first.
  for (const auto& id : ids) EXPECT_EQ(engine.job(id)->state, S::interrupted);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "\u26A0\uFE0E big.bin: connection lost \u2014 Reconnect & retry to resume"),
            lines.end());
  for (const char* name : {"next 1.bin", "next 2.bin"})
    EXPECT_FALSE(std::filesystem::exists(joinPath(local.base, name)));
  // The client gives up its handles even though the server can no longer be told to close them.
  EXPECT_EQ(viaRelay->handlesOpenedAhead(), 0u);
  session->disconnect();

  // Rebound before the requeue, so that the retried jobs do not start over the dead connection.
  engine.rebindProvider(direct.provider);
  engine.requeueInterrupted(direct.provider->origin());
  engine.processQueue();
  // Whole contents are compared, so big.bin must come out right however much of it had arrived
  // before the cut.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(engine.job(ids[i])->state, S::completed) << lines.back();
    EXPECT_EQ(readFile(joinPath(local.base, names[i])), data[names[i]]);
  }
  // The retry may work ahead over the new connection as well, and has to leave nothing open there.
  EXPECT_EQ(asSFTP(direct.provider)->handlesOpenedAhead(), 0u);
}

// An upload cut while the next targets are made ahead: the old connection cannot remove
// them, so the rebind to the new one does, and the retried jobs find no conflict.
TEST(QueueLookaheadConnectionCut, TargetsMadeAheadOverALostConnectionGoAtTheRebind) {
  auto direct = connectPeer("sftp", "ahead-upcut-direct");
  auto local = connectPeer("local", "ahead-upcut-local");
  ASSERT_TRUE(direct.provider && local.provider);
  const std::vector<std::string> names{"big.bin", "next 1.bin", "next 2.bin"};
  std::map<std::string, std::string> data{{"big.bin", randomBytes(4'000'000, 90)},
                                          {"next 1.bin", randomBytes(30'000, 91)},
                                          {"next 2.bin", randomBytes(40'000, 92)}};
  for (const auto& [name, bytes] : data) writeFile(joinPath(local.base, name), bytes);

  Relay relay(testsupport::peerPort("sshd"));
  ASSERT_TRUE(relay.ready());
  auto spec = ssh_engine::testing::keySpec();
  spec.port = relay.port();
  auto session = ssh_engine::SSHSession::create(spec, ssh_engine::testing::trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto client = session->openSFTP();
  ASSERT_TRUE(client.ok());
  // Here the relayed provider is the destination, so the cut strikes the writes and the targets
  // made ahead, while local reads go on working.
  auto viaRelay = std::make_shared<RemoteSFTPProvider>(*client, "relay", direct.provider->origin());
  auto gated = std::make_shared<GatedSource>(local.provider);

  // No conflict callback: a target found taken would be skipped.
  TransferEngine engine(runTransferJob, EngineCallbacks{},
                        [] { return std::chrono::steady_clock::now(); });
  std::vector<JobId> ids;
  for (const auto& name : names) {
    TransferJob job(gated, joinPath(local.base, name), viaRelay, joinPath(direct.base, name),
                    data[name].size(), ConflictPolicy::ask);
    job.groupID = "folder";
    ids.push_back(job.id);
    engine.enqueue(std::move(job));
  }
  gated->arm(3);
  std::thread loop([&] { engine.processQueue(); });
  gated->waitUntilHeld();
  // Both later targets now exist on the server as new files, which is the state the cut has to
  // strand.
  ASSERT_TRUE(eventually([&] { return viaRelay->handlesOpenedAhead() == 2; }));
  relay.cut();
  gated->release();
  loop.join();
  for (const auto& id : ids) EXPECT_EQ(engine.job(id)->state, S::interrupted);
  session->disconnect();
  // Asked over the direct connection: the stranded targets are still there with size 0, since
  // nothing was written to them and the removal could not be sent.
  for (const char* name : {"next 1.bin", "next 2.bin"})
    EXPECT_EQ(direct.provider->fileSize(joinPath(direct.base, name)), 0u) << name;

  // The removal has to be finished when this returns, as the check below does not poll.
  engine.rebindProvider(direct.provider);
  for (const char* name : {"next 1.bin", "next 2.bin"})
    EXPECT_FALSE(*direct.provider->exists(joinPath(direct.base, name))) << name;
  // Has to follow the rebind: with the empty targets still in place, the retried jobs would meet
  // them as conflicts.
  engine.requeueInterrupted(direct.provider->origin());
  engine.processQueue();
  // Completed, not skipped, is what shows that no leftover target was taken for a conflict.
  for (std::size_t i = 0; i < ids.size(); ++i) {
    EXPECT_EQ(engine.job(ids[i])->state, S::completed) << names[i];
    EXPECT_EQ(readFile(joinPath(direct.base, names[i])), data[names[i]]);
  }
}

}  // namespace
}  // namespace corvanthel::file_transfer
