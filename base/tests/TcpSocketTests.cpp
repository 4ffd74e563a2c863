/*
 * Exercises the TCP socket against a real listener on the loopback interface: a full exchange, a
 * read that runs out of time, connects that must fail, and writes to a peer that has gone. Every
 * test builds its own Listener, so tests share no port or descriptor. One thread plays both sides,
 * which works because the kernel completes a handshake from the listen backlog before accept() is
 * called.
 */
#include "base/TcpSocket.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

// A listening socket on a free loopback port.
struct Listener {
  int fd = -1;
  int port = 0;
  Listener() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd, 4);
    // The port was left at zero, so bind() let the kernel choose one; getsockname() is the only
    // way to learn which.
    socklen_t size = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
  }
  ~Listener() { ::close(fd); }
};

TEST(TcpSocket, ConnectsReadsWritesAndSeesTheEndOfTheStream) {
  Listener listener;
  auto client = base::TcpSocket::connect("127.0.0.1", listener.port, base::Deadline::after(5s));
  ASSERT_TRUE(client) << client.error().message();
  base::TcpSocket server(::accept(listener.fd, nullptr, nullptr));
  ASSERT_TRUE(server.writeAll("hello", 5, base::Deadline::after(5s)));
  char buffer[16];
  auto got = client->readSome(buffer, sizeof buffer, base::Deadline::after(5s));
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(buffer, *got), "hello");
  server.close();
  got = client->readSome(buffer, sizeof buffer, base::Deadline::after(5s));
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 0u);
}

TEST(TcpSocket, AReadWithoutDataEndsAtItsDeadline) {
  Listener listener;
  auto client = base::TcpSocket::connect("127.0.0.1", listener.port, base::Deadline::after(5s));
  ASSERT_TRUE(client);
  char buffer[4];
  const auto started = std::chrono::steady_clock::now();
  auto got = client->readSome(buffer, sizeof buffer, base::Deadline::after(200ms));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, base::SocketError::Kind::timedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);
}

TEST(TcpSocket, RefusedAndOutOfRangePortsFail) {
  int port;
  {
    // The inner scope closes the listener again, leaving a port number on which nobody listens, so
    // the connect is refused at once.
    Listener closed;
    port = closed.port;
  }
  auto refused = base::TcpSocket::connect("127.0.0.1", port, base::Deadline::after(5s));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, base::SocketError::Kind::failed);
  // The values sit just outside 1 to 65535; cut to 16 bits, 65536 would become 0.
  for (long long bad : {0LL, -1LL, 65536LL}) {
    auto outOfRange = base::TcpSocket::connect("127.0.0.1", bad, base::Deadline::after(5s));
    ASSERT_FALSE(outOfRange);
    EXPECT_NE(outOfRange.error().detail.find("out of range"), std::string::npos);
  }
}

TEST(TcpSocket, WritingToAClosedPeerFailsWithoutKillingTheProcess) {
  Listener listener;
  auto client = base::TcpSocket::connect("127.0.0.1", listener.port, base::Deadline::after(5s));
  ASSERT_TRUE(client);
  ::close(::accept(listener.fd, nullptr, nullptr));
  std::string block(1 << 16, 'x');
  bool failed = false;
  // The first 64 KiB write may still succeed, since the kernel buffers it before the peer's reset
  // arrives; repeating it brings the error out. An unhandled SIGPIPE would end the test process
  // here.
  for (int i = 0; i < 100 && !failed; ++i) {
    failed = !client->writeAll(block.data(), block.size(), base::Deadline::after(5s));
  }
  EXPECT_TRUE(failed);
}

}  // namespace
