// Whole jobs through the queue between the local disk and a real SFTP server: copies,
// moves, every conflict policy, cancels and a pause resumed to a verified file.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <set>
#include <thread>

#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/GatedSource.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"
#include "s3-engine/S3Path.h"
#include "s3-engine/tests/S3TestSupport.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
using S = TransferState;

class TransferRunTest : public ::testing::TestWithParam<std::string> {
 protected:
  PeerProvider src = connectPeer("local", "run-src-" + GetParam());
  PeerProvider dst = connectPeer(GetParam(), "run-dst-" + GetParam());
  std::shared_ptr<GatedSource> gated = std::make_shared<GatedSource>(src.provider);
  std::vector<std::string> lines;
  std::function<ConflictPolicy(const TransferJob&)> answer;
  TransferEngine engine{runTransferJob,
                        EngineCallbacks{[this](const std::string& l) { lines.push_back(l); },
                                        {},
                                        {},
                                        [this](const TransferJob& j) { return answer(j); },
                                        {}},
                        [] { return std::chrono::steady_clock::now(); }};

  std::string srcPath(const std::string& name) { return joinPath(src.base, name); }
  std::string dstPath(const std::string& name) { return joinPath(dst.base, name); }
  void put(FileProvider& p, const std::string& path, const std::string& data) {
    ASSERT_TRUE(p.write(path, 0, producerOf(data), CancellationToken()).ok());
  }
  JobId add(const std::string& name, ConflictPolicy policy, bool move = false) {
    TransferJob job(gated, srcPath(name), dst.provider, dstPath(name),
                    *src.provider->fileSize(srcPath(name)), policy);
    job.deleteSourceOnSuccess = move;
    JobId id = job.id;
    engine.enqueue(std::move(job));
    return id;
  }
  TransferJob job(const JobId& id) { return *engine.job(id); }
  void pauseMidStream(const JobId& id, int atChunk = 3) {
    gated->arm(atChunk);
    std::thread loop([&] { engine.processQueue(); });
    gated->waitUntilHeld();
    engine.pause(id);
    gated->release();
    loop.join();
  }
};

TEST_P(TransferRunTest, CopyAndMoveEndWithEqualBytes) {
  const std::string data = randomBytes(1'300'007, 1);
  put(*src.provider, srcPath("copy me.bin"), data);
  put(*src.provider, srcPath("m\xC3\xB6ve.bin"), data);
  put(*src.provider, srcPath("empty"), "");
  const JobId copy = add("copy me.bin", ConflictPolicy::ask);
  const JobId move = add("m\xC3\xB6ve.bin", ConflictPolicy::ask, true);
  const JobId empty = add("empty", ConflictPolicy::ask);
  engine.processQueue();
  for (const auto& id : {copy, move, empty}) {
    EXPECT_EQ(job(id).state, S::completed) << (lines.empty() ? "" : lines.back());
    EXPECT_EQ(job(id).transferred, job(id).size);
  }
  EXPECT_EQ(readAll(*dst.provider, dstPath("copy me.bin")), data);
  EXPECT_EQ(readAll(*dst.provider, dstPath("m\xC3\xB6ve.bin")), data);
  EXPECT_EQ(readAll(*dst.provider, dstPath("empty")), "");
  EXPECT_TRUE(*src.provider->exists(srcPath("copy me.bin")));
  EXPECT_FALSE(*src.provider->exists(srcPath("m\xC3\xB6ve.bin")));
  // The gated wrapper is not the local provider itself, so a local target downloads.
  const std::string verb = GetParam() == "local" ? "Downloading" : "Uploading";
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], verb + " copy me.bin \u2192 " + dst.base);
  EXPECT_EQ(lines[1], "\u2713 copy me.bin");
}

// A move whose copy came out short keeps its source.
TEST_P(TransferRunTest, AShortCopyFailsAndKeepsTheMovedSource) {
  put(*src.provider, srcPath("grew.bin"), randomBytes(5000, 2));
  const JobId id = add("grew.bin", ConflictPolicy::overwrite, true);
  engine.updateJob(id, [](TransferJob& j) { j.size = 9000; });  // listed larger than it is
  engine.processQueue();
  EXPECT_EQ(job(id).state, S::failed);
  EXPECT_TRUE(*src.provider->exists(srcPath("grew.bin")));
  EXPECT_EQ(lines.back().rfind("\u2717 grew.bin: ", 0), 0u) << lines.back();
}

