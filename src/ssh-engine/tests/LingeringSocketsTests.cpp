#include "ssh-engine/LingeringSockets.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

namespace corvanthel::ssh_engine {
namespace {

using namespace std::chrono_literals;

// Both ends of a loopback TCP connection; the peer's receive buffer is small, so what
// `ours` sends waits in its own queue until the peer reads.
struct Connection {
  base::UniqueFd ours;
  base::UniqueFd peer;
};

Connection connectPair() {
  base::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listener.get(), 1);
  socklen_t len = sizeof a;
  ::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&a), &len);
  Connection c;
  c.peer.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int small = 32 * 1024;
  ::setsockopt(c.peer.get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ::connect(c.peer.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  c.ours.reset(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  return c;
}

// Sends as much of `bytes` as the connection takes without waiting; returns how much.
std::size_t sendWhatFits(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  return sent;
}

// Serves the sockets until none is kept or `limit` has passed; returns how long it took.
std::chrono::milliseconds serveUntilEmpty(LingeringSockets& sockets, std::chrono::milliseconds limit) {
  const auto start = std::chrono::steady_clock::now();
  while (!sockets.empty() && std::chrono::steady_clock::now() - start < limit) {
    sockets.serve();
    std::this_thread::sleep_for(5ms);
  }
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(i * 7 % 253);
  return s;
}

TEST(LingeringSocketsTest, APeerThatKeepsSendingWhileItReadsSlowlyGetsEveryByteAndThenTheEnd) {
  auto c = connectPair();
  const std::string bytes = pattern(4 * 1024 * 1024);
  const std::size_t sent = sendWhatFits(c.ours.get(), bytes);
  ASSERT_GT(sent, 64u * 1024);  // far more than the peer's buffer: most of it is still queued here

  std::string received;
  int lastRead = 1;
  int lastError = 0;
  std::thread peer([&] {
    char chunk[16 * 1024];
    for (;;) {
      const auto n = ::read(c.peer.get(), chunk, sizeof chunk);
      if (n <= 0) {
        lastRead = static_cast<int>(n);
        lastError = errno;
        return;
      }
      received.append(chunk, static_cast<std::size_t>(n));
      // A word back for every read: a socket closed at once would answer it with a reset.
      ::send(c.peer.get(), "!", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(1ms);
    }
  });
  LingeringSockets sockets;
  sockets.add(std::move(c.ours));
  serveUntilEmpty(sockets, 20s);
  peer.join();
  EXPECT_EQ(lastRead, 0) << "the peer's last read failed: " << std::strerror(lastError);
  EXPECT_EQ(received.size(), sent);
  EXPECT_TRUE(received == bytes.substr(0, sent));
  EXPECT_TRUE(sockets.empty());
}

// How a kept socket comes to be closed, and not before.
TEST(LingeringSocketsTest, ASocketClosesOnceItsPeerClosesHasEverythingOrTheLimitPasses) {
  struct Case {
    const char* name;
    std::size_t sent;   // bytes ours sends before it is kept
    bool peerCloses;    // the peer closes its end once ours is kept
    bool closesEarly;   // closed well before the limit
  };
  const std::chrono::milliseconds limit = 600ms;
  for (const Case& k : {Case{"the peer closes", 4 * 1024 * 1024, true, true},
                        Case{"the peer has everything but stays", 1024, false, true},
                        Case{"the peer neither reads nor closes", 4 * 1024 * 1024, false, false}}) {
    SCOPED_TRACE(k.name);
    auto c = connectPair();
    sendWhatFits(c.ours.get(), pattern(k.sent));
    LingeringSockets sockets(limit);
    sockets.add(std::move(c.ours));
    if (k.peerCloses) c.peer.reset();
    const auto took = serveUntilEmpty(sockets, 5s);
    EXPECT_TRUE(sockets.empty());
    if (k.closesEarly) {
      EXPECT_LT(took, limit / 2);
    } else {
      EXPECT_GE(took, limit);
    }
  }
}

}  // namespace
}  // namespace corvanthel::ssh_engine
