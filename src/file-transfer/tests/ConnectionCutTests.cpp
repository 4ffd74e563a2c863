// A transfer whose connection runs through a relay that is killed mid-way: the stream
// fails as a lost connection, and resuming over a new connection completes the file.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "ftp-engine/tests/PeerSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "file-transfer/ConnectionLoss.h"
#include "file-transfer/FTPProvider.h"
#include "file-transfer/FileStream.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/TransferRun.h"
#include "file-transfer/tests/ForwardingProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"
#include "file-transfer/tests/SocatRelay.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
using namespace std::chrono_literals;

// Sets the file up over a direct connection, downloads it over a second one through the relay,
// then finishes over the direct one, so the cut touches nothing but the download.
TEST(ConnectionCut, ARelayKilledMidDownloadEndsAsLostAndResumesToAVerifiedFile) {
  auto direct = connectPeer("sftp", "cut-direct");
  auto local = connectPeer("local", "cut-local");
  ASSERT_TRUE(direct.provider && local.provider);
  const std::string data = randomBytes(48 << 20, 21);
  const std::string remotePath = joinPath(direct.base, "big file.bin");
  ASSERT_TRUE(
      direct.provider->write(remotePath, 0, producerOf(data, 1 << 20), CancellationToken()).ok());

  Relay relay(testsupport::peerPort("sshd"));
  ASSERT_TRUE(relay.ready());
  auto spec = ssh_engine::testing::keySpec();
  spec.port = relay.port();
  auto session = ssh_engine::SSHSession::create(spec, ssh_engine::testing::trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto client = session->openSFTP();
  ASSERT_TRUE(client.ok());
  RemoteSFTPProvider viaRelay(*client, "relay", "user@127.0.0.1:22");

  StreamEnds ends{&viaRelay, remotePath, local.provider.get(), joinPath(local.base, "big file.bin"),
                  0};
  ChunkPipe pipe;
  std::uint64_t seen = 0;
  // The callback gets the bytes of each step, not a running total, so they are summed here; 4u <<
  // 20 is 4194304. Any later call is past the threshold too and cuts again.
  auto cutStream = streamFile(ends, pipe, CancellationToken(), [&](std::uint64_t n) {
    seen += n;
    if (seen >= (4u << 20)) relay.cut();
  });
  ASSERT_FALSE(cutStream.ok());
  EXPECT_TRUE(isConnectionLoss(cutStream.error())) << cutStream.error().description();
  // The resume point is measured on the target, not taken from seen, because bytes counted as
  // progress need not match what reached the file.
  const std::uint64_t kept = *local.provider->fileSize(ends.destPath);
  EXPECT_LT(kept, data.size());
  session->disconnect();

  // The reconnected provider takes the job up where the target ends.
  ends.source = direct.provider.get();
  ends.offset = kept;
  // A closed pipe refuses further puts, so the second stream gets one of its own.
  ChunkPipe again;
  auto resumed = streamFile(ends, again, CancellationToken(), {});
  ASSERT_TRUE(resumed.ok()) << resumed.error().description();
  // The outcome comes from the resumed stream alone, while the size is that of the whole file.
  // Reading all the bytes back then shows up a gap or overlap at the join.
  EXPECT_TRUE(verifyCopy(ends, *resumed, data.size()).complete);
  EXPECT_EQ(readFile(ends.destPath), data);
}

// A local source that kills the relay once enough of the file has been read, so the
// cut lands in the middle of an upload.
class CuttingSource : public ForwardingProvider {
 public:
  CuttingSource(std::shared_ptr<FileProvider> inner, Relay& relay)
      : ForwardingProvider(std::move(inner)), relay_(relay) {}
  ProviderStatus read(const std::string& path, std::uint64_t offset, const ChunkConsumer& onChunk,
                      const CancellationToken& cancel) override {
    std::uint64_t seen = 0;
    // Counts from zero in each read and cuts before passing the chunk on, so the chunk that
    // reaches 4 MiB is the first handed over with the relay gone. The consumer's answer goes back
    // to the inner read unchanged.
    return inner_->read(
        path, offset,
        [&](Bytes chunk) {
          seen += chunk.size();
          // A restarted job reads through here again and repeats the cut, which no longer matters
          // because its target is then reached directly.
          if (seen >= (4u << 20)) relay_.cut();
          return onChunk(std::move(chunk));
        },
        cancel);
  }

 private:
  // Held by reference: the relay must outlive this source and the jobs holding it. The test below
  // declares it before the engine, so it is destroyed after it.
  Relay& relay_;
};

// The same server reached through the relay, under the origin of the direct connection,
// as a reconnect would give it.
struct Relayed {
  std::shared_ptr<FileProvider> provider;
  // Holds the SSH session for as long as the SFTP provider is in use; null for FTP, where the
  // provider itself is handed the shared client.
  std::shared_ptr<void> keepAlive;
};
// Gives back an empty Relayed when connecting fails, so the caller must check provider before use.
Relayed connectThrough(const std::string& kind, const Relay& relay) {
  if (kind == "sftp") {
    auto spec = ssh_engine::testing::keySpec();
    spec.port = relay.port();
    auto session = ssh_engine::SSHSession::create(spec, ssh_engine::testing::trustingVerifier());
    if (auto c = session->connect(); !c) return {};
    auto client = session->openSFTP();
    if (!client) return {};
    return {std::make_shared<RemoteSFTPProvider>(*client, "relay", "user@127.0.0.1:22"), session};
  }
  auto config = ftptest::peerConfig(kind, "port", false);
  // Only the control connection runs through the relay; FTP opens data connections on ports of
  // their own.
  config.port = relay.port();
  std::shared_ptr<ftp_engine::FTPClient> client = ftptest::connectOrFail(config);
  if (!client) return {};
  return {std::make_shared<FTPProvider>(client, "relay", "user@127.0.0.1:21"), nullptr};
}

int controlPort(const std::string& kind) {
  return kind == "sftp" ? testsupport::peerPort("sshd")
                        : std::stoi(testsupport::peerValue(kind, "port"));
}

class QueuedConnectionCut : public ::testing::TestWithParam<std::string> {};

// Through the queue: the job ends interrupted with the lost-connection line, and once
// rebound to a new connection and requeued it restarts to a complete, verified file.
TEST_P(QueuedConnectionCut, AnUploadCutMidWayIsInterruptedAndRestartsToAVerifiedFile) {
  auto direct = connectPeer(GetParam(), "qcut-direct");
  auto local = connectPeer("local", "qcut-local");
  ASSERT_TRUE(direct.provider && local.provider);
  const std::string data = randomBytes(24 << 20, 22);
  const std::string localPath = joinPath(local.base, "big file.bin");
  writeFile(localPath, data);

  Relay relay(controlPort(GetParam()));
  ASSERT_TRUE(relay.ready());
  Relayed relayed = connectThrough(GetParam(), relay);
  ASSERT_TRUE(relayed.provider);
  std::vector<std::string> lines;
  TransferEngine engine(
      runTransferJob,
      EngineCallbacks{[&](const std::string& l) { lines.push_back(l); }, {}, {}, {}, {}},
      [] { return std::chrono::steady_clock::now(); });
  const std::string remotePath = joinPath(direct.base, "big file.bin");
  TransferJob job(std::make_shared<CuttingSource>(local.provider, relay), localPath,
                  relayed.provider, remotePath, data.size(), ConflictPolicy::ask);
  // Taken before the move, after which job must no longer be read.
  const JobId id = job.id;
  engine.enqueue(std::move(job));
  // The job has run by the time processQueue() returns, so its state can be read without waiting.
  engine.processQueue();
  ASSERT_EQ(engine.job(id)->state, TransferState::interrupted) << lines.back();
  EXPECT_EQ(lines.back(),
            "\u26A0\uFE0E big file.bin: connection lost \u2014 Reconnect & retry to resume");

  // Rebinding comes before requeueing, as the job still holds the provider behind the dead relay.
  engine.rebindProvider(direct.provider);
  engine.requeueInterrupted(direct.provider->origin());
  engine.processQueue();
  EXPECT_EQ(engine.job(id)->state, TransferState::completed) << lines.back();
  EXPECT_EQ(lines[lines.size() - 2], "Restarting Uploading big file.bin \u2192 " + direct.base);
  EXPECT_EQ(readAll(*direct.provider, remotePath), data);
}

// The kind becomes the test name's suffix, where GoogleTest takes only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Remotes, QueuedConnectionCut,
                         ::testing::Values("sftp", "vsftpd", "pureftpd"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace corvanthel::file_transfer
