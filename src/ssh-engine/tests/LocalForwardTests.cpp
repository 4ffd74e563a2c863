/*
 * Drives LocalForwarder over real loopback sockets: a client connects to the forwarder's port, its
 * bytes cross an SSH session to sshd, and a FakeServer in the same process plays the destination.
 * The fixture supplies one connected session per test, and the tests put their own forwarders and
 * targets on top of it. Checks look at the bytes that come back, at how connections close, and at
 * the counters, written as connections, bytes up (from the client) and bytes down. Since
 * forwarding runs alongside the test, counters and descriptors are mostly polled with eventually()
 * instead of being read once. The later tests stall one end to show that buffering stays bounded,
 * and cut a connection to show that its port can be used again.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "ssh-engine/LocalForwarder.h"
#include "ssh-engine/tests/ForwardTestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using std::chrono::steady_clock;

// A test's own forwarders and servers are locals of its body, so they are destroyed before
// TearDown disconnects the session they use.
class LocalForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = SSHSession::create(keySpec(), trustingVerifier());
    ASSERT_TRUE(session_->connect().ok());
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when the assertion in SetUp fails and the test body is
    // skipped.
    if (session_) session_->disconnect();
  }
  std::shared_ptr<SSHSession> session_;
};

TEST_F(LocalForwardTest, ManyConnectionsEchoTheirOwnBytesAndAreCountedAndNothingStaysOpen) {
  // Taken after SetUp, so the session's own descriptors are part of the baseline. The inner block
  // destroys the forwarder and the target before the count is compared.
  const int before = openDescriptors();
  constexpr int kConnections = 12;
  constexpr std::size_t kSize = 300 * 1024;  // past every buffer on the way
  {
    FakeServer target(echo);
    LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
    // Listening on port 0 lets the system choose, so there is no port to report until start() has
    // bound one.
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

    // With 12 connections of 307,200 bytes, both directions must come to exactly 3,686,400.
    const TunnelCounters all{kConnections, kConnections * static_cast<std::int64_t>(kSize),
                             kConnections * static_cast<std::int64_t>(kSize)};
    EXPECT_TRUE(eventually([&] { return stats->read() == all; }))
        << stats->read().connections << " " << stats->read().bytesUp << " "
        << stats->read().bytesDown;
    forwarder.stop();
    EXPECT_FALSE(forwarder.boundPort());
    // Stopping must not replace the counters: a holder of the earlier handle keeps seeing the same
    // object.
    EXPECT_EQ(forwarder.stats(), stats);
  }
  EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }))
      << openDescriptors() << " vs " << before;
}

TEST_F(LocalForwardTest, ATargetThatClosesClosesTheClientAndAClientThatClosesEndsTheChannel) {
  // Answers the first bytes it gets with "bye" and then shuts down both directions, so the close
  // starts at the far end of the tunnel.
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
  // One connection, 2 bytes up for "hi" and 3 bytes down for "bye".
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 2, 3}; }));
}

TEST_F(LocalForwardTest, ARefusedChannelClosesTheClientAtOnceButStillCounts) {
  DeadPort dead;
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", dead.port);
  ASSERT_TRUE(forwarder.start().ok());
  // The local connect succeeds whether or not the destination can be reached, because the
  // forwarder's listener takes it. The client learns of the refusal only by being closed.
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  sendAll(client.get(), "never delivered");
  EXPECT_TRUE(closesWithoutData(client.get()));
  // The connection counts, but the 15 bytes the client wrote do not, since no channel carried
  // them.
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 0, 0}; }));
  // The forwarding itself goes on serving.
  base::UniqueFd second(connectLoopback(*forwarder.boundPort()));
  EXPECT_TRUE(closesWithoutData(second.get()));
}

TEST_F(LocalForwardTest, APortInUseFailsThatForwardAloneSayingWhichPort) {
  FakeServer busy(echo);
  // The listening port is the one that `busy` already holds on the same address, so the bind must
  // fail.
  LocalForwarder clash(session_, "127.0.0.1", busy.port(), "127.0.0.1", busy.port());
  auto r = clash.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Port " + std::to_string(busy.port()) + " is in use");
  EXPECT_FALSE(clash.boundPort());
  EXPECT_EQ(clash.stats()->read(), TunnelCounters{});
  clash.stop();  // never started: nothing to do

  // The same session carries a second forwarder, which shows that the clash did not harm it.
  // `busy` now serves as an ordinary echo target.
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
  // The limits differ between the two ports: 0 is valid for listening, where it means any free
  // port, but not as a destination. The last two rows therefore pair a listening port of 0 with a
  // bad target, and the first two pair a good target with a bad listening port.
  for (const Row& row :
       {Row{-1, 80, "port -1 is out of range"}, Row{65536, 80, "port 65536 is out of range"},
        Row{0, 0, "destination port 0 is out of range"},
        Row{0, 65536, "destination port 65536 is out of range"}}) {
    const int before = openDescriptors();
    LocalForwarder forwarder(session_, "127.0.0.1", row.listen, "127.0.0.1", row.target);
    auto r = forwarder.start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), row.text);
    // Compared at once and without eventually(): a refusal that comes before any socket is made
    // leaves nothing to wait for.
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_FALSE(forwarder.boundPort());
  }
}

TEST_F(LocalForwardTest, StopClosesOnlyTheListenerAndOpenConnectionsGoOnCounting) {
  FakeServer target(echo);
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  // Kept in a variable because boundPort() is empty after stop(), and the port is needed below to
  // show that nobody listens there.
  const int port = *forwarder.boundPort();
  base::UniqueFd client(connectLoopback(port));
  EXPECT_EQ(roundTrip(client.get(), "before"), "before");
  forwarder.stop();
  // A second stop() must be harmless.
  forwarder.stop();
  EXPECT_FALSE(forwarder.boundPort());

  {
    // A plain connect() gives the refusal as a return value that the test can check.
    base::UniqueFd refused(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_NE(::connect(refused.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  EXPECT_EQ(roundTrip(client.get(), "after"), "after");
  // "before" is 6 bytes and "after" is 5, so 11 each way; the last 5 were counted after the
  // listener had gone.
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 11, 11}; }));
}

TEST_F(LocalForwardTest, AForwarderOfASessionThatIsNotConnectedFailsToStart) {
  // Created but never connected, unlike the fixture's session.
  auto idle = SSHSession::create(keySpec(), trustingVerifier());
  LocalForwarder forwarder(idle, "127.0.0.1", 0, "127.0.0.1", 80);
  auto r = forwarder.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "not connected");
  EXPECT_FALSE(forwarder.boundPort());
}

TEST_F(LocalForwardTest, CurlFetchesALargeFileWithEqualBytesAndTheCountersMatchWhatMoved) {
  const std::string body = patternFor(7, 64 * 1024 * 1024);
  FakeServer web([&](int fd, FakeServer&) { serveHttp(fd, body); });
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", web.port());
  ASSERT_TRUE(forwarder.start().ok());
  const std::string file = ::testing::TempDir() + "local-forward-fetch";
  ASSERT_TRUE(runCurl("http://127.0.0.1:" + std::to_string(*forwarder.boundPort()) + "/big", file));
  const auto fetched = readFile(file);
  // Removed before the comparisons, so a mismatch does not leave the large file behind.
  std::remove(file.c_str());
  EXPECT_EQ(fetched.size(), body.size());
  EXPECT_TRUE(fetched == body);
  // Has to match the header serveHttp() writes byte for byte, because the counter includes it.
  // Change the two together.
  const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nConnection: close\r\n\r\n";
  EXPECT_TRUE(eventually([&] {
    const auto c = forwarder.stats()->read();
    // The size of the request depends on the headers curl sends, so only the downward count is
    // checked exactly.
    return c.connections == 1 && c.bytesUp > 0 &&
           c.bytesDown == static_cast<std::int64_t>(header.size() + body.size());
  })) << forwarder.stats()->read().bytesDown;
}

TEST_F(LocalForwardTest, TwoHundredConnectionsAtOnceEachGetTheirOwnBytesBack) {
  const int before = openDescriptors();
  constexpr int kConnections = 200;
  constexpr std::size_t kSize = 16 * 1024;
  {
    FakeServer target(echo);
    LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
    ASSERT_TRUE(forwarder.start().ok());
    const int port = *forwarder.boundPort();
    std::vector<std::thread> clients;
    // One char per client gives each thread a memory location of its own to write; the results are
    // read only after the joins.
    std::vector<char> equal(kConnections, 0);
    for (int i = 0; i < kConnections; ++i) {
      clients.emplace_back([&, i] {
        base::UniqueFd fd(connectLoopback(port));
        const auto bytes = patternFor(i, kSize);
        equal[static_cast<std::size_t>(i)] = roundTrip(fd.get(), bytes) == bytes;
      });
    }
    for (auto& c : clients) c.join();
    // Failures are added up, so a bad run reports one number and not up to 200 separate lines.
    int wrong = 0;
    for (int i = 0; i < kConnections; ++i) wrong += equal[static_cast<std::size_t>(i)] ? 0 : 1;
    EXPECT_EQ(wrong, 0);
    // 200 × 16,384 = 3,276,800 bytes each way.
    const std::int64_t moved = kConnections * static_cast<std::int64_t>(kSize);
    EXPECT_TRUE(eventually([&] {
      return forwarder.stats()->read() == TunnelCounters{kConnections, moved, moved};
    }));
  }
  EXPECT_TRUE(eventually([&] { return openDescriptors() == before; }))
      << openDescriptors() << " vs " << before;
}

// How much a client can hand over while its far end reads nothing: only what the sockets
// and the SSH window on the way hold, far less than what it tries to send.
constexpr std::size_t kOffered = 96 * 1024 * 1024;
// Half of what is offered. A sender that stops below this mark was held back by the tunnel and did
// not simply run out of data.
constexpr std::size_t kHeldOnTheWay = 48 * 1024 * 1024;

// Sends without blocking until the socket has taken nothing for half a second.
std::size_t sendUntilStalled(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  auto last = steady_clock::now();
  // The half second runs from the last progress, not from the start, so a slow but steady transfer
  // continues. The loop also ends once everything has been sent.
  while (sent < bytes.size() && steady_clock::now() - last < std::chrono::milliseconds(500)) {
    pollfd p{fd, POLLOUT, 0};
    // The wait is at most 50 ms, so the stall check above runs regularly even when the socket
    // never becomes writable.
    if (::poll(&p, 1, 50) <= 0) continue;
    const auto n =
        ::send(fd, bytes.data() + sent, std::min<std::size_t>(bytes.size() - sent, 1 << 20),
               MSG_NOSIGNAL | MSG_DONTWAIT);
    // A failed send only leaves `last` as it was, so a broken connection ends the loop through the
    // same half-second limit.
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      last = steady_clock::now();
    }
  }
  return sent;
}

TEST_F(LocalForwardTest, ATargetThatReadsNothingStopsTheClientInsteadOfFillingMemory) {
  const std::string bytes = patternFor(3, kOffered);
  // The handler uses these by reference. They are declared before the target, so they are
  // destroyed after it.
  std::atomic<bool> reading{false};
  std::atomic<std::size_t> received{0};
  std::atomic<bool> intact{true};
  FakeServer target([&](int fd, FakeServer&) {
    while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    char buffer[65536];
    for (;;) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0) return;
      // The bytes received so far are also the position of this chunk in the stream, so comparing
      // there catches loss, repetition and reordering, which a total would miss.
      const auto at = received.load();
      if (bytes.compare(at, static_cast<std::size_t>(n), buffer, static_cast<std::size_t>(n)) != 0)
        intact = false;
      // Advanced after the comparison, so once the test sees the full count, `intact` already
      // covers the last chunk.
      received += static_cast<std::size_t>(n);
    }
  });
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  const std::size_t sent = sendUntilStalled(client.get(), bytes);
  EXPECT_LT(sent, kHeldOnTheWay);
  EXPECT_LT(forwarder.stats()->read().bytesUp, static_cast<std::int64_t>(kHeldOnTheWay));
  // Releases the handler, which until now has accepted the connection but read nothing from it.
  reading = true;
  // Once the target reads, everything taken arrives, in order.
  EXPECT_TRUE(eventually([&] { return received.load() == sent; }))
      << received.load() << " of " << sent;
  EXPECT_TRUE(intact);
  // Read once, without polling: the bytes have to be counted by the time the target has received
  // the last of them.
  EXPECT_EQ(forwarder.stats()->read().bytesUp, static_cast<std::int64_t>(sent));
}

TEST_F(LocalForwardTest, AClientThatReadsNothingStopsTheTargetInsteadOfFillingMemory) {
  const std::string bytes = patternFor(5, kOffered);
  std::atomic<std::size_t> sent{0};
  // `sent` is assigned only when sendUntilStalled() returns. A value above zero therefore means
  // that the target has already stalled, not that it is still sending.
  FakeServer target([&](int fd, FakeServer&) { sent = sendUntilStalled(fd, bytes); });
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  ASSERT_TRUE(eventually([&] { return sent.load() > 0; }));
  // The client has not read yet, so all of this sits in sockets and buffers between the two ends.
  EXPECT_LT(sent.load(), kHeldOnTheWay);
  EXPECT_LT(forwarder.stats()->read().bytesDown, static_cast<std::int64_t>(kHeldOnTheWay));
  // Reading now brings every byte the target got rid of, unchanged.
  const auto got = readUpTo(client.get(), sent.load());
  EXPECT_EQ(got.size(), sent.load());
  EXPECT_TRUE(got == bytes.substr(0, sent.load()));
}

// The server's side ends while bytes for a client that reads late are still on their way
// (in the loop or in its socket): the client gets every one of them, then the close.
TEST_F(LocalForwardTest, AClientThatReadsLateGetsEverythingATargetSentAndThenItsClose) {
  constexpr std::size_t kSize = 3 * 1024 * 1024;
  const std::string bytes = patternFor(9, kSize);
  std::atomic<bool> sentAll{false};
  FakeServer target([&](int fd, FakeServer&) {
    sendAll(fd, bytes);
    sentAll = true;
    ::shutdown(fd, SHUT_RDWR);
  });
  LocalForwarder forwarder(session_, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(forwarder.start().ok());
  // Opened by hand because the receive buffer has to be reduced before connecting, so that it
  // limits the window from the start. With so little room at the client, most of the 3 MiB must
  // wait on the forwarder's side.
  base::UniqueFd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int small = 8 * 1024;
  ::setsockopt(client.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(*forwarder.boundPort()));
  ASSERT_EQ(::connect(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Everything the target sent has passed the loop; the server's end follows it, and is
  // given time to arrive before the client reads.
  ASSERT_TRUE(eventually([&] {
    // The counter reaches the full size while the client has read nothing, so it measures what the
    // forwarder took from the channel, not what the client consumed.
    return sentAll.load() &&
           forwarder.stats()->read().bytesDown == static_cast<std::int64_t>(kSize);
  })) << forwarder.stats()->read().bytesDown;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Asks for one byte more than was sent, 3,145,729 instead of 3,145,728. The read can then end
  // only at the close or with a surplus byte, which the size check would show.
  const auto got = readUpTo(client.get(), kSize + 1);
  EXPECT_EQ(got.size(), kSize);
  EXPECT_TRUE(got == bytes);
  EXPECT_TRUE(closesWithoutData(client.get()));
}

TEST_F(LocalForwardTest, AfterALostConnectionTheSamePortsListenAgainOnTheNextSession) {
  FakeServer target(echo);
  // Stands between this test's own session and sshd, so cutting it drops that connection and
  // leaves the fixture's session, which connects directly, untouched.
  FakeServer relay([](int fd, FakeServer& self) { relayTo(keySpec().port, fd, self); });
  auto spec = keySpec();
  spec.port = relay.port();
  auto cut = SSHSession::create(spec, trustingVerifier());
  ASSERT_TRUE(cut->connect().ok());
  LocalForwarder first(cut, "127.0.0.1", 0, "127.0.0.1", target.port());
  ASSERT_TRUE(first.start().ok());
  const int port = *first.boundPort();
  base::UniqueFd client(connectLoopback(port));
  EXPECT_EQ(roundTrip(client.get(), "before the cut"), "before the cut");

  relay.cut();
  const auto states = drainStates(*cut->states());
  ASSERT_FALSE(states.empty());
  // The last state has to give the lost connection as its reason, which tells it apart from an
  // ordinary disconnect.
  EXPECT_EQ(states.back(), SessionState::closed(kReasonConnectionLost));
  // The connection it carried ends with it.
  EXPECT_TRUE(closesWithoutData(client.get()));
  // Frees the port; the next forwarder asks for this same number and could not bind while the
  // first still listened.
  first.stop();

  // Uses the earlier number and not 0. The connection that just ended may linger in TIME_WAIT on
  // this port, so the start also depends on the listener being allowed to reuse the address.
  LocalForwarder again(session_, "127.0.0.1", port, "127.0.0.1", target.port());
  auto started = again.start();
  ASSERT_TRUE(started.ok()) << started.error();
  base::UniqueFd next(connectLoopback(port));
  EXPECT_EQ(roundTrip(next.get(), "after the cut"), "after the cut");
}

}  // namespace
}  // namespace corvanthel::ssh_engine
