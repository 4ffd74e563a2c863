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

#include "SSHEngine/tests/TestSupport.h"
#include "file-transfer/ConnectionLoss.h"
#include "file-transfer/FileStream.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/RemoteSFTPProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "file-transfer/tests/PeerProviders.h"

extern char** environ;

namespace filetransfer {
namespace {

using namespace filetransfer::testing;
using namespace std::chrono_literals;

int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// socat passing one connection from a port of its own to the target port.
class Relay {
 public:
  explicit Relay(int target) : port_(freePort()) {
    const std::string listen = "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr";
    const std::string connect = "TCP:127.0.0.1:" + std::to_string(target);
    const char* argv[] = {"socat", listen.c_str(), connect.c_str(), nullptr};
    if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
  }
  ~Relay() { cut(); }
  // Waits until socat listens; the probe connection is its one connection, so it is
  // started afresh once it has answered.
  bool ready() const {
    for (int i = 0; i < 200; ++i) {
      if (pid_ > 0 && probeListening()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  void cut() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }

 private:
  bool probeListening() const {
    // Ask the kernel whether the port is bound without connecting to it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
  }
  int port_;
  pid_t pid_ = -1;
};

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
  auto spec = sshengine::testing::keySpec();
  spec.port = relay.port();
  auto session = sshengine::SSHSession::create(spec, sshengine::testing::trustingVerifier());
  ASSERT_TRUE(session->connect().ok());
  auto client = session->openSFTP();
  ASSERT_TRUE(client.ok());
  RemoteSFTPProvider viaRelay(*client, "relay", "user@127.0.0.1:22");

  StreamEnds ends{&viaRelay, remotePath, local.provider.get(), joinPath(local.base, "big file.bin"),
                  0};
  ChunkPipe pipe;
  std::uint64_t seen = 0;
  auto cutStream = streamFile(ends, pipe, CancellationToken(), [&](std::uint64_t n) {
    seen += n;
    if (seen >= (4u << 20)) relay.cut();
  });
  ASSERT_FALSE(cutStream.ok());
  EXPECT_TRUE(isConnectionLoss(cutStream.error())) << cutStream.error().description();
  const std::uint64_t kept = *local.provider->fileSize(ends.destPath);
  EXPECT_LT(kept, data.size());
  session->disconnect();

  // The reconnected provider takes the job up where the target ends.
  ends.source = direct.provider.get();
  ends.offset = kept;
  ChunkPipe again;
  auto resumed = streamFile(ends, again, CancellationToken(), {});
  ASSERT_TRUE(resumed.ok()) << resumed.error().description();
  EXPECT_TRUE(verifyCopy(ends, *resumed, data.size()).complete);
  EXPECT_EQ(readFile(ends.destPath), data);
}

}  // namespace
}  // namespace filetransfer
