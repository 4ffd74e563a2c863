// A download from sshd through a relay that is killed mid-way: the queue shows the job
// interrupted with "Reconnect & retry" naming the server's connection, and the reconnect
// (a new connection, the jobs pointed at it, the interrupted ones queued again) ends in
// the whole file.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <optional>

#include "corvanthel/file-tab/TransferQueueModel.h"
#include "corvanthel/file-tab/tests/QueueTestSupport.h"
#include "ssh-engine/tests/FrozenRelay.h"
#include "ssh-engine/tests/TestSupport.h"
#include "file-transfer/RemoteSFTPProvider.h"

namespace corvanthel::file_tab {
namespace {

using file_transfer::TransferState;
using testing::eventually;
using Role = TransferQueueModel::Role;

// Downloads a 24 MiB file from a real sshd and cuts the connection from inside the job's own read.
// A direct connection prepares and cleans up the remote folder, while the job reads through a
// relayed one that CuttingSource drops. The model's reconnect signal then opens a third
// connection, and the same job runs on to its end. The relayed and the new provider carry the same
// origin text whatever port they were reached on, and that text is what the signal hands back.
constexpr const char* kOrigin = "user@127.0.0.1:22";

struct Remote {
  std::shared_ptr<ssh_engine::SSHSession> session;
  std::shared_ptr<file_transfer::RemoteSFTPProvider> provider;
};

// On failure the result has a null provider, so callers test that field before using the rest.
Remote connectSFTP(int port) {
  auto spec = ssh_engine::testing::keySpec();
  spec.port = port;
  Remote remote{ssh_engine::SSHSession::create(spec, ssh_engine::testing::trustingVerifier()), {}};
  if (auto c = remote.session->connect(); !c) return remote;
  auto client = remote.session->openSFTP();
  if (!client) return remote;
  remote.provider = std::make_shared<file_transfer::RemoteSFTPProvider>(*client, "sshd", kOrigin);
  return remote;
}

// Kills the relay once enough of the file has come through it.
class CuttingSource : public file_transfer::testing::ForwardingProvider {
 public:
  CuttingSource(std::shared_ptr<file_transfer::FileProvider> inner,
                std::optional<ssh_engine::testing::SocatRelay>& relay)
      : ForwardingProvider(std::move(inner)), relay_(relay) {}
  file_transfer::ProviderStatus read(const std::string& path, std::uint64_t offset,
                                    const file_transfer::ChunkConsumer& onChunk,
                                    const file_transfer::CancellationToken& cancel) override {
    // Counts the bytes of this one call, not from the start of the file.
    std::uint64_t seen = 0;
    return inner_->read(
        path, offset,
        [&](file_transfer::Bytes chunk) {
          seen += chunk.size();
          // The cut comes at 4 MiB (4,194,304 bytes), a sixth of the test's file. Chunks that
          // still arrive afterwards are passed on, and find the relay already gone.
          if (seen >= (4u << 20) && relay_) relay_.reset();
          return onChunk(std::move(chunk));
        },
        cancel);
  }

 private:
  // Refers to the test's own optional, so the reset destroys the relay the test started. It must
  // outlive every read.
  std::optional<ssh_engine::testing::SocatRelay>& relay_;
};

TEST(QueueReconnect, AnInterruptedDownloadOffersReconnectAndTheRetryCompletesIt) {
  testing::LocalQueue queue;
  Remote direct = connectSFTP(testsupport::peerPort("sshd"));
  ASSERT_TRUE(direct.provider);
  // The process id keeps test runs going on at the same time out of each other's folder.
  const std::string folder = file_transfer::joinPath(
      *direct.provider->homePath(), "queue-reconnect-" + std::to_string(::getpid()));
  ASSERT_TRUE(direct.provider->createDirectory(folder).ok());
  const std::string data = file_transfer::testing::randomBytes(24 << 20, 5);
  const std::string remotePath = file_transfer::joinPath(folder, "big file.bin");
  ASSERT_TRUE(direct.provider
                  ->write(remotePath, 0, file_transfer::testing::producerOf(data, 1 << 20),
                          file_transfer::CancellationToken())
                  .ok());

  std::optional<ssh_engine::testing::SocatRelay> relay(std::in_place, testsupport::peerPort("sshd"));
  Remote relayed = connectSFTP(relay->port());
  ASSERT_TRUE(relayed.provider);
  auto job = queue.job(std::make_shared<CuttingSource>(relayed.provider, relay), remotePath,
                       queue.path("big file.bin"), data.size());
  const auto id = job.id;
  queue.engine().enqueue(std::move(job));

  TransferQueueModel model(queue.engine());
  QSignalSpy reconnects(&model, &TransferQueueModel::reconnectRequested);
  // What the tab does for "Reconnect & retry": a new connection for the origin, the jobs
  // pointed at it, the interrupted ones queued again.
  Remote again;
  // Connected without a receiver object, so the lambda runs inside the emitting call, and
  // trigger() returns only after the jobs are queued again.
  QObject::connect(&model, &TransferQueueModel::reconnectRequested, [&](const QString& origin) {
    again = connectSFTP(testsupport::peerPort("sshd"));
    ASSERT_TRUE(again.provider);
    // The new provider goes in before the requeue, or a run could pick up a job that still reads
    // through the dead relay.
    queue.engine().rebindProvider(again.provider);
    queue.engine().requeueInterrupted(origin.toStdString());
  });

  queue.run();
  ASSERT_TRUE(eventually(
      [&] {
        // Reads the engine's present state into the model at each look.
        model.refresh();
        return model.rowCount() == 1 && model.index(0).data(Role::stateRole).toInt() ==
                                            static_cast<int>(TransferState::interrupted);
      },
      60000))
      << (queue.logLines().empty() ? "" : queue.logLines().back());
  const QModelIndex line = model.index(0);
  EXPECT_EQ(line.data(Role::statusTextRole).toString(), "Interrupted");
  EXPECT_EQ(line.data(Role::reconnectOriginRole).toString(), kOrigin);
  EXPECT_TRUE(line.data(Role::progressRole).isValid());
  EXPECT_FALSE(model.hasUnfinishedJobs());  // an interrupted job alone brings no "Cancel all"
  const auto menu = model.menu(0);
  ASSERT_FALSE(menu.empty());
  EXPECT_EQ(menu.front().action, QueueAction::reconnect);
  EXPECT_EQ(menu.front().title, "Reconnect & retry");

  // Lets the interrupted run's thread end first, so the retry does not meet a run still winding
  // down.
  queue.joinRuns();
  model.trigger(0, QueueAction::reconnect);
  ASSERT_EQ(reconnects.count(), 1);
  // The test does not call run() again: the second run comes through the engine's startQueue
  // callback.
  ASSERT_TRUE(eventually(
      [&] {
        return model.index(0).data(Role::stateRole).toInt() ==
               static_cast<int>(TransferState::completed);
      },
      60000))
      << queue.logLines().back();
  queue.joinRuns();
  // Comparing all bytes also catches a gap or a repeated stretch where the retry took over.
  EXPECT_EQ(file_transfer::testing::readFile(queue.path("big file.bin")), data);
  direct.session->exec("rm -rf '" + folder + "'", 30);
}

}  // namespace
}  // namespace corvanthel::file_tab
