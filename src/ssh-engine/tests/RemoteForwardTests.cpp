#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ssh-engine/RemoteForwarder.h"
#include "ssh-engine/tests/ForwardTestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;

// A loopback port that was free a moment ago.
int freePort() {
  DeadPort probe;
  return probe.port;
}

// Connecting from the server's side: the test server listens on this machine's loopback.
bool refusesConnections(int port) {
  base::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
}

// Reads 100 bytes from each connection and answers with 10.
void hundredInTenOut(int fd, FakeServer&) {
  if (readUpTo(fd, 100).size() == 100) sendAll(fd, std::string(10, 'r'));
  char c;
  while (::read(fd, &c, 1) > 0) {
  }
}

class RemoteForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = SSHSession::create(keySpec(), trustingVerifier());
    ASSERT_TRUE(session_->connect().ok());
  }
  void TearDown() override {
    if (session_) session_->disconnect();
  }
  std::shared_ptr<SSHSession> session_;
};

TEST_F(RemoteForwardTest, AFixedPortAndPortZeroAreBothReachedFromTheServerSideAndCounted) {
  FakeServer target(hundredInTenOut);
  struct Case {
    const char* name;
    int requested;
  };
  for (const Case& c : {Case{"fixed port", freePort()}, Case{"any free port", 0}}) {
    SCOPED_TRACE(c.name);
    RemoteForwarder forwarder(session_, "127.0.0.1", c.requested, "127.0.0.1", target.port());
    EXPECT_FALSE(forwarder.boundPort());
    ASSERT_TRUE(forwarder.start().ok());
    ASSERT_TRUE(forwarder.boundPort());
    const int port = *forwarder.boundPort();
    if (c.requested != 0) {
      EXPECT_EQ(port, c.requested);
    }
    EXPECT_GT(port, 0);
    // Two connections on the same port.
    for (int i = 0; i < 2; ++i) {
      base::UniqueFd client(connectLoopback(port));
      sendAll(client.get(), std::string(100, 'q'));
      EXPECT_EQ(readUpTo(client.get(), 10), std::string(10, 'r'));
    }
    const TunnelCounters expected{2, 20, 200};
    EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == expected; }));
    EXPECT_EQ(session_->remoteForwardStats(port), expected);
    forwarder.stop();
    EXPECT_FALSE(forwarder.boundPort());
    EXPECT_TRUE(eventually([&] { return refusesConnections(port); }));
  }
}

TEST_F(RemoteForwardTest,
       AConnectionForAPortThisSessionNoLongerHoldsIsClosedWithoutReachingATarget) {
  std::atomic<int> reached{0};
  FakeServer target([&](int fd, FakeServer& self) {
    ++reached;
    echo(fd, self);
  });
  auto kept = session_->addRemoteForward("127.0.0.1", 0, "127.0.0.1", target.port());
  auto forgotten = session_->addRemoteForward("127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(forgotten.ok());
  // The server still listens, but the session has dropped the port from its table.
  session_->remoteForwards().remove(*forgotten);
  base::UniqueFd stray(connectLoopback(*forgotten));
  sendAll(stray.get(), "hello?");
  EXPECT_TRUE(closesWithoutData(stray.get()));
  EXPECT_EQ(reached.load(), 0);
  EXPECT_EQ(session_->remoteForwardStats(*forgotten), TunnelCounters{});

  base::UniqueFd fine(connectLoopback(*kept));
  EXPECT_EQ(roundTrip(fine.get(), "hello"), "hello");
  EXPECT_EQ(reached.load(), 1);
}

TEST_F(RemoteForwardTest, ALocalTargetThatRefusesClosesTheServerSideConnectionButCounts) {
  DeadPort dead;
  RemoteForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", dead.port);
  auto started = forwarder.start();
  ASSERT_TRUE(started.ok()) << started.error();
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  EXPECT_TRUE(closesWithoutData(client.get()));
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 0, 0}; }));
}

