/*
 * Runs blocking sockets, the step-driven connector and address lookup against real loopback
 * sockets. Listener gives tests a peer that connects at once, and FullListener one that leaves a
 * connect pending, which the connector and cancellation tests need. Failures are told apart by
 * their kind: timed out, failed or canceled. Elapsed time is checked where a call must wait for
 * its deadline, return without waiting or end early.
 */
#include "base/TcpSocket.h"

#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include <netinet/tcp.h>
#include <poll.h>

namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, which asks the system to choose a free one at bind; getsockname then reads
    // back the choice.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    // Going in, the size is the room in address; getsockname overwrites it with the length it
    // filled.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  // Closing frees the port, which the refusal tests use to get a port where nothing listens.
  ~Listener() { ::close(fd); }
};

TEST(TcpSocket, ConnectsReadsWritesAndSeesTheEndOfTheStream) {
  Listener listener;
  auto client = corvanthel::base::TcpSocket::connect("127.0.0.1", listener.port, corvanthel::base::Deadline::after(5s));
  ASSERT_TRUE(client) << client.error().message();
  // The client is already connected, so its connection waits in the queue and accept returns at
  // once.
  corvanthel::base::TcpSocket server(::accept(listener.fd, nullptr, nullptr));
  ASSERT_TRUE(server.writeAll("hello", 5, corvanthel::base::Deadline::after(5s)));
  char buffer[16];
  // The read comes back with the 5 bytes that are there and does not wait to fill all 16.
  auto got = client->readSome(buffer, sizeof buffer, corvanthel::base::Deadline::after(5s));
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buffer, *got), "hello");
  server.close();
  got = client->readSome(buffer, sizeof buffer, corvanthel::base::Deadline::after(5s));
  ASSERT_TRUE(got);
  // The end of the stream is a successful read of 0 bytes, distinct from a timeout, which is an
  // error.
  EXPECT_EQ(*got, 0u);
}

TEST(TcpSocket, AReadWithoutDataEndsAtItsDeadline) {
  // Nothing accepts the connection. It still completes in the listen queue, so the client has a
  // peer that stays silent.
  Listener listener;
  auto client = corvanthel::base::TcpSocket::connect("127.0.0.1", listener.port, corvanthel::base::Deadline::after(5s));
  ASSERT_TRUE(client);
  char buffer[4];
  const auto started = std::chrono::steady_clock::now();
  auto got = client->readSome(buffer, sizeof buffer, corvanthel::base::Deadline::after(200ms));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, corvanthel::base::SocketError::Kind::timedOut);
  // The bound leaves 10 ms for timer rounding below the 200 ms deadline; a read that returns
  // clearly early fails.
  EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);
}

TEST(TcpSocket, RefusedAndOutOfRangePortsFail) {
  int port;
  {
    // The listener is gone at the end of this block, so a connect to its port is refused, provided
    // nothing else takes the port in between.
    Listener closed;
    port = closed.port;
  }
  auto refused = corvanthel::base::TcpSocket::connect("127.0.0.1", port, corvanthel::base::Deadline::after(5s));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, corvanthel::base::SocketError::Kind::failed);
  // Cut to 16 bits, -1 would become 65535, a valid port, and 65536 would become 0, so the range
  // has to be checked on the wide value.
  for (long long bad : {0LL, -1LL, 65536LL}) {
    auto outOfRange = corvanthel::base::TcpSocket::connect("127.0.0.1", bad, corvanthel::base::Deadline::after(5s));
    ASSERT_FALSE(outOfRange);
    EXPECT_NE(outOfRange.error().detail.find("out of range"), std::string::npos);
  }
}

