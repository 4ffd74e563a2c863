/*
 * Runs local forwarders over a real session to the test sshd and checks what clients on the
 * loopback port see. The fixture connects a new session for each test; targets are small servers
 * or a port that refuses connections. Most forwarders listen on port 0, so the system picks the
 * port and the test reads it back with boundPort() after start(). Counters and open descriptors
 * are polled for a while, since they may settle only after the client has its bytes.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "SSHEngine/LocalForwarder.h"
#include "SSHEngine/tests/TestSupport.h"

namespace sshengine {
namespace {

using namespace sshengine::testing;
using std::chrono::steady_clock;

// The count includes the "." and ".." entries and the descriptor opendir itself uses. These are in
// every count, so only the difference between two counts means anything.
int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

template <class F>
bool eventually(F condition) {
  // The condition is tested before the first sleep, then about every 10 ms until the ten seconds
  // are over.
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (!condition()) {
    if (steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Reads until `size` bytes arrived, the peer closed or ten seconds passed.
std::string readUpTo(int fd, std::size_t size) {
  std::string got;
  char buffer[65536];
  const auto deadline = steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < size && steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waits in slices of 200 ms, so the deadline is looked at again even when nothing arrives.
    if (::poll(&p, 1, 200) <= 0) continue;
    // Never takes more than is still wanted: after the three bytes of "bye", anything further
    // stays in the socket for closesWithoutData to find.
    const auto n = ::read(fd, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Whether the peer closes within ten seconds without sending anything first (a reset
// counts: closing a socket with unread input resets it).
bool closesWithoutData(int fd) {
  pollfd p{fd, POLLIN, 0};
  // Silence for the whole time counts as not closed. Once the socket is readable, 0 or -1 from
  // read means closed, and 1 means that data came first.
  if (::poll(&p, 1, 10000) <= 0) return false;
  char c;
  return ::read(fd, &c, 1) <= 0;
}

void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE would end the whole
    // test program.
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Sends `bytes` and reads the echo at the same time, so neither side waits on the other.
std::string roundTrip(int fd, const std::string& bytes) {
  std::thread writer([&] { sendAll(fd, bytes); });
  auto echoed = readUpTo(fd, bytes.size());
  // The writer uses `bytes` and `fd` by reference, so it must end before this function returns.
  writer.join();
  return echoed;
}

void echo(int fd, FakeServer&) {
  char buffer[65536];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    if (::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
  }
}

// A loopback port that nothing accepts on while the socket is held.
struct DeadPort {
  base::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  // Binding port 0 lets the kernel choose a free port, which getsockname reads back. Without a
  // listen() call connections are refused, while the bound socket keeps the number from being
  // handed out again.
  DeadPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
};

// Connection 0 starts 0, 31, 62 and connection 1 starts 1, 32, 63, so with fewer than 251
// connections any two differ at every position and mixed-up streams show. The pattern repeats
// every 251 bytes, which does not line up with buffers sized in powers of two.
std::string patternFor(int connection, std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(connection)) % 251);
  return s;
}

class LocalForwardTest : public ::testing::Test {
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

TEST_F(LocalForwardTest, ManyConnectionsEchoTheirOwnBytesAndAreCountedAndNothingStaysOpen) {
  // Taken after the fixture has connected, so the session's own descriptors are in both counts and
  // only those of the forwarder, target and clients can make a difference.
  const int before = openDescriptors();
  constexpr int kConnections = 12;
  constexpr std::size_t kSize = 300 * 1024;  // past every buffer on the way
  {
    FakeServer target(echo);
    LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
    EXPECT_FALSE(forwarder.boundPort());
    ASSERT_TRUE(forwarder.start().ok());
    ASSERT_TRUE(forwarder.boundPort());
    const int port = *forwarder.boundPort();
    auto stats = forwarder.stats();

    std::vector<std::thread> clients;
    std::vector<bool> equal(kConnections, false);
    for (int i = 0; i < kConnections; ++i) {
      clients.emplace_back([&, i] {
        base::UniqueFd fd(connectLoopback(port));
        const auto bytes = patternFor(i, kSize);
        equal[static_cast<std::size_t>(i)] = roundTrip(fd.get(), bytes) == bytes;
      });
    }
    for (auto& c : clients) c.join();
    for (int i = 0; i < kConnections; ++i)
      EXPECT_TRUE(equal[static_cast<std::size_t>(i)]) << "connection " << i;

    // 12 connections of 307,200 bytes make 3,686,400 bytes each way, as the echo returns
    // everything.
    const TunnelCounters all{kConnections, kConnections * static_cast<std::int64_t>(kSize),
                             kConnections * static_cast<std::int64_t>(kSize)};
    EXPECT_TRUE(eventually([&] { return stats->read() == all; }))
        << stats->read().connections << " " << stats->read().bytesUp << " "
        << stats->read().bytesDown;
    forwarder.stop();
    EXPECT_FALSE(forwarder.boundPort());
    // Stopping gives up the port but keeps the same statistics.
    EXPECT_EQ(forwarder.stats(), stats);
  }
  // Outside the block, so the target and the forwarder are already destroyed when the counting
  // starts.
  EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }))
      << openDescriptors() << " vs " << before;
}

TEST_F(LocalForwardTest, ATargetThatClosesClosesTheClientAndAClientThatClosesEndsTheChannel) {
  FakeServer target([](int fd, FakeServer&) {
    char buffer[16];
    if (::read(fd, buffer, sizeof buffer) > 0) ::send(fd, "bye", 3, MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_RDWR);
  });
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  sendAll(client.get(), "hi");
  EXPECT_EQ(readUpTo(client.get(), 3), "bye");
  EXPECT_TRUE(closesWithoutData(client.get()));
  // One connection, two bytes up for "hi" and three down for "bye".
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 2, 3}; }));
}

TEST_F(LocalForwardTest, ARefusedChannelClosesTheClientAtOnceButStillCounts) {
  DeadPort dead;
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", dead.port);
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  sendAll(client.get(), "never delivered");
  EXPECT_TRUE(closesWithoutData(client.get()));
  // The connection counts, but the 15 bytes the client sent do not, since no channel took them.
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 0, 0}; }));
  // The forwarding itself goes on serving.
  base::UniqueFd second(connectLoopback(*forwarder.boundPort()));
  EXPECT_TRUE(closesWithoutData(second.get()));
}

TEST_F(LocalForwardTest, APortInUseFailsThatForwardAloneWithTheSystemText) {
  FakeServer busy(echo);
  // The listening port is the one `busy` already holds, so start() fails when binding.
  LocalForwarder clash(session_, "127.0.0.1", busy.port(), "127.0.0.1", busy.port());
  auto r = clash.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Address already in use");
  EXPECT_FALSE(clash.boundPort());
  EXPECT_EQ(clash.stats()->read(), TunnelCounters{});
  clash.stop();  // never started: nothing to do

  // Uses the same session as the failed forwarder, to show that the failure did not harm it.
  LocalForwarder other(session_, "127.0.0.1", 0, "127.0.0.1", busy.port());
  ASSERT_TRUE(other.start().ok());
  base::UniqueFd client(connectLoopback(*other.boundPort()));
  EXPECT_EQ(roundTrip(client.get(), "still fine"), "still fine");
}

TEST_F(LocalForwardTest, PortsOutsideTheirRangeAreRefusedBeforeAnySocketIsMade) {
  struct Row {
    int listen;
    int target;
    const char* text;
  };
  // Port 0 is accepted for listening, where the system chooses, but not as a destination. The
  // accepted ranges therefore begin at 0 and at 1, and both end at 65535.
  for (const Row& row :
       {Row{-1, 80, "port -1 is out of range"}, Row{65536, 80, "port 65536 is out of range"},
        Row{0, 0, "destination port 0 is out of range"},
        Row{0, 65536, "destination port 65536 is out of range"}}) {
    // Counted before the forwarder is built, so a socket opened by its constructor would show as
    // well.
    const int before = openDescriptors();
    LocalForwarder forwarder(session_, "127.0.0.1", row.listen, "127.0.0.1", row.target);
    auto r = forwarder.start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.text);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(forwarder.boundPort());
  }
}

TEST_F(LocalForwardTest, StopClosesOnlyTheListenerAndOpenConnectionsGoOnCounting) {
  FakeServer target(echo);
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  const int port = *forwarder.boundPort();
  base::UniqueFd client(connectLoopback(port));
  EXPECT_EQ(roundTrip(client.get(), "before"), "before");
  forwarder.stop();
  // The second call checks that stopping a stopped forwarder does no harm.
  forwarder.stop();
  EXPECT_FALSE(forwarder.boundPort());

  {
    base::UniqueFd refused(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_NE(::connect(refused.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  EXPECT_EQ(roundTrip(client.get(), "after"), "after");
  // "before" and "after" are 6 + 5 = 11 bytes each way, so bytes sent after the stop are included.
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 11, 11}; }));
}

TEST_F(LocalForwardTest, AForwarderOfASessionThatIsNotConnectedFailsToStart) {
  // Created but never connected, so start() fails before the destination port matters.
  auto idle = SSHSession::create(keySpec(), trustingVerifier());
  LocalForwarder forwarder(idle, "127.0.0.1", 0, "127.0.0.1", 80);
  auto r = forwarder.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not connected");
  EXPECT_FALSE(forwarder.boundPort());
}

}  // namespace
}  // namespace sshengine