TEST_F(RemoteForwardTest, APortTakenOnTheServerFailsThatForwardAloneWithTheRefusal) {
  FakeServer busy(echo);
  RemoteForwarder clash(session_, "127.0.0.1", busy.port(), "127.0.0.1", busy.port());
  auto r = clash.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "SSH protocol error: Global request tcpip-forward failed.");
  EXPECT_FALSE(clash.boundPort());

  RemoteForwarder other(session_, "127.0.0.1", 0, "127.0.0.1", busy.port());
  ASSERT_TRUE(other.start().ok());
  base::UniqueFd client(connectLoopback(*other.boundPort()));
  EXPECT_EQ(roundTrip(client.get(), "still fine"), "still fine");
}

TEST_F(RemoteForwardTest, StopEndsOnlyTheServersListenerAndOpenConnectionsGoOn) {
  FakeServer target(echo);
  RemoteForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  const int port = *forwarder.boundPort();
  base::UniqueFd client(connectLoopback(port));
  EXPECT_EQ(roundTrip(client.get(), "before"), "before");
  forwarder.stop();
  forwarder.stop();
  EXPECT_TRUE(eventually([&] { return refusesConnections(port); }));
  EXPECT_EQ(roundTrip(client.get(), "after"), "after");
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 11, 11}; }));
}

// The server closes a channel once both of its directions are done. Here the server-side
// client sends its bytes and leaves; the target's answer finds it gone, which ends the other
// direction, so the close arrives while the slow target still has bytes on their way that the
// session holds for it. The target goes on answering as it reads: a socket closed under its
// answers would be reset, and the reset would throw away the bytes still on their way.
TEST_F(RemoteForwardTest, ASlowTargetGetsEverythingTheServerSentBeforeItClosedTheChannel) {
  constexpr std::size_t kSize = 16 * 1024 * 1024;
  const std::string bytes = patternFor(11, kSize);
  std::atomic<bool> clientGone{false};
  std::atomic<bool> targetDone{false};
  std::string received;
  FakeServer target([&](int fd, FakeServer&) {
    std::vector<char> chunk(64 * 1024);
    auto lastAnswer = std::chrono::steady_clock::now();
    for (;;) {
      const auto n = ::read(fd, chunk.data(), chunk.size());
      if (n <= 0) break;
      received.append(chunk.data(), static_cast<std::size_t>(n));
      const auto now = std::chrono::steady_clock::now();
      if (clientGone && now - lastAnswer >= std::chrono::milliseconds(100)) {
        sendAll(fd, "!");
        lastAnswer = now;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    targetDone = true;
  });
  RemoteForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  {
    base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
    sendAll(client.get(), bytes);
    // Everything has reached the server before the client leaves: bytes still queued in a
    // closed socket would be thrown away by the reset the target's answer brings.
    ASSERT_TRUE(eventually([&] {
      int queued = -1;
      return ::ioctl(client.get(), SIOCOUTQ, &queued) == 0 && queued == 0;
    }));
  }
  clientGone = true;
  ASSERT_TRUE(eventually([&] { return targetDone.load(); }, std::chrono::seconds(60)));
  EXPECT_EQ(received.size(), kSize);
  EXPECT_TRUE(received == bytes);
}

TEST_F(RemoteForwardTest, RequestsThatCannotBeSentFailWithTheirText) {
  auto idle = SSHSession::create(keySpec(), trustingVerifier());
  struct Case {
    const char* name;
    std::shared_ptr<SSHSession> session;
    int bindPort;
    int targetPort;
    std::string text;
  };
  const Case cases[] = {
      {"a session that is not connected", idle, 0, 80, "SSH protocol error: not connected."},
      {"a server port past the range", session_, 65536, 80,
       "SSH protocol error: port 65536 is out of range."},
      {"a negative server port", session_, -1, 80, "SSH protocol error: port -1 is out of range."},
      {"a target port of 0", session_, 0, 0,
       "SSH protocol error: destination port 0 is out of range."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = c.session->addRemoteForward("127.0.0.1", c.bindPort, "127.0.0.1", c.targetPort);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), c.text);
    EXPECT_TRUE(c.session->remoteForwards().empty());
  }
  // Cancelling what was never asked for is harmless, and unknown ports read as zeros.
  session_->cancelRemoteForward("127.0.0.1", 1);
  EXPECT_EQ(session_->remoteForwardStats(1), TunnelCounters{});
}

}  // namespace
}  // namespace corvanthel::ssh_engine