// A numeric address comes back as the one address it names, in its own family; a name
// still goes to the resolver.
TEST(ResolveAddresses, TakesNumericAddressesAsTheyAreAndLooksNamesUp) {
  struct Case {
    const char* host;
    int family;
  };
  for (const Case c : {Case{"127.0.0.1", AF_INET}, Case{"::1", AF_INET6}}) {
    auto found = corvanthel::base::resolveAddresses(c.host, 2121);
    ASSERT_TRUE(found) << c.host << ": " << found.error().message();
    const addrinfo* first = found->get();
    ASSERT_NE(first, nullptr);
    // Without a socket type in its hints, getaddrinfo lists one address several times, once per
    // type; a single entry is expected here.
    EXPECT_EQ(first->ai_next, nullptr) << c.host;
    EXPECT_EQ(first->ai_family, c.family) << c.host;
    EXPECT_EQ(first->ai_socktype, SOCK_STREAM) << c.host;
    // The port sits in a different structure for each family, so the family checked above decides
    // the cast.
    const auto port = c.family == AF_INET
                          ? reinterpret_cast<const sockaddr_in*>(first->ai_addr)->sin_port
                          : reinterpret_cast<const sockaddr_in6*>(first->ai_addr)->sin6_port;
    EXPECT_EQ(ntohs(port), 2121) << c.host;
  }
  auto named = corvanthel::base::resolveAddresses("localhost", 2121);
  ASSERT_TRUE(named) << named.error().message();
  // The name may resolve to either family and to several entries, so only a non-empty list is
  // expected.
  EXPECT_NE(named->get(), nullptr);
}

TEST(TcpSocket, WritingToAClosedPeerFailsWithoutKillingTheProcess) {
  Listener listener;
  auto client = corvanthel::base::TcpSocket::connect("127.0.0.1", listener.port, corvanthel::base::Deadline::after(5s));
  ASSERT_TRUE(client);
  ::close(::accept(listener.fd, nullptr, nullptr));
  std::string block(1 << 16, 'x');
  bool failed = false;
  // The first write can succeed, because it only has to reach the send buffer before the peer's
  // reset arrives. Up to 100 blocks of 64 KiB give the reset time to show. By default, writing to
  // a broken connection raises SIGPIPE, which ends the process, so reaching the check below is
  // part of the test.
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !client->writeAll(block.data(), block.size(), corvanthel::base::Deadline::after(5s));
  }
  EXPECT_TRUE(failed);
}

// A listener that takes no connection: once its queue is full, the system drops further
// connection requests, so a connect to it neither succeeds nor fails until it accepts.
struct FullListener {
  int fd = -1;
  int port = 0;
  std::vector<int> queued;
  FullListener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 0);
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    // Fill the queue: connections that complete at once take its places.
    for (int i = 0; i < 8; ++i) {
      // Linux still queues a connection with a backlog of 0, so the limit is found by trying: the
      // first connect that does not succeed within 200 ms ends the loop.
      auto c = corvanthel::base::TcpSocket::connect("127.0.0.1", port, corvanthel::base::Deadline::after(200ms));
      if (!c) break;
      // release gives up the descriptor, so it stays open after c is gone; the destructor closes
      // it.
      queued.push_back(c->release());
    }
  }
  ~FullListener() {
    for (int q : queued) ::close(q);
    ::close(fd);
  }
};

TEST(TcpConnector, StartsWithoutWaitingAndFinishesOnceThePeerAccepts) {
  FullListener listener;
  const auto started = std::chrono::steady_clock::now();
  auto connector = corvanthel::base::TcpConnector::start("127.0.0.1", listener.port, corvanthel::base::ConnectOptions{});
  ASSERT_TRUE(connector) << connector.error().message();
  // A step's result has two layers: the outer one reports failure, the inner one stays empty while
  // the connection is pending.
  auto first = connector->step();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 100ms);
  // Room in the queue again: the connection completes on a later step.
  std::vector<int> accepted;
  std::optional<corvanthel::base::TcpSocket> socket;
  // The system sends a dropped connection request again only after a pause, about a second at
  // first on Linux, so the limit must be well above that.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!socket && std::chrono::steady_clock::now() < deadline) {
    const int a = ::accept4(listener.fd, nullptr, nullptr, SOCK_NONBLOCK);
    if (a >= 0) accepted.push_back(a);
    // A pending connect makes its descriptor writable once it has ended, in success or failure;
    // step then tells which.
    pollfd entry{connector->fd(), POLLOUT, 0};
    ::poll(&entry, 1, 50);
    auto stepped = connector->step();
    ASSERT_TRUE(stepped) << stepped.error().message();
    // The first star opens the result, the second the optional inside it.
    if (*stepped) socket = std::move(**stepped);
  }
  for (int a : accepted) ::close(a);
  ASSERT_TRUE(socket.has_value());
  EXPECT_TRUE(socket->isOpen());
}

