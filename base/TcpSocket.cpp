/*
 * Gives TCP calls that look blocking but keep to a deadline. The descriptor is non-blocking: reads
 * and writes try the system call first and wait in poll only when it would block. Deadlines are
 * points in time, so retries and further addresses share what is left. A TcpSocket owns its
 * descriptor, with -1 for none, and closes it when destroyed. SigpipeGuard stands apart and holds
 * back SIGPIPE on its thread for a scope.
 */
#include "base/TcpSocket.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace base {
namespace {

SocketError systemError(int error) { return SocketError{SocketError::Kind::failed, std::strerror(error)}; }
SocketError timedOut() { return SocketError{SocketError::Kind::timedOut, "timed out"}; }

struct AddrInfoFree {
  void operator()(addrinfo* list) const { freeaddrinfo(list); }
};

Result<TcpSocket, SocketError> connectOne(const addrinfo& address, Deadline deadline) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                          address.ai_protocol);
  if (fd < 0) return fail(systemError(errno));
  // Takes ownership at once, so each error return below closes the descriptor.
  TcpSocket socket(fd);
  if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) return socket;
  if (errno != EINPROGRESS) return fail(systemError(errno));
  if (auto ready = socket.wait(POLLOUT, deadline); !ready) return fail(ready.error());
  // poll also reports a failed connect as ready, so the outcome has to be read from SO_ERROR.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return fail(systemError(errno));
  if (error != 0) return fail(systemError(error));
  return socket;
}

}  // namespace

int Deadline::pollTimeoutMs() const {
  // -1 makes poll wait without limit.
  if (!at_) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*at_ - Clock::now()).count();
  if (left <= 0) return 0;
  // The cast above drops fractions, so 1 ms is added: with 2.7 ms left it gives 2 and poll waits
  // 3, not waking just before the deadline. The cap keeps the value within an int.
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left) + 1;
}

// Notes whether SIGPIPE was already pending or blocked, so the destructor undoes only what this
// scope caused. The signal mask belongs to the thread, so the guard must be destroyed on the
// thread that made it.
SigpipeGuard::SigpipeGuard() {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  wasBlocked_ = sigismember(&old, SIGPIPE) == 1;
}

SigpipeGuard::~SigpipeGuard() {
  // A signal that was pending beforehand is not this scope's and stays for its owner.
  if (!wasPending_) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, SIGPIPE);
      const timespec zero{0, 0};
      // Takes the pending signal without waiting. This must come before the unblocking below,
      // which would otherwise deliver it and, by default, end the process.
      while (sigtimedwait(&only, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
  }
  if (!wasBlocked_) {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &block, nullptr);
  }
}

Result<TcpSocket, SocketError> TcpSocket::connect(const std::string& host, long long port,
                                                  Deadline deadline, bool noDelay) {
  if (port < 1 || port > 65535) {
    return fail(SocketError{SocketError::Kind::failed, "port " + std::to_string(port) + " is out of range"});
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // Asks only for address families that this machine has an address for.
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (status != 0) {
    // With EAI_SYSTEM the real reason is in errno, not in the resolver's status.
    return fail(SocketError{SocketError::Kind::failed,
                            status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status)});
  }
  std::unique_ptr<addrinfo, AddrInfoFree> list(found);
  SocketError last{SocketError::Kind::failed, "no address found"};
  for (const addrinfo* address = list.get(); address; address = address->ai_next) {
    auto socket = connectOne(*address, deadline);
    if (socket) {
      if (noDelay) {
        const int on = 1;
        ::setsockopt(socket->fd(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      }
      return socket;
    }
    last = socket.error();
    // The deadline is shared, so the remaining addresses would have no time either. Any other
    // failure moves on to the next one.
    if (last.kind == SocketError::Kind::timedOut) break;
  }
  return fail(last);
}

TcpSocket::TcpSocket(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd_, F_GETFL);
  // A blocking descriptor would wait inside recv or send, where the deadline has no effect.
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
}

TcpSocket::~TcpSocket() { close(); }

// The source is left with -1, so its destructor does not close the descriptor that moved.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  // Without this test, assigning a socket to itself would close its descriptor.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

Status<SocketError> TcpSocket::wait(short events, Deadline deadline) {
  // poll ignores negative descriptors, so a closed socket would wait for the deadline instead of
  // failing at once.
  if (fd_ < 0) return fail(systemError(EBADF));
  pollfd entry{fd_, events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, deadline.pollTimeoutMs());
    // Errors and hang-ups count as ready too; the caller's next system call reports them.
    if (ready > 0) return Done{};
    if (ready == 0) return fail(timedOut());
    // After a signal the timeout is worked out again, so interruptions do not extend the wait.
    if (errno != EINTR) return fail(systemError(errno));
  }
}

Result<size_t, SocketError> TcpSocket::readSome(void* buffer, size_t length, Deadline deadline) {
  for (;;) {
    const ssize_t got = ::recv(fd_, buffer, length, 0);
    // 0 for a non-empty buffer means that the peer has ended its stream. Data already queued is
    // returned even when the deadline has passed.
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(systemError(errno));
    if (auto ready = wait(POLLIN, deadline); !ready) return fail(ready.error());
  }
}

// On failure part of the data may already be sent, and the caller is not told how much, so sending
// it all again could repeat bytes.
Status<SocketError> TcpSocket::writeAll(const void* data, size_t length, Deadline deadline) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t sent = ::send(fd_, bytes, length, MSG_NOSIGNAL);
    if (sent >= 0) {
      // If 4 of 10 bytes are taken, the next round sends the last 6 from offset 4.
      bytes += sent;
      length -= static_cast<size_t>(sent);
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(systemError(errno));
    if (auto ready = wait(POLLOUT, deadline); !ready) return fail(ready.error());
  }
  return Done{};
}

// The peer sees the end of the stream, while this side can still read.
void TcpSocket::shutdownWrite() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

// The caller now has to close the descriptor, which stays non-blocking; the result is -1 if there
// was none.
int TcpSocket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void TcpSocket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second close(), or the destructor after it, do nothing, so a number reused in the
    // meantime is not closed.
    fd_ = -1;
  }
}

}  // namespace base
