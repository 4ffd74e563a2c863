/*
 * Resolves a host name and tries its addresses in the order the resolver gave them until one
 * connects. One deadline, fixed before the lookup, covers all attempts, so a later address gets
 * only the time the earlier ones left. Each attempt uses a non-blocking socket and returns a text,
 * empty on success; if none succeeds, the last text is the caller's error.
 */
#include "SSHEngine/TcpConnect.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace sshengine {
namespace {

// A peer that falls silent on an idle connection is given up after about 60 + 4 × 15 = 120 s.
// Results are ignored, so an option the system refuses does not fail the connection.
void setOptions(int fd) {
  const int one = 1, idle = 60, interval = 15, count = 4;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// One attempt; an error text, or empty on success.
std::string attempt(const addrinfo& ai, UniqueFd& out, std::chrono::steady_clock::time_point deadline, int cancelFd) {
  UniqueFd fd(::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol));
  if (!fd.valid()) return std::strerror(errno);
  setOptions(fd.get());
  if (::connect(fd.get(), ai.ai_addr, ai.ai_addrlen) != 0 && errno != EINPROGRESS) return std::strerror(errno);
  for (;;) {
    // Recomputed on every pass, so a poll interrupted by a signal does not start the full wait
    // again.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "Connection timed out";
    // A negative cancelFd means no cancelling: the second entry is then left out of the count.
    pollfd fds[2] = {{fd.get(), POLLOUT, 0}, {cancelFd, POLLIN, 0}};
    const int n = ::poll(fds, cancelFd >= 0 ? 2 : 1, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    // Checked before the socket, so a cancel wins when both are ready.
    if (cancelFd >= 0 && (fds[1].revents & POLLIN)) return "Operation canceled";
    if (fds[0].revents) break;
  }
  // Readiness only says that the connect has finished; SO_ERROR says whether it worked.
  int err = 0;
  socklen_t len = sizeof err;
  getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
  if (err != 0) return std::strerror(err);
  out = std::move(fd);
  return {};
}

}  // namespace

base::Result<UniqueFd, TcpConnectError> tcpConnect(const std::string& host, int port, std::chrono::milliseconds limit,
                                                   int cancelFd) {
  if (port < 1 || port > 65535) return base::fail(TcpConnectError{"port out of range"});
  const auto deadline = std::chrono::steady_clock::now() + limit;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    return base::fail(TcpConnectError{gai_strerror(rc)});
  }
  std::string error = "no address";
  UniqueFd fd;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    error = attempt(*ai, fd, deadline, cancelFd);
    if (error.empty()) break;
  }
  freeaddrinfo(found);
  if (!fd.valid()) return base::fail(TcpConnectError{error});
  return fd;
}

}  // namespace sshengine
