/*
 * Checks over local socket pairs that plain recv, poll and close calls change their behaviour
 * while a SocketReadAhead exists on the thread. The tests compare the two places where bytes can
 * be: kernelQueued() shows what the kernel still has, and held() what was read ahead. They cover
 * the order of the bytes, other descriptors in the same poll, a reused descriptor number, and the
 * limits of thread and scope.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "SSHEngine/SocketReadAhead.h"

namespace sshengine::detail {
namespace {

struct Pair {
  int mine = -1;
  int peer = -1;
  Pair() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    mine = fds[0];
    peer = fds[1];
  }
  // A test that closes an end itself must set it to -1; otherwise this would close the number a
  // second time, when it may already belong to another descriptor.
  ~Pair() {
    if (mine >= 0) ::close(mine);
    if (peer >= 0) ::close(peer);
  }
};

std::string pattern(std::size_t size) {
  std::string s(size, '\0');
  // The i / 251 term shifts the sequence as it goes; without it the text would repeat every 26
  // bytes and some misplaced pieces would look right.
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

int kernelQueued(int fd) {
  // Stays at -1 if the query fails, so a failure is not taken for an empty queue.
  int n = -1;
  ::ioctl(fd, FIONREAD, &n);
  return n;
}

// The library's way of reading: 4 KiB at a time.
std::string recvPiece(int fd) {
  std::string piece(4096, '\0');
  const auto n = ::recv(fd, piece.data(), piece.size(), 0);
  // A failed read and the end of the stream both become an empty string.
  piece.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return piece;
}

TEST(SocketReadAhead, ServesSmallReadsFromOneKernelReadAndThenTheEnd) {
  Pair pair;
  // 100 KiB is below kCapacity, so a single kernel read can take it all. After the first piece
  // 102,400 - 4,096 = 98,304 bytes are held.
  const auto sent = pattern(100 * 1024);
  ASSERT_EQ(::write(pair.peer, sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  SocketReadAhead readAhead(pair.mine);

  std::string received = recvPiece(pair.mine);
  EXPECT_EQ(received.size(), 4096u);
  EXPECT_EQ(kernelQueued(pair.mine), 0) << "the first read takes all the kernel holds";
  EXPECT_EQ(readAhead.held(), sent.size() - 4096);
  while (received.size() < sent.size()) {
    pollfd p{pair.mine, POLLIN, 0};
    // The timeout is endless and the kernel's queue is empty, so asking only the kernel would hang
    // here.
    ASSERT_EQ(::poll(&p, 1, -1), 1) << "held bytes make the socket readable without waiting";
    ASSERT_EQ(p.revents, POLLIN);
    received += recvPiece(pair.mine);
  }
  EXPECT_EQ(received, sent);

  ::close(pair.peer);
  pair.peer = -1;
  pollfd p{pair.mine, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 1000), 1);
  EXPECT_EQ(recvPiece(pair.mine), "") << "the peer's close comes after everything it sent";
}

TEST(SocketReadAhead, OtherDescriptorsAreAnsweredWhileBytesAreHeld) {
  Pair pair;
  const auto sent = pattern(8192);
  ASSERT_EQ(::write(pair.peer, sent.data(), sent.size()), 8192);
  SocketReadAhead readAhead(pair.mine);
  char one = 0;
  // Taking one byte pulls in everything and leaves 8,191 bytes held for the polls below.
  ASSERT_EQ(::recv(pair.mine, &one, 1, 0), 1);

  // The counter starts at 1 and is never read, so this descriptor is ready in every round.
  const int wake = ::eventfd(1, EFD_CLOEXEC);
  bool wakeSeen = false;
  // One poll in this many asks the kernel, so a full cycle must report the eventfd at least once.
  // In the other rounds only the socket may be reported, hence a result of 1 or 2.
  for (int i = 0; i < SocketReadAhead::kPollsPerSystemPoll; ++i) {
    pollfd fds[2] = {{wake, POLLIN, 0}, {pair.mine, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    EXPECT_EQ(fds[1].revents, POLLIN);
    EXPECT_EQ(ready, fds[0].revents ? 2 : 1);
    wakeSeen = wakeSeen || fds[0].revents == POLLIN;
  }
  EXPECT_TRUE(wakeSeen);
  ::close(wake);
}

TEST(SocketReadAhead, ClosingTheSocketForgetsWhatIsHeld) {
  auto pair = std::make_unique<Pair>();
  const auto stale = pattern(8192);
  ASSERT_EQ(::write(pair->peer, stale.data(), stale.size()), 8192);
  SocketReadAhead readAhead(pair->mine);
  ASSERT_EQ(recvPiece(pair->mine).size(), 4096u);
  const int number = pair->mine;
  // Closes both ends while 4,096 stale bytes are still held.
  pair.reset();
  EXPECT_EQ(readAhead.held(), 0u);

  Pair next;  // takes the lowest free numbers, the closed socket's among them
  // Either end of the new pair may get the old number, so the test finds out which and writes to
  // the other.
  const int reused = next.mine == number ? next.mine : next.peer;
  const int writer = reused == next.mine ? next.peer : next.mine;
  ASSERT_EQ(reused, number);
  ASSERT_EQ(::write(writer, "fresh", 5), 5);
  // Stale bytes kept under the old number would be returned here in place of "fresh".
  EXPECT_EQ(recvPiece(reused), "fresh");
}

TEST(SocketReadAhead, OnlyItsOwnThreadAndScopeAreServed) {
  Pair pair;
  const auto sent = pattern(8192);
  ASSERT_EQ(::write(pair.peer, sent.data(), sent.size()), 8192);
  {
    SocketReadAhead readAhead(pair.mine);
    ASSERT_EQ(recvPiece(pair.mine).size(), 4096u);
    std::thread([&] {
      char c;
      // MSG_DONTWAIT makes the empty queue an immediate -1; a plain recv would wait forever.
      EXPECT_EQ(::recv(pair.mine, &c, 1, MSG_DONTWAIT), -1)
          << "another thread reads the empty kernel queue";
      pollfd p{pair.mine, POLLIN, 0};
      EXPECT_EQ(::poll(&p, 1, 0), 0);
    }).join();
  }
  char c;
  EXPECT_EQ(::recv(pair.mine, &c, 1, MSG_DONTWAIT), -1)
      << "once the scope has ended the kernel is read";
  ASSERT_EQ(::write(pair.peer, "x", 1), 1);
  EXPECT_EQ(recvPiece(pair.mine), "x");
}

}  // namespace
}  // namespace sshengine::detail