TEST_P(TransferRunTest, EachConflictPolicy) {
  struct Case {
    const char* name;
    ConflictPolicy policy;
    std::optional<ConflictPolicy> answer;  // for ask; none: no callback
    S state;
    bool replaced;
    const char* keptAs;  // where the new bytes went when both are kept
  };
  const Case cases[] = {
      {"over.txt", ConflictPolicy::overwrite, {}, S::completed, true, nullptr},
      {"skip.txt", ConflictPolicy::skip, {}, S::skipped, false, nullptr},
      {"both.txt", ConflictPolicy::keepBoth, {}, S::completed, false, "both (2).txt"},
      {"ask-both.txt", ConflictPolicy::ask, ConflictPolicy::keepBoth, S::completed, false,
       "ask-both (1).txt"},
      {"ask-ask.txt", ConflictPolicy::ask, ConflictPolicy::ask, S::completed, true, nullptr},
      {"ask-none.txt", ConflictPolicy::ask, std::nullopt, S::skipped, false, nullptr},
  };
  put(*dst.provider, dstPath("both (1).txt"), "earlier keep-both");
  for (const auto& c : cases) {
    put(*src.provider, srcPath(c.name), std::string("new ") + c.name);
    put(*dst.provider, dstPath(c.name), "old");
    if (c.answer) {
      answer = [&](const TransferJob&) { return *c.answer; };
    } else {
      answer = nullptr;
    }
    EngineCallbacks callbacks{[this](const std::string& l) { lines.push_back(l); }, {}, {}, {}, {}};
    if (c.answer) callbacks.resolveConflict = answer;
    TransferEngine one(runTransferJob, callbacks, [] { return std::chrono::steady_clock::now(); });
    TransferJob j(gated, srcPath(c.name), dst.provider, dstPath(c.name),
                  std::string("new ").size() + std::string(c.name).size(), c.policy);
    const JobId id = j.id;
    one.enqueue(std::move(j));
    one.processQueue();
    EXPECT_EQ(one.job(id)->state, c.state) << c.name << ": " << lines.back();
    EXPECT_EQ(readAll(*dst.provider, dstPath(c.name)),
              c.replaced ? std::string("new ") + c.name : "old")
        << c.name;
    if (c.keptAs) {
      EXPECT_EQ(readAll(*dst.provider, dstPath(c.keptAs)), std::string("new ") + c.name);
      EXPECT_EQ(one.job(id)->resolvedDestPath, dstPath(c.keptAs));
    }
    if (c.state == S::skipped) {
      EXPECT_EQ(lines.back(), std::string("Skipped ") + c.name + " (exists)");
    }
  }
  EXPECT_EQ(readAll(*dst.provider, dstPath("both (1).txt")), "earlier keep-both");
}

// The user cancels while the overwrite question is open and then answers it: the file
// that stood there must not have been truncated.
TEST_P(TransferRunTest, CancelDuringTheQuestionLeavesTheExistingFile) {
  put(*src.provider, srcPath("keep.txt"), "new bytes");
  put(*dst.provider, dstPath("keep.txt"), "the user's file");
  const JobId id = add("keep.txt", ConflictPolicy::ask);
  answer = [&](const TransferJob& j) {
    engine.cancel(j.id);
    return ConflictPolicy::overwrite;
  };
  engine.processQueue();
  EXPECT_EQ(job(id).state, S::cancelled);
  EXPECT_EQ(lines.back(), "Cancelled keep.txt");
  EXPECT_EQ(readAll(*dst.provider, dstPath("keep.txt")), "the user's file");
}

TEST_P(TransferRunTest, CancelWhileStreamingRemovesTheNewPartialFile) {
  put(*src.provider, srcPath("big.bin"), randomBytes(4'000'000, 3));
  const JobId id = add("big.bin", ConflictPolicy::ask);
  gated->arm();
  std::thread loop([&] { engine.processQueue(); });
  gated->waitUntilHeld();
  engine.cancel(id);
  gated->release();
  loop.join();
  EXPECT_EQ(job(id).state, S::cancelled);
  EXPECT_FALSE(*dst.provider->exists(dstPath("big.bin")));
}

