/*
 * Resolves names, connects without blocking and moves bytes under a deadline. TcpConnector works
 * through the address list one attempt at a time: start() launches the first, and step() hands
 * over the connected socket, asks for more waiting or goes on to the next address. The blocking
 * TcpSocket::connect is a poll loop around it. Reads and writes try the system call first and call
 * wait() only when it would block.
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

namespace corvanthel::base {
namespace {

SocketError systemError(int error) { return SocketError{SocketError::Kind::failed, std::strerror(error)}; }
SocketError timedOut() { return SocketError{SocketError::Kind::timedOut, "timed out"}; }

// Runs on a fresh descriptor before connect(), so the options already hold during the handshake.
// The results of setsockopt are not looked at: an option the system refuses does not end the
// attempt.
void applyBeforeConnect(int fd, const ConnectOptions& options) {
  const int on = 1;
  if (options.reuseAddress) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (options.keepAlive) {
    const auto& k = *options.keepAlive;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &k.idleSeconds, sizeof k.idleSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &k.intervalSeconds, sizeof k.intervalSeconds);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &k.probes, sizeof k.probes);
  }
  if (options.noDelay) setNoDelay(fd);
  if (options.userTimeout) {
    const auto ms = static_cast<unsigned int>(options.userTimeout->count());
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &ms, sizeof ms);
  }
}

}  // namespace

void setNoDelay(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void acknowledgeNow(int fd) {
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

Result<Addresses, SocketError> resolveAddresses(const std::string& host, long long port) {
  if (port < 1 || port > 65535) {
    return fail(SocketError{SocketError::Kind::failed, "port " + std::to_string(port) + " is out of range"});
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  const std::string service = std::to_string(port);
  addrinfo* found = nullptr;
  // A numeric address is taken as it is; only a name asks the resolver (and the list of
  // the machine's configured addresses that AI_ADDRCONFIG reads).
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  int status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  // EAI_NONAME from the first call means that the text is not a numeric address, so it is looked
  // up as a name; other errors go straight to the check below.
  if (status == EAI_NONAME) {
    hints.ai_flags = AI_ADDRCONFIG | AI_NUMERICSERV;
    status = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  }
  if (status != 0) {
    return fail(SocketError{SocketError::Kind::failed,
                            status == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(status)});
  }
  return std::shared_ptr<addrinfo>(found, freeaddrinfo);
}

int Deadline::pollTimeoutMs() const {
  if (!at_) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*at_ - Clock::now()).count();
  if (left <= 0) return 0;
  // One millisecond is added because the cast rounds down: with 2.7 ms left it gives 2, and poll()
  // could wake before the deadline. The cap keeps the value within int.
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left) + 1;
}

// Remembers whether SIGPIPE was already pending or blocked, so that the destructor undoes only
// what this guard changed. The signal mask belongs to the thread: create and destroy the guard on
// the same one.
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
  // A SIGPIPE that was pending before is left alone. One raised since must be taken while the
  // signal is still blocked; unblocking first would deliver it, and its default action ends the
  // process.
  if (!wasPending_) {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    if (sigismember(&pending, SIGPIPE) == 1) {
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, SIGPIPE);
      const timespec zero{0, 0};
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
  ConnectOptions options;
  options.noDelay = noDelay;
  return connect(host, port, deadline, options);
}

Result<TcpSocket, SocketError> TcpSocket::connect(const std::string& host, long long port,
                                                  Deadline deadline, const ConnectOptions& options) {
  auto connector = TcpConnector::start(host, port, options);
  if (!connector) return fail(connector.error());
  for (;;) {
    auto stepped = connector->step();
    if (!stepped) return fail(stepped.error());
    if (*stepped) return std::move(**stepped);
    // fd() is read anew on each pass, since step() may have closed the previous descriptor and
    // opened another for the next address. The second entry is counted only when cancelFd is set.
    pollfd fds[2] = {{connector->fd(), POLLOUT, 0}, {options.cancelFd, POLLIN, 0}};
    const int ready = ::poll(fds, options.cancelFd >= 0 ? 2 : 1, deadline.pollTimeoutMs());
    if (ready < 0 && errno != EINTR) return fail(systemError(errno));
    if (ready == 0) return fail(timedOut());
    if (options.cancelFd >= 0 && (fds[1].revents & POLLIN)) {
      return fail(SocketError{SocketError::Kind::canceled, "Operation canceled"});
    }
  }
}

Result<TcpConnector, SocketError> TcpConnector::start(const std::string& host, long long port,
                                                      const ConnectOptions& options) {
  auto addresses = resolveAddresses(host, port);
  if (!addresses) return fail(addresses.error());
  return start(std::move(*addresses), options);
}

Result<TcpConnector, SocketError> TcpConnector::start(Addresses addresses,
                                                      const ConnectOptions& options) {
  TcpConnector connector;
  connector.addresses_ = std::move(addresses);
  // Points into the list that addresses_ owns. Moving the connector does not move the list's
  // nodes, so next_ stays valid.
  connector.next_ = connector.addresses_.get();
  connector.options_ = options;
  if (!connector.begin()) return fail(connector.last_);
  return connector;
}

bool TcpConnector::begin() {
  for (; next_; next_ = next_->ai_next) {
    attempt_.reset(::socket(next_->ai_family, next_->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, next_->ai_protocol));
    if (!attempt_.valid()) {
      last_ = systemError(errno);
      continue;
    }
    applyBeforeConnect(attempt_.get(), options_);
    if (::connect(attempt_.get(), next_->ai_addr, next_->ai_addrlen) == 0) {
      connected_ = true;
    } else if (errno != EINPROGRESS) {
      last_ = systemError(errno);
      attempt_.reset();
      continue;
    }
    // Moves past this address now, so that a begin() after a failed attempt goes on with the
    // following one.
    next_ = next_->ai_next;
    return true;
  }
  return false;
}

Result<std::optional<TcpSocket>, SocketError> TcpConnector::step() {
  for (;;) {
    if (!attempt_.valid()) return fail(last_);
    if (!connected_) {
      pollfd entry{attempt_.get(), POLLOUT, 0};
      const int ready = ::poll(&entry, 1, 0);
      if (ready < 0 && errno != EINTR) return fail(systemError(errno));
      if (ready <= 0) return std::optional<TcpSocket>();
      int error = 0;
      socklen_t size = sizeof error;
      // POLLOUT is also reported when the attempt has failed; SO_ERROR tells the two apart and is
      // 0 for a connection.
      if (::getsockopt(attempt_.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      connected_ = error == 0;
      if (error != 0) last_ = systemError(error);
    }
    if (connected_) return std::optional<TcpSocket>(TcpSocket(attempt_.release()));
    attempt_.reset();
    if (!begin()) return fail(last_);
  }
}

TcpSocket::TcpSocket(int fd) : fd_(fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

TcpSocket::~TcpSocket() = default;
TcpSocket::TcpSocket(TcpSocket&& other) noexcept = default;
TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept = default;

Status<SocketError> TcpSocket::wait(short events, Deadline deadline) {
  // poll() ignores a negative descriptor, so without this check a closed socket would wait out the
  // whole deadline.
  if (!fd_.valid()) return fail(systemError(EBADF));
  pollfd entry{fd_.get(), events, 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, deadline.pollTimeoutMs());
    // Errors and hang-ups count as ready too; the caller's next recv() or send() reports them.
    if (ready > 0) return Done{};
    if (ready == 0) return fail(timedOut());
    if (errno != EINTR) return fail(systemError(errno));
  }
}

// Tries recv() before looking at the deadline, so bytes that have already arrived are returned
// even after it has expired. A length of 0 also gives 0, which reads like the end of the stream.
Result<size_t, SocketError> TcpSocket::readSome(void* buffer, size_t length, Deadline deadline) {
  for (;;) {
    const ssize_t got = ::recv(fd_.get(), buffer, length, 0);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return fail(systemError(errno));
    if (auto ready = wait(POLLIN, deadline); !ready) return fail(ready.error());
  }
}

// The kernel may take only part of the data, so the loop advances by what was sent. After a
// failure some bytes may already be on their way, and their number is not reported.
Status<SocketError> TcpSocket::writeAll(const void* data, size_t length, Deadline deadline) {
  const auto* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t sent = ::send(fd_.get(), bytes, length, MSG_NOSIGNAL);
    if (sent >= 0) {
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

void TcpSocket::shutdownWrite() {
  if (fd_.valid()) ::shutdown(fd_.get(), SHUT_WR);
}

void TcpSocket::close() { fd_.reset(); }

}  // namespace corvanthel::base
