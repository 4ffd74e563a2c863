// Jobs whose two ends are one FTP login, as when a file is dropped on a subfolder of its
// own pane or both panes were reconnected to one login, on vsftpd and on pure-ftpd: they
// end with the bytes intact, a cancel ends them at once, and a second connection that
// cannot be made fails them with its reason. A queue that hangs fails the test instead of
// hanging it.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "file-transfer/FTPProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/TransferEngine.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/ForwardingProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "ftp-engine/tests/PeerSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
using namespace std::chrono_literals;
using S = TransferState;

constexpr const char* kOrigin = "user@127.0.0.1:21";

std::string sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  char pair[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", digest[i]);
    hex += pair;
  }
  return hex;
}

// One FTP login as a pane holds it, with a fresh folder of its own; `extraPassword`, when
// given, is what its extra connections log in with.
struct OneLogin {
  std::shared_ptr<FTPProvider> provider;
  std::string base;
  std::shared_ptr<void> cleanup;
};

OneLogin connectLogin(const std::string& kind, const std::string& tag,
                      std::optional<std::string> extraPassword = std::nullopt) {
  OneLogin login;
  auto config = ftptest::peerConfig(kind, "port", false);
  std::shared_ptr<ftp_engine::FTPClient> client = ftptest::connectOrFail(config);
  if (!client) return login;
  if (extraPassword) config.password = *extraPassword;
  login.provider = std::make_shared<FTPProvider>(client, kind, kOrigin,
                                                 ftp_engine::FTPConnector::factory(config));
  const std::string folder = "ft-" + std::to_string(::getpid()) + "-" + tag;
  login.base = joinPath(*login.provider->homePath(), folder);
  EXPECT_TRUE(login.provider->createDirectory(login.base).ok());
  const std::string localTree = testsupport::peerValue(kind, "home") + "/" + folder;
  login.cleanup = std::shared_ptr<void>(nullptr, [localTree, provider = login.provider](void*) {
    provider->disconnect();
    std::error_code ignored;
    std::filesystem::remove_all(localTree, ignored);
  });
  return login;
}

// The queue run on a thread of its own, waited for with a limit. One that is still
// running when the test ends is freed by `unstick` (a pause closes the running pipe); one
// that even that does not free ends the test program, which is better than a hang.
class QueueRun {
 public:
  QueueRun(TransferEngine& engine, std::function<void()> unstick)
      : unstick_(std::move(unstick)), ended_(finished_.get_future()), thread_([this, &engine] {
          engine.processQueue();
          finished_.set_value();
        }) {}
  ~QueueRun() {
    if (!endsWithin(0s)) {
      ADD_FAILURE() << "the queue was still running at the end of the test";
      unstick_();
      if (!endsWithin(30s)) {
        std::fprintf(stderr, "the queue hangs even after a pause; giving up\n");
        std::_Exit(EXIT_FAILURE);
      }
    }
    thread_.join();
  }
  bool endsWithin(std::chrono::milliseconds limit) {
    return ended_.wait_for(limit) == std::future_status::ready;
  }

 private:
  std::function<void()> unstick_;
  std::promise<void> finished_;
  std::future<void> ended_;
  std::thread thread_;
};

// A destination whose write stops before its `chunk`th chunk until the test lets it go
// on, so that a cancel lands while both ends are under way. Every wait has a limit.
class HeldWriter : public ForwardingProvider {
 public:
  HeldWriter(std::shared_ptr<FileProvider> inner, int chunk)
      : ForwardingProvider(std::move(inner)), holdAt_(chunk) {}

  bool waitUntilHeld(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return held_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

  ProviderStatus write(const std::string& path, std::uint64_t offset,
                       const ChunkProducer& nextChunk, const CancellationToken& cancel) override {
    int chunks = 0;
    return inner_->write(
        path, offset,
        [&] {
          if (++chunks == holdAt_) hold();
          return nextChunk();
        },
        cancel);
  }

 private:
  void hold() {
    std::unique_lock lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 60s, [&] { return released_; });
  }
  const int holdAt_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false, released_ = false;
};

class FTPSameLoginJobTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Larger than the chunk pipe holds many times over, so that both ends run at once.
  const std::string data = randomBytes(16 << 20, 41);
  std::vector<std::string> lines;
  std::mutex linesMutex;
  TransferEngine engine{runTransferJob,
                        EngineCallbacks{[this](const std::string& l) {
                                          std::lock_guard lock(linesMutex);
                                          lines.push_back(l);
                                        },
                                        {},
                                        {},
                                        {},
                                        {}},
                        [] { return std::chrono::steady_clock::now(); }};

  std::string lastLine() {
    std::lock_guard lock(linesMutex);
    return lines.empty() ? std::string() : lines.back();
  }
  // The file at base/"big file.bin", and base/"sub" for it to go to.
  void prepare(const OneLogin& login) {
    ASSERT_TRUE(login.provider);
    ASSERT_TRUE(
        login.provider->write(from(login), 0, producerOf(data, 1 << 20), CancellationToken()).ok());
    ASSERT_TRUE(login.provider->createDirectory(joinPath(login.base, "sub")).ok());
  }
  static std::string from(const OneLogin& login) { return joinPath(login.base, "big file.bin"); }
  static std::string to(const OneLogin& login) {
    return joinPath(joinPath(login.base, "sub"), "big file.bin");
  }
  JobId enqueue(std::shared_ptr<FileProvider> source, const OneLogin& login,
                std::shared_ptr<FileProvider> dest, bool move) {
    TransferJob job(std::move(source), from(login), std::move(dest), to(login), data.size(),
                    ConflictPolicy::overwrite);
    job.deleteSourceOnSuccess = move;
    const JobId id = job.id;
    engine.enqueue(std::move(job));
    return id;
  }
  S stateOf(const JobId& id) { return engine.job(id)->state; }
};