TEST_P(TransferRunTest, PauseThenResumeToACompleteVerifiedFile) {
  const std::string data = randomBytes(4'000'000, 4);
  put(*src.provider, srcPath("paused.bin"), data);
  const JobId id = add("paused.bin", ConflictPolicy::ask);
  pauseMidStream(id);
  ASSERT_EQ(job(id).state, S::paused) << lines.back();
  const std::uint64_t written = job(id).transferred;
  EXPECT_EQ(lines.back().rfind("Paused paused.bin at ", 0), 0u) << lines.back();
  const bool continues = dst.provider->continuesWritesAtOffset();
  if (continues) {
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
    EXPECT_EQ(dst.provider->fileSize(dstPath("paused.bin")), written);
  } else {
    // A store that commits whole files holds nothing of an unfinished upload.
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(*dst.provider->exists(dstPath("paused.bin")));
  }

  engine.resume(id);
  engine.processQueue();
  EXPECT_EQ(job(id).state, S::completed) << lines.back();
  EXPECT_EQ(readAll(*dst.provider, dstPath("paused.bin")), data);
  // The gated wrapper is not the local provider itself, so a local target downloads.
  const std::string verb = GetParam() == "local" ? "Downloading" : "Uploading";
  EXPECT_EQ(lines[lines.size() - 2], std::string(continues ? "Resuming " : "Restarting ") + verb +
                                         " paused.bin \u2192 " + dst.base);
}

// A paused overwrite that is then cancelled leaves the target in place: the job had
// replaced the user's file (or, where files are committed whole, never touched it).
TEST_P(TransferRunTest, CancellingAPausedOverwriteKeepsTheTarget) {
  put(*src.provider, srcPath("mine.bin"), randomBytes(4'000'000, 6));
  put(*dst.provider, dstPath("mine.bin"), "the user's file");
  const JobId id = add("mine.bin", ConflictPolicy::overwrite);
  pauseMidStream(id);
  ASSERT_EQ(job(id).state, S::paused) << lines.back();
  if (!dst.provider->continuesWritesAtOffset()) {
    EXPECT_EQ(readAll(*dst.provider, dstPath("mine.bin")), "the user's file");
  }
  engine.cancel(id);
  EXPECT_EQ(job(id).state, S::cancelled);
  EXPECT_TRUE(*dst.provider->exists(dstPath("mine.bin")));
  if (!dst.provider->continuesWritesAtOffset()) {
    EXPECT_EQ(readAll(*dst.provider, dstPath("mine.bin")), "the user's file");
  }
}

// A destination whose size question (the first step of a resumed run) waits for the
// test, so the controls act on a job the queue has picked but not yet started.
class GatedSizeDest : public ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  std::optional<std::uint64_t> fileSize(const std::string& path) override {
    if (armed_.exchange(false)) {
      std::unique_lock lock(mutex_);
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_; });
    }
    return inner_->fileSize(path);
  }
  void arm() { armed_ = true; }
  void waitUntilHeld() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::atomic<bool> armed_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false;
};

class StartingJobTest : public TransferRunTest {};

// Cancel, pause and their folder forms on a resumed move the queue has just taken: the
// job stops before a byte is written, the log says so once, and the source stays.
TEST_P(StartingJobTest, TheControlsStopAJobThatIsStarting) {
  struct Case {
    const char* name;
    std::function<void(TransferEngine&, const JobId&)> act;
    S end;
    std::string line;  // how the last line begins
  };
  const std::vector<Case> cases = {
      {"cancel", [](TransferEngine& e, const JobId& id) { e.cancel(id); }, S::cancelled,
       "Cancelled "},
      {"cancel folder", [](TransferEngine& e, const JobId&) { e.cancelGroup("g"); },
       S::cancelled, "Cancelled "},
      {"pause", [](TransferEngine& e, const JobId& id) { e.pause(id); }, S::paused, "Paused "},
      {"pause folder", [](TransferEngine& e, const JobId&) { e.pauseGroup("g"); }, S::paused,
       "Paused "},
  };
  for (std::size_t at = 0; at < cases.size(); ++at) {
    const Case& c = cases[at];
    SCOPED_TRACE(c.name);
    lines.clear();
    const std::string name = "starting" + std::to_string(at) + ".bin";
    put(*src.provider, srcPath(name), randomBytes(200'000, 9));
    put(*dst.provider, dstPath(name), "part");
    auto dest = std::make_shared<GatedSizeDest>(dst.provider);
    TransferJob job(src.provider, srcPath(name), dest, dstPath(name), 200'000,
                    ConflictPolicy::ask);
    job.deleteSourceOnSuccess = true;
    job.groupID = "g";
    job.resolvedDestPath = dstPath(name);
    job.transferred = 4;
    const JobId id = job.id;
    engine.enqueue(std::move(job));
    dest->arm();
    std::thread loop([&] { engine.processQueue(); });
    dest->waitUntilHeld();
    c.act(engine, id);
    dest->release();
    loop.join();
    EXPECT_EQ(this->job(id).state, c.end) << lines.back();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind(c.line + name, 0), 0u) << lines.back();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("\u2713", 0) == 0; }),
              0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Cancelled ", 0) == 0; }),
              c.end == S::cancelled ? 1 : 0);
    EXPECT_TRUE(*src.provider->exists(srcPath(name)));
    // A pause keeps the partial file to go on from; a cancel takes it away.
    EXPECT_EQ(*dst.provider->exists(dstPath(name)), c.end == S::paused);
    engine.removeGroup("g");
  }
}

