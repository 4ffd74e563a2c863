// Pausing, cancelling and stopping streams whose far side is a real server, and the
// remote faults that must not cost the user data.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "file-transfer/FileStream.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/S3Provider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"
#include "s3-engine/tests/S3TestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer {
namespace {

using namespace corvanthel::file_transfer::testing;
using namespace std::chrono_literals;

std::string testTag() { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

class RemoteStream : public ::testing::TestWithParam<std::string> {};

// A pause closes the pipe: the stream ends normally but is not complete, the target is
// shorter than the source, and resuming at the target's size completes it.
TEST_P(RemoteStream, PauseThenResumeAtTheTargetSize) {
  auto local = connectPeer("local", testTag() + "-l");
  auto remote = connectPeer(GetParam(), testTag() + "-r");
  ASSERT_TRUE(local.provider && remote.provider);
  const std::string data = randomBytes(24 << 20, 9);
  const std::string src = joinPath(local.base, "big.bin");
  ASSERT_TRUE(local.provider->write(src, 0, producerOf(data, 1 << 20), CancellationToken()).ok());
  StreamEnds ends{local.provider.get(), src, remote.provider.get(),
                  joinPath(remote.base, "big.bin"), 0};

  ChunkPipe pipe;
  std::uint64_t seen = 0;
  auto paused = streamFile(ends, pipe, CancellationToken(), [&](std::uint64_t n) {
    seen += n;
    if (seen >= (3u << 20)) pipe.close(ChunkPipe::CloseReason::aborted);
  });
  ASSERT_TRUE(paused.ok()) << paused.error().description();
  EXPECT_FALSE(paused->sourceComplete);
  EXPECT_FALSE(verifyCopy(ends, *paused, data.size()).complete);
  if (!remote.provider->continuesWritesAtOffset()) {
    // An aborted upload is never committed as the whole object; it is sent again.
    EXPECT_FALSE(remote.provider->fileSize(ends.destPath).has_value());
  } else {
    auto check = verifyCopy(ends, *paused, data.size());
    EXPECT_LT(check.destSize, data.size());
    ends.offset = check.destSize;
  }
  ChunkPipe again;
  auto resumed = streamFile(ends, again, CancellationToken(), {});
  ASSERT_TRUE(resumed.ok()) << resumed.error().description();
  EXPECT_TRUE(verifyCopy(ends, *resumed, data.size()).complete);
  EXPECT_EQ(readAll(*remote.provider, ends.destPath), data);
}

// Cancelling stops the network work promptly, in either direction.
TEST_P(RemoteStream, CancelStopsPromptly) {
  auto local = connectPeer("local", testTag() + "-l");
  auto remote = connectPeer(GetParam(), testTag() + "-r");
  ASSERT_TRUE(local.provider && remote.provider);
  const std::string data = randomBytes(64 << 20, 2);
  const std::string remotePath = joinPath(remote.base, "big.bin");
  ASSERT_TRUE(
      remote.provider->write(remotePath, 0, producerOf(data, 1 << 20), CancellationToken()).ok());
  for (bool download : {true, false}) {
    StreamEnds ends = download
                          ? StreamEnds{remote.provider.get(), remotePath, local.provider.get(),
                                       joinPath(local.base, "down.bin"), 0}
                          : StreamEnds{local.provider.get(), joinPath(local.base, "down.bin"),
                                       remote.provider.get(), joinPath(remote.base, "up.bin"), 0};
    if (!download) writeFile(ends.sourcePath, data);
    CancellationToken cancel;
    ChunkPipe pipe;
    std::uint64_t seen = 0;
    auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point cancelledAt;
    auto outcome = streamFile(ends, pipe, cancel, [&](std::uint64_t n) {
      seen += n;
      if (seen >= (2u << 20) && !cancel.isCancelled()) {
        cancelledAt = std::chrono::steady_clock::now();
        cancel.cancel();
      }
    });
    ASSERT_FALSE(outcome.ok()) << (download ? "download" : "upload");
    EXPECT_TRUE(outcome.error().isCancelled()) << outcome.error().description();
    EXPECT_LT(std::chrono::steady_clock::now() - cancelledAt, 5s);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    // The provider serves the next request as usual.
    EXPECT_EQ(remote.provider->fileSize(remotePath), data.size());
  }
}

INSTANTIATE_TEST_SUITE_P(Remotes, RemoteStream,
                         ::testing::Values("sftp", "vsftpd", "pureftpd", "s3rver"),
                         [](const auto& info) { return info.param; });

// A listing that shows a link to a folder: deleting the entry removes the link, never
// the folder it points to.
TEST(RemoteDeletes, ALinkIsRemovedAsALinkOverFTP) {
  for (std::string kind : {"vsftpd", "pureftpd"}) {
    auto peer = connectPeer(kind, testTag());
    ASSERT_TRUE(peer.provider);
    const std::string home = testsupport::peerValue(kind, "home");
    const std::string localBase = home + "/" + lastPathComponent(peer.base);
    const std::string target = localBase + "-target";
    std::filesystem::create_directory(target);
    writeFile(target + "/keep", "keep");
    std::filesystem::create_directory_symlink(target, localBase + "/link");
    auto listed = peer.provider->list(peer.base);
    ASSERT_TRUE(listed.ok()) << listed.error().description();
    ASSERT_EQ(listed->size(), 1u) << kind;
    FileEntry link = (*listed)[0];
    link.isDirectory = true;  // as a server may report it
    (void)peer.provider->deleteEntry(link);
    EXPECT_EQ(readFile(target + "/keep"), "keep") << kind;
    std::filesystem::remove_all(target);
  }
}

TEST(RemoteDeletes, AnS3FolderIsNotMovedIntoItself) {
  auto peer = connectPeer("s3rver", testTag());
  ASSERT_TRUE(peer.provider);
  const std::string folder = joinPath(peer.base, "a");
  ASSERT_TRUE(peer.provider->createDirectory(folder).ok());
  ASSERT_TRUE(
      peer.provider->write(joinPath(folder, "x"), 0, producerOf("data"), CancellationToken()).ok());
  auto refused = peer.provider->rename(folder, joinPath(folder, "sub"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().description(),
            "\u201C"
            "a\u201D can't be moved into itself.");
  EXPECT_EQ(readAll(*peer.provider, joinPath(folder, "x")), "data");
}

// A key with an empty segment ("a//x") lists under a name whose path leads to another
// folder ("a/a/"); opening or deleting that entry would act on the real folder. The
// test server keeps such keys (s3rver refuses them).
TEST(RemoteDeletes, AnS3KeyWithAnEmptySegmentIsNotListedAsAnotherFolder) {
  auto client = std::make_shared<s3_engine::S3Client>(s3_engine::testing::testServerConfig());
  S3Provider provider(client, "s3", "s3test");
  const std::string bucket = "aliasing-" + std::to_string(::getpid());
  for (const std::string& key : {std::string("a//x"), std::string("a/a/real")}) {
    auto put = client->service().putObject(
        bucket, key, std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()));
    ASSERT_TRUE(put.ok()) << key << ": " << s3_engine::describe(put.error());
  }
  auto listed = provider.list("/" + bucket + "/a");
  ASSERT_TRUE(listed.ok()) << listed.error().description();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].path, "/" + bucket + "/a/a");
  auto inner = provider.list((*listed)[0].path);
  ASSERT_TRUE(inner.ok());
  ASSERT_EQ(inner->size(), 1u);
  EXPECT_EQ((*inner)[0].name, "real");
}

TEST(RemoteDeletes, ALinkIsRemovedAsALinkOverSFTP) {
  auto peer = connectPeer("sftp", testTag());
  ASSERT_TRUE(peer.provider);
  auto local = connectPeer("local", testTag() + "-l");
  // sshd runs on this machine, so its files are ours to arrange.
  const std::string target = joinPath(local.base, "target");
  std::filesystem::create_directory(target);
  writeFile(target + "/keep", "keep");
  std::filesystem::create_directory_symlink(target, peer.base + "/link");
  ASSERT_TRUE(peer.provider->createDirectory(joinPath(peer.base, "tree")).ok());
  std::filesystem::create_directory_symlink(target, peer.base + "/tree/inner-link");
  ASSERT_TRUE(
      peer.provider
          ->deleteEntry(FileEntry{"tree", joinPath(peer.base, "tree"), true, false, 0, {}, {}})
          .ok());
  auto listed = peer.provider->list(peer.base);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].isSymlink);
  ASSERT_TRUE(peer.provider->deleteEntry((*listed)[0]).ok());
  EXPECT_EQ(readFile(target + "/keep"), "keep");
  EXPECT_TRUE(peer.provider->list(peer.base)->empty());
}

}  // namespace
}  // namespace corvanthel::file_transfer
