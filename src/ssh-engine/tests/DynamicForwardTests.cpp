/*
 * Drives a SOCKS5 listener over a real SSH session, with hand-written request bytes and with curl,
 * and checks the replies, the relayed data and the counters. The fixture gives every test its own
 * connected session; clients and targets all sit on loopback. Most tests start the forwarder on
 * port 0 and read the chosen port from boundPort(), which is empty before start() succeeds and
 * again after stop(), so it may be dereferenced only in between. Counters that can lag behind what
 * a client sees are polled with eventually().
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "ssh-engine/DynamicForwarder.h"
#include "ssh-engine/tests/ForwardTestSupport.h"

namespace corvanthel::ssh_engine {
namespace {

using namespace corvanthel::ssh_engine::testing;
using namespace std::string_literals;

// Taking ints lets a braced list hold values above 127, such as 0xFF, without a narrowing error.
// Zero bytes are kept, which a string built from a plain literal would lose.
std::string bytesOf(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// High byte first, as SOCKS sends ports: 8080 is 0x1F90 and gives 0x1F, 0x90.
std::string portBytes(int port) { return bytesOf({port >> 8, port & 0xFF}); }

// Version 5, one method offered, method 0 (no authentication).
const std::string kGreeting = bytesOf({5, 1, 0});
const std::string kMethodChosen = bytesOf({5, 0});

// Version 5, command 1 (CONNECT), a reserved zero, address type 1 (IPv4), then the address and
// port: ten bytes.
std::string connectIPv4(int port) { return bytesOf({5, 1, 0, 1, 127, 0, 0, 1}) + portBytes(port); }

// Ten bytes with the bound address and port left zero. After the two bytes of kMethodChosen this
// makes the 12 that the tests read.
std::string replyWith(int code) { return bytesOf({5, code, 0, 1, 0, 0, 0, 0, 0, 0}); }

// Must match byte for byte the header serveHttp sends, because its length goes into the expected
// bytesDown.
std::string httpHeaderFor(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n";
}

class DynamicForwardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = SSHSession::create(keySpec(), trustingVerifier());
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(session_->connect().ok());
  }
  void TearDown() override {
    if (session_) session_->disconnect();
  }
  std::shared_ptr<SSHSession> session_;
};

TEST_F(DynamicForwardTest, CurlReachesEachKindOfDestinationAndOnlyTheDataIsCounted) {
  // The pattern repeats every 251 bytes, so a lost or swapped block of a power-of-two size shifts
  // it and shows up in the comparison.
  const std::string body = patternFor(11, 3 * 1024 * 1024);
  FakeServer web4([&](int fd, FakeServer&) { serveHttp(fd, body); });
  Http6Server web6(body);
  DynamicForwarder forwarder(session_, "127.0.0.1", 0);
  EXPECT_FALSE(forwarder.boundPort());
  ASSERT_TRUE(forwarder.start().ok());
  const std::string proxy = "127.0.0.1:" + std::to_string(*forwarder.boundPort());
  struct Case {
    const char* name;
    std::string arguments;
  };
  // With --socks5 curl resolves names itself; --socks5-hostname passes the name on, which
  // exercises the domain address type. The -g keeps curl from reading the brackets of [::1] as a
  // pattern.
  const std::vector<Case> cases = {
      {"IPv4 address",
       "--socks5 " + proxy + " http://127.0.0.1:" + std::to_string(web4.port()) + "/"},
      {"domain name resolved by the server",
       "--socks5-hostname " + proxy + " http://localhost:" + std::to_string(web4.port()) + "/"},
      {"IPv6 literal",
       "--socks5 " + proxy + " -g http://[::1]:" + std::to_string(web6.port()) + "/"},
  };
  // Runs across the cases, since they share one forwarder whose counters add up.
  std::int64_t down = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string file = ::testing::TempDir() + "dynamic-forward-fetch";
    ASSERT_TRUE(runCurl(cases[i].arguments, file));
    const auto fetched = readFile(file);
    // The next case writes to the same path, so a leftover file could hide a fetch that wrote
    // nothing.
    std::remove(file.c_str());
    // Compared inside EXPECT_TRUE so that a mismatch prints a size and not three megabytes of
    // body.
    EXPECT_TRUE(fetched == body) << fetched.size() << " bytes";
    down += static_cast<std::int64_t>(httpHeaderFor(body).size() + body.size());
    const auto connections = static_cast<std::int64_t>(i + 1);
    // The header is 63 bytes and the body 3145728, so the total is 3145791 after the first case
    // and 9437373 after the third. Any SOCKS reply bytes in the count would break the equality.
    EXPECT_TRUE(eventually([&] {
      const auto c = forwarder.stats()->read();
      return c.connections == connections && c.bytesDown == down;
    })) << forwarder.stats()->read().bytesDown
        << " vs " << down;
  }
}

TEST_F(DynamicForwardTest, BytesSentWithTheRequestFollowTheSuccessReplyAndAreCounted) {
  FakeServer target(echo);
  DynamicForwarder forwarder(session_, "127.0.0.1", 0);
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  // Everything goes out before any reply is read, so "early" can reach the forwarder together with
  // the request and has to be kept until the channel is open.
  sendAll(client.get(), kGreeting + connectIPv4(target.port()) + "early");
  EXPECT_EQ(readUpTo(client.get(), 12), kMethodChosen + replyWith(0x00));
  EXPECT_EQ(readUpTo(client.get(), 5), "early");
  EXPECT_EQ(roundTrip(client.get(), "later"), "later");
  // "early" and "later" make 10 bytes each way. The 13 handshake bytes sent and the 12 received
  // are left out.
  EXPECT_TRUE(eventually([&] { return forwarder.stats()->read() == TunnelCounters{1, 10, 10}; }));
  // The server closing the destination closes the client.
  target.cut();
  EXPECT_TRUE(closesWithoutData(client.get()));
}

TEST_F(DynamicForwardTest, ADestinationTheServerCannotReachGetsTheFailureReplyAndIsClosed) {
  // Held for the whole test so that no other process can take the port and start listening on it.
  DeadPort dead;
  DynamicForwarder forwarder(session_, "127.0.0.1", 0);
  ASSERT_TRUE(forwarder.start().ok());
  base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
  sendAll(client.get(), kGreeting + connectIPv4(dead.port));
  EXPECT_EQ(readUpTo(client.get(), 12), kMethodChosen + replyWith(0x01));
  EXPECT_TRUE(closesWithoutData(client.get()));
  // Read once, without polling: the failed request must already count as a connection when the
  // client sees the close.
  EXPECT_EQ(forwarder.stats()->read(), (TunnelCounters{1, 0, 0}));
}

TEST_F(DynamicForwardTest, ClientsThatMisbehaveGetTheirReplyOrAreClosedAndTheOthersGoOn) {
  FakeServer target(echo);
  // The short limit makes the stalled clients end well inside the ten seconds closesWithoutData
  // waits.
  DynamicForwarder forwarder(session_, "127.0.0.1", 0, std::chrono::milliseconds(300));
  ASSERT_TRUE(forwarder.start().ok());
  const int port = *forwarder.boundPort();
  struct Case {
    const char* name;
    std::string sent;
    std::string answer;  // what comes back before the close
  };
  // Method 2 alone is turned down with 0xFF, command 2 with code 7 and address type 2 with code 8.
  // Garbage gets no reply beyond the method choice. The truncated request announces a 20-byte name
  // and sends two bytes of it.
  const std::vector<Case> cases = {
      {"no acceptable method", bytesOf({5, 1, 2}), bytesOf({5, 0xFF})},
      {"garbage where the request goes", kGreeting + "GET / HTTP/1.1\r\n\r\n", kMethodChosen},
      {"BIND instead of CONNECT", kGreeting + bytesOf({5, 2, 0, 1, 127, 0, 0, 1, 0, 80}),
       kMethodChosen + replyWith(0x07)},
      {"unknown address type", kGreeting + bytesOf({5, 1, 0, 2}), kMethodChosen + replyWith(0x08)},
      {"stalls after the greeting", kGreeting, kMethodChosen},
      {"stalls in a truncated request", kGreeting + bytesOf({5, 1, 0, 3, 20, 'a', 'b'}),
       kMethodChosen},
      {"sends nothing at all", "", ""},
  };
  // All at once, with a well-behaved client among them.
  std::vector<base::UniqueFd> clients;
  // The vector keeps every descriptor open; a client that closed here would end its own handshake
  // and the forwarder's limit would go untested.
  for (const auto& c : cases) {
    clients.emplace_back(connectLoopback(port));
    sendAll(clients.back().get(), c.sent);
  }
  base::UniqueFd good(connectLoopback(port));
  sendAll(good.get(), kGreeting + connectIPv4(target.port()));
  EXPECT_EQ(readUpTo(good.get(), 12), kMethodChosen + replyWith(0x00));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // For an empty answer readUpTo returns at once, so the silent client is judged by the close
    // alone.
    EXPECT_EQ(readUpTo(clients[i].get(), cases[i].answer.size()), cases[i].answer);
    EXPECT_TRUE(closesWithoutData(clients[i].get()));
  }
  EXPECT_EQ(roundTrip(good.get(), "still served"), "still served");
  // Seven misbehaving clients and the good one make 8: a connection counts even if its handshake
  // never completes.
  EXPECT_EQ(forwarder.stats()->read().connections, static_cast<std::int64_t>(cases.size() + 1));
}

TEST_F(DynamicForwardTest, AClientThatLeavesWhileItsChannelOpensHasTheChannelClosed) {
  // Declared before the server so that it outlives the handler that writes to it.
  std::atomic<bool> ended{false};
  FakeServer target([&](int fd, FakeServer&) {
    char c;
    while (::read(fd, &c, 1) > 0) {
    }
    ended = true;
  });
  DynamicForwarder forwarder(session_, "127.0.0.1", 0);
  ASSERT_TRUE(forwarder.start().ok());
  {
    // Leaving this block closes the client without its having read any reply.
    base::UniqueFd client(connectLoopback(*forwarder.boundPort()));
    sendAll(client.get(), kGreeting + connectIPv4(target.port()));
  }
  // The flag is set only after the target has accepted a connection and seen it end. A channel
  // left open would keep the handler blocked in read until this wait runs out.
  EXPECT_TRUE(eventually([&] { return ended.load(); }));
}

TEST_F(DynamicForwardTest, APortInUseFailsThatForwardAloneSayingWhichPort) {
  FakeServer busy(echo);
  DynamicForwarder clash(session_, "127.0.0.1", busy.port());
  auto r = clash.start();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Port " + std::to_string(busy.port()) + " is in use");
  EXPECT_FALSE(clash.boundPort());
  EXPECT_EQ(clash.stats()->read(), TunnelCounters{});

  DynamicForwarder other(session_, "127.0.0.1", 0);
  ASSERT_TRUE(other.start().ok());
  base::UniqueFd client(connectLoopback(*other.boundPort()));
  // The destination is the very port that clashed, which shows that the session still opens
  // channels and that the busy server was not disturbed.
  sendAll(client.get(), kGreeting + connectIPv4(busy.port()));
  EXPECT_EQ(readUpTo(client.get(), 12), kMethodChosen + replyWith(0x00));
}

TEST_F(DynamicForwardTest, StopRefusesNewClientsWhileProxiedConnectionsGoOn) {
  FakeServer target(echo);
  DynamicForwarder forwarder(session_, "127.0.0.1", 0);
  ASSERT_TRUE(forwarder.start().ok());
  const int port = *forwarder.boundPort();
  base::UniqueFd client(connectLoopback(port));
  sendAll(client.get(), kGreeting + connectIPv4(target.port()));
  // Waiting for the reply puts the connection past its handshake before stop() is called.
  ASSERT_EQ(readUpTo(client.get(), 12), kMethodChosen + replyWith(0x00));
  forwarder.stop();
  EXPECT_FALSE(forwarder.boundPort());
  base::UniqueFd refused(connectLoopback(port));
  EXPECT_TRUE(closesWithoutData(refused.get()));
  EXPECT_EQ(roundTrip(client.get(), "after stop"), "after stop");
}

TEST_F(DynamicForwardTest, PortsOutsideTheirRangeAreRefusedBeforeAnySocketIsMade) {
  // The nearest values on either side of 0 to 65535.
  for (int port : {-1, 65536}) {
    // Counted before construction, so a socket made by the constructor would show up as well as
    // one made by start(). The descriptor openDescriptors itself uses is in both counts and
    // cancels out.
    const int before = openDescriptors();
    DynamicForwarder forwarder(session_, "127.0.0.1", port);
    auto r = forwarder.start();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "port " + std::to_string(port) + " is out of range");
    EXPECT_EQ(openDescriptors(), before);
  }
}

}  // namespace
}  // namespace corvanthel::ssh_engine