// An end whose connection is gone: every call fails as a lost connection.
class LostEnd : public ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  ProviderStatus read(const std::string&, std::uint64_t, const ChunkConsumer&,
                      const CancellationToken&) override {
    return providerFailure(FileProviderError::notConnected());
  }
  ProviderStatus write(const std::string&, std::uint64_t, const ChunkProducer&,
                       const CancellationToken&) override {
    return providerFailure(FileProviderError::notConnected());
  }
};

// The job remembers which end lost its connection, so that the retry reconnects that one.
TEST_P(StartingJobTest, AnInterruptedJobKnowsWhichEndWasLost) {
  for (const StreamEnd lost : {StreamEnd::source, StreamEnd::destination}) {
    const std::string name = lost == StreamEnd::source ? "lost-source.bin" : "lost-dest.bin";
    put(*src.provider, srcPath(name), "some bytes");
    std::shared_ptr<FileProvider> from = src.provider, to = dst.provider;
    (lost == StreamEnd::source ? from : to) =
        std::make_shared<LostEnd>(lost == StreamEnd::source ? from : to);
    TransferJob job(from, srcPath(name), to, dstPath(name), 10, ConflictPolicy::ask);
    const JobId id = job.id;
    engine.enqueue(std::move(job));
    engine.processQueue();
    EXPECT_EQ(this->job(id).state, S::interrupted) << lines.back();
    EXPECT_EQ(this->job(id).lostEnd, lost) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, StartingJobTest, ::testing::Values("local"),
                         [](const auto& info) { return info.param; });

// A lost connection ends the job as interrupted, to restart from byte 0, and holds back
// the rest of its folder so the folder is not reported done.
class RemoteTransferRunTest : public TransferRunTest {};

TEST_P(RemoteTransferRunTest, ALostConnectionInterruptsTheJobAndItsGroup) {
  put(*src.provider, srcPath("cut.bin"), randomBytes(4'000'000, 5));
  put(*src.provider, srcPath("next.bin"), "next");
  const JobId cut = add("cut.bin", ConflictPolicy::ask);
  const JobId next = add("next.bin", ConflictPolicy::ask);
  for (const auto& id : {cut, next}) engine.updateJob(id, [](TransferJob& j) { j.groupID = "g"; });
  gated->arm();
  std::thread loop([&] { engine.processQueue(); });
  gated->waitUntilHeld();
  dst.dropConnection();
  gated->release();
  loop.join();
  EXPECT_EQ(job(cut).state, S::interrupted) << lines.back();
  EXPECT_TRUE(job(cut).restartOnResume);
  EXPECT_EQ(job(next).state, S::interrupted);
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "\u26A0\uFE0E cut.bin: connection lost \u2014 Reconnect & retry to resume"),
            lines.end());
}

// A large upload into S3 paused after its first parts went out: the resumed run sends
// the file from byte 0 again, and the store's pending upload keeps the parts whose
// bytes match, so none is sent twice.
class MultipartTransferRunTest : public TransferRunTest {};