TEST_P(FTPSameLoginJobTest, AJobWithOneLoginOnBothEndsEndsWithTheBytesIntact) {
  struct Case {
    const char* name;
    bool move;
    bool rebound;  // queued between two logins, then both ends given the reconnected one
  };
  const Case cases[] = {
      {"copy-into-a-subfolder", false, false},
      {"move-into-a-subfolder", true, false},
      {"copy-after-both-panes-were-reconnected-to-one-login", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OneLogin login = connectLogin(GetParam(), c.name);
    prepare(login);
    if (HasFatalFailure()) return;
    std::shared_ptr<FileProvider> source = login.provider;
    std::shared_ptr<ftp_engine::FTPClient> otherClient;
    if (c.rebound) {
      otherClient = ftptest::connectOrFail(ftptest::peerConfig(GetParam(), "port", false));
      ASSERT_TRUE(otherClient);
      source = std::make_shared<FTPProvider>(otherClient, "other pane", kOrigin);
    }
    const JobId id = enqueue(source, login, login.provider, c.move);
    if (c.rebound) engine.rebindProvider(login.provider);
    {
      QueueRun run(engine, [&] { engine.pause(id); });
      ASSERT_TRUE(run.endsWithin(60s)) << "the job waits for itself";
    }
    EXPECT_EQ(stateOf(id), S::completed) << lastLine();
    EXPECT_EQ(sha256(readAll(*login.provider, to(login))), sha256(data));
    auto sourceLeft = login.provider->exists(from(login));
    ASSERT_TRUE(sourceLeft.ok());
    EXPECT_EQ(*sourceLeft, !c.move);
    if (otherClient) (void)otherClient->close();
  }
}

TEST_P(FTPSameLoginJobTest, ACancelEndsSuchAJobAtOnce) {
  OneLogin login = connectLogin(GetParam(), "cancel");
  prepare(login);
  if (HasFatalFailure()) return;
  auto writer = std::make_shared<HeldWriter>(login.provider, 4);
  const JobId id = enqueue(login.provider, login, writer, false);
  QueueRun run(engine, [&] {
    writer->release();
    engine.pause(id);
  });
  const bool bothEndsRan = writer->waitUntilHeld(20s);
  engine.cancel(id);
  const auto cancelledAt = std::chrono::steady_clock::now();
  writer->release();
  ASSERT_TRUE(run.endsWithin(10s)) << "the cancelled job is still running";
  EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 5s);
  EXPECT_TRUE(bothEndsRan) << "the writing end never started";
  EXPECT_EQ(stateOf(id), S::cancelled) << lastLine();
  EXPECT_EQ(lastLine(), "Cancelled big file.bin");
  // The partial copy is gone, the source and the pane's connection are as they were.
  auto partial = login.provider->exists(to(login));
  ASSERT_TRUE(partial.ok());
  EXPECT_FALSE(*partial);
  EXPECT_EQ(sha256(readAll(*login.provider, from(login))), sha256(data));
}

TEST_P(FTPSameLoginJobTest, ASecondConnectionThatCannotBeMadeFailsTheJobWithItsReason) {
  OneLogin login = connectLogin(GetParam(), "refused", "not the password");
  prepare(login);
  if (HasFatalFailure()) return;
  const JobId id = enqueue(login.provider, login, login.provider, true);
  {
    QueueRun run(engine, [&] { engine.pause(id); });
    ASSERT_TRUE(run.endsWithin(60s)) << "the job waits for itself";
  }
  EXPECT_EQ(stateOf(id), S::failed) << lastLine();
  const std::string expected =
      "\u2717 big file.bin: Couldn't open a second connection for this transfer: FTP login "
      "failed: ";
  EXPECT_EQ(lastLine().rfind(expected, 0), 0u) << lastLine();
  // The move kept its source, and the pane's own connection still works.
  EXPECT_EQ(sha256(readAll(*login.provider, from(login))), sha256(data));
  EXPECT_TRUE(login.provider->list(login.base).ok());
}

INSTANTIATE_TEST_SUITE_P(Servers, FTPSameLoginJobTest, ::testing::Values("vsftpd", "pureftpd"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvanthel::file_transfer