TEST(TcpConnector, ARefusedConnectionFailsOnAStep) {
  int port;
  {
    Listener closed;
    port = closed.port;
  }
  auto connector = corvanthel::base::TcpConnector::start("127.0.0.1", port, corvanthel::base::ConnectOptions{});
  std::optional<corvanthel::base::SocketError> failure;
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (connector && !failure && std::chrono::steady_clock::now() < deadline) {
    pollfd entry{connector->fd(), POLLOUT, 0};
    ::poll(&entry, 1, 50);
    auto stepped = connector->step();
    // A step may report "still pending" or an error here, but must not deliver a socket.
    ASSERT_FALSE(stepped && *stepped);
    if (!stepped) failure = stepped.error();
  }
  // Loopback can refuse during start itself; then the loop did not run and the error comes from
  // the connector.
  if (!connector) failure = connector.error();
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, corvanthel::base::SocketError::Kind::failed);
  EXPECT_EQ(failure->detail, "Connection refused");
}

TEST(TcpSocket, ABlockingConnectEndsWhenCanceledAndAppliesItsOptions) {
  FullListener listener;
  int cancel[2];
  ASSERT_EQ(::pipe(cancel), 0);
  // The byte arrives while connect is blocked on the full queue. With a 30 s deadline, an end
  // within 10 s can only come from the cancellation.
  std::thread canceler([&] {
    std::this_thread::sleep_for(200ms);
    [[maybe_unused]] auto n = ::write(cancel[1], "x", 1);
  });
  corvanthel::base::ConnectOptions options;
  options.cancelFd = cancel[0];
  const auto started = std::chrono::steady_clock::now();
  auto canceled = corvanthel::base::TcpSocket::connect("127.0.0.1", listener.port, corvanthel::base::Deadline::after(30s), options);
  // Join before the first ASSERT: a failed one returns from the test, and destroying a thread that
  // is still joinable calls std::terminate.
  canceler.join();
  ASSERT_FALSE(canceled);
  EXPECT_EQ(canceled.error().kind, corvanthel::base::SocketError::Kind::canceled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  ::close(cancel[0]);
  ::close(cancel[1]);

  Listener open;
  // The reset also drops cancelFd, whose descriptor has just been closed.
  options = {};
  options.reuseAddress = true;
  // The three values are read back below as idle time, interval and probe count.
  options.keepAlive = corvanthel::base::ConnectOptions::KeepAlive{60, 15, 4};
  auto socket = corvanthel::base::TcpSocket::connect("127.0.0.1", open.port, corvanthel::base::Deadline::after(5s), options);
  ASSERT_TRUE(socket) << socket.error().message();
  auto option = [&](int level, int name) {
    // Starting from -1 makes a failed getsockopt miss all the expected values.
    int value = -1;
    socklen_t size = sizeof value;
    ::getsockopt(socket->fd(), level, name, &value, &size);
    return value;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 60);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 15);
  EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 4);
  EXPECT_EQ(option(SOL_SOCKET, SO_REUSEADDR), 1);
  // No option asked for this one: connect is expected to turn it on by itself.
  EXPECT_EQ(option(IPPROTO_TCP, TCP_NODELAY), 1);
  // After release the test owns the descriptor and has to close it.
  const int released = socket->release();
  EXPECT_GE(released, 0);
  EXPECT_FALSE(socket->isOpen());
  ::close(released);
}

}  // namespace