TEST_P(MultipartTransferRunTest, APausedUploadReusesItsSentParts) {
  const std::string data = randomBytes(40 << 20, 8);
  put(*src.provider, srcPath("large.bin"), data);
  const JobId id = add("large.bin", ConflictPolicy::ask);
  // The parts this test's folder has had sent, by part number.
  auto partsSent = [folder = lastPathComponent(dst.base)] {
    std::multiset<std::string> parts;
    for (const auto& request : s3_engine::testing::requestLog("corvanthel-data")) {
      if (request["op"] != "UploadPart") continue;
      if (request["path"].get<std::string>().find(folder) == std::string::npos) continue;
      parts.insert(request["query"]["partNumber"].get<std::string>());
    }
    return parts;
  };
  pauseMidStream(id, 150);  // about 39 MB read: the first parts are out
  ASSERT_EQ(job(id).state, S::paused) << lines.back();
  EXPECT_FALSE(*dst.provider->exists(dstPath("large.bin")));
  EXPECT_GE(partsSent().size(), 1u);
  engine.resume(id);
  engine.processQueue();
  ASSERT_EQ(job(id).state, S::completed) << lines.back();
  EXPECT_EQ(readAll(*dst.provider, dstPath("large.bin")), data);
  EXPECT_EQ(partsSent(), (std::multiset<std::string>{"1", "2", "3"}));
}

INSTANTIATE_TEST_SUITE_P(Destinations, MultipartTransferRunTest, ::testing::Values("s3test"),
                         [](const auto& info) { return info.param; });

// The store stops answering in the middle of a request (our test server holds it): a
// cancel or a pause ends the job within seconds, not after the client's stall time-out
// and its retries.
class StalledStoreTest : public TransferRunTest {};

TEST_P(StalledStoreTest, ACancelOrPauseEndsAStalledTransferAtOnce) {
  struct Case {
    const char* name;
    bool upload;
    bool pause;
  };
  const Case cases[] = {{"upload cancelled", true, false},
                        {"upload paused", true, true},
                        {"download cancelled", false, false},
                        {"download paused", false, true}};
  int at = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "stalled" + std::to_string(at++) + ".bin";
    const std::string data = randomBytes(300'000, 11);
    const std::string remote = dstPath(name);
    const std::string bucket = *s3_engine::S3Path::bucket(remote);
    const std::string key = s3_engine::S3Path::key(remote);
    std::shared_ptr<FileProvider> from = src.provider, to = dst.provider;
    std::string fromPath = srcPath(name), toPath = remote;
    if (c.upload) {
      put(*src.provider, fromPath, data);
    } else {
      put(*dst.provider, remote, data);
      std::swap(from, to);
      std::swap(fromPath, toPath);
    }
    const char* op = c.upload ? "PutObject" : "GetObject";
    s3_engine::testing::arrange(bucket, {{"op", op}, {"key", key}, {"mode", "stall"}});
    TransferJob job(from, fromPath, to, toPath, data.size(), ConflictPolicy::ask);
    const JobId id = job.id;
    engine.enqueue(std::move(job));
    auto loop = std::async(std::launch::async, [&] { engine.processQueue(); });
    ASSERT_TRUE(eventually([&] {
      for (const auto& request : s3_engine::testing::requestLog(bucket))
        if (request["op"] == op && request["key"] == key) return true;
      return false;
    }));
    if (c.pause) {
      engine.pause(id);
    } else {
      engine.cancel(id);
    }
    // The store holds the request for as long as the test lets it: well past this.
    const bool ended = loop.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    s3_engine::testing::arrange(bucket, nlohmann::json::object(), "release");
    loop.get();
    ASSERT_TRUE(ended) << "the job waited for the stalled store";
    EXPECT_EQ(this->job(id).state, c.pause ? S::paused : S::cancelled) << lines.back();
    EXPECT_EQ(lines.back().rfind(c.pause ? "Paused " + name : "Cancelled " + name, 0), 0u)
        << lines.back();
  }
}

INSTANTIATE_TEST_SUITE_P(Destinations, StalledStoreTest, ::testing::Values("s3test"),
                         [](const auto& info) { return info.param; });

std::vector<std::string> runDestinations() {
  auto kinds = providerKinds();
  kinds.push_back("s3test");
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Destinations, TransferRunTest, ::testing::ValuesIn(runDestinations()),
                         [](const auto& info) { return info.param; });
// The destinations reached over a connection.
INSTANTIATE_TEST_SUITE_P(Destinations, RemoteTransferRunTest, ::testing::Values("sftp", "s3rver"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvanthel::file_transfer
