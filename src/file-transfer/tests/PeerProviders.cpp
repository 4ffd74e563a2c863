/*
 * Builds a connected provider for a named kind of store, together with a new folder for one test
 * and the means to clean it up. connectPeer reduces the tag to plain characters and hands over to
 * one builder per kind, which connects, creates the folder and fills in a PeerProvider. Cleanup
 * hangs on keepAlive: its deleter runs when the last copy of the peer is gone. If an SFTP or FTP
 * connection fails, the provider stays null, which callers have to check.
 */
#include "file-transfer/tests/PeerProviders.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ftp-engine/tests/PeerSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "file-transfer/FTPProvider.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/S3Provider.h"
#include "s3-engine/S3Client.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_transfer::testing {

namespace {

// The process id keeps test processes that run at the same time apart, and the tag separates the
// tests within one process.
std::string folderName(const std::string& tag) {
  return "ft-" + std::to_string(::getpid()) + "-" + tag;
}

PeerProvider localPeer(const std::string& tag) {
  auto dir = std::make_shared<testsupport::TempDir>();
  // There is no connection to drop, so the function does nothing. The temporary directory lives as
  // long as the peer.
  PeerProvider peer{"local", nullptr, "", [] {}, dir};
  auto local = std::make_shared<LocalFileProvider>(dir->path().string(), false);
  peer.base = joinPath(local->root(), folderName(tag));
  EXPECT_TRUE(local->createDirectory(peer.base).ok());
  peer.provider = local;
  return peer;
}

PeerProvider sftpPeer(const std::string& tag) {
  auto session = ssh_engine::SSHSession::create(ssh_engine::testing::keySpec(),
                                               ssh_engine::testing::trustingVerifier());
  PeerProvider peer{"sftp", nullptr, "", {}, session};
  if (auto c = session->connect(); !c) {
    ADD_FAILURE() << c.error().message();
    return peer;
  }
  auto client = session->openSFTP();
  if (!client) {
    ADD_FAILURE() << client.error().message();
    return peer;
  }
  // The runner holds the session weakly, so a provider that outlives it does not keep it open.
  // Commands then fail as not connected.
  std::weak_ptr<ssh_engine::SSHSession> weak = session;
  auto runner = [weak](const std::string& command) -> ProviderResult<std::string> {
    auto s = weak.lock();
    if (!s) return providerFailure(FileProviderError::notConnected());
    auto r = s->exec(command, 30);
    if (!r) return providerFailure(FileProviderError::message(r.error().message()));
    return std::string(r->stdoutBytes.begin(), r->stdoutBytes.end());
  };
  auto sftp = std::make_shared<RemoteSFTPProvider>(*client, "sftp", "user@127.0.0.1:22", runner);
  peer.base = joinPath(*sftp->homePath(), folderName(tag));
  EXPECT_TRUE(sftp->createDirectory(peer.base).ok());
  peer.provider = sftp;
  // The folder is removed before disconnecting, since no command can reach the server afterwards.
  peer.dropConnection = [session, base = peer.base] {
    session->exec("rm -rf '" + base + "'", 30);
    session->disconnect();
  };
  // This pointer does not own the session in the usual way: the copy captured by the deleter keeps
  // it alive, and the deleter removes the folder and disconnects.
  peer.keepAlive = std::shared_ptr<void>(session.get(), [session, base = peer.base](void*) {
    session->exec("rm -rf '" + base + "'", 30);
    session->disconnect();
  });
  return peer;
}

PeerProvider ftpPeer(const std::string& kind, const std::string& tag) {
  std::shared_ptr<ftp_engine::FTPClient> client =
      ftptest::connectOrFail(ftptest::peerConfig(kind, "port", false));
  PeerProvider peer{kind, nullptr, "", {}, nullptr};
  if (!client) return peer;
  auto provider = std::make_shared<FTPProvider>(client, kind, "user@127.0.0.1:21");
  peer.base = joinPath(*provider->homePath(), folderName(tag));
  EXPECT_TRUE(provider->createDirectory(peer.base).ok());
  peer.provider = provider;
  peer.dropConnection = [provider] { provider->disconnect(); };
  // Cleanup goes through the server's folder on the local disk, so it still works after a test has
  // dropped the connection.
  const std::string localTree = testsupport::peerValue(kind, "home") + "/" + folderName(tag);
  // A shared pointer made from null with a deleter still calls that deleter, so it serves here
  // purely as a cleanup hook.
  peer.keepAlive = std::shared_ptr<void>(nullptr, [localTree](void*) {
    std::error_code ignored;
    std::filesystem::remove_all(localTree, ignored);
  });
  return peer;
}

PeerProvider s3Peer(const std::string& kind, const std::string& tag) {
  const int port = testsupport::peerPort(kind);
  const std::string region =
      kind == "s3test" ? testsupport::peerValue(kind, "region") : "us-east-1";
  s3_engine::S3ClientConfig config{"http://127.0.0.1:" + std::to_string(port),
                                  region,
                                  "",
                                  true,
                                  testsupport::peerValue(kind, "access_key"),
                                  testsupport::peerValue(kind, "secret_key"),
                                  std::nullopt,
                                  5368709120ULL};
  auto provider =
      std::make_shared<S3Provider>(std::make_shared<s3_engine::S3Client>(config), "s3", kind);
  PeerProvider peer{kind, provider, "/corvanthel-data/" + folderName(tag), {}, nullptr};
  EXPECT_TRUE(provider->createDirectory(peer.base).ok());
  peer.dropConnection = [provider] { provider->disconnect(); };
  // The folder is deleted through the provider itself, which the capture keeps alive. The result
  // is ignored because a test may have disconnected it.
  peer.keepAlive = std::shared_ptr<void>(nullptr, [provider, base = peer.base](void*) {
    (void)provider->deleteEntry(FileEntry{lastPathComponent(base), base, true, false, 0, {}, {}});
  });
  return peer;
}

}  // namespace

// "s3test" is left out of this list, though connectPeer accepts it.
std::vector<std::string> providerKinds() {
  return {"local", "sftp", "vsftpd", "pureftpd", "s3rver"};
}

// Letters are lowered and everything except letters and digits becomes "-", so "Big_File 2" gives
// "big-file-2". The SFTP cleanup relies on this, as it puts the folder name between quotes in a
// shell command.
PeerProvider connectPeer(const std::string& kind, const std::string& tag) {
  std::string safeTag;
  for (char c : tag)
    safeTag +=
        std::isalnum(static_cast<unsigned char>(c)) ? static_cast<char>(std::tolower(c)) : '-';
  if (kind == "local") return localPeer(safeTag);
  if (kind == "sftp") return sftpPeer(safeTag);
  if (kind == "s3rver" || kind == "s3test") return s3Peer(kind, safeTag);
  // Any other kind is taken to be an FTP server.
  return ftpPeer(kind, safeTag);
}

}  // namespace corvanthel::file_transfer::testing
