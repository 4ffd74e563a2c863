/*
 * Turns a bind address and port into a listening socket and hands it to the SSH session together
 * with the fixed destination. start() checks the destination, opens the socket, reads its port and
 * registers it, in that order, and stop() uses the id kept from that registration. The mutex
 * covers just the running record, so neither socket calls nor calls into the session happen under
 * it.
 */
#include "ssh-engine/LocalForwarder.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corvanthel::ssh_engine {
namespace {

constexpr int kListenBacklog = 16;

std::string systemError() { return std::strerror(errno); }

}  // namespace

std::optional<int> localPortOf(int fd) {
  // Large enough for either address family; the family filled in then tells which layout to read
  // the port from, in network byte order.
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return std::nullopt;
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return std::nullopt;
}

base::Result<base::UniqueFd, std::string> listenOn(const std::string& host, int port) {
  // Zero passes, as the request for any free port.
  if (port < 0 || port > 65535)
    return base::fail("port " + std::to_string(port) + " is out of range");
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_PASSIVE matters only for an empty host, where the null name then yields the wildcard
  // address; AI_NUMERICSERV keeps the port text from being looked up as a service name.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc =
          ::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found);
      rc != 0) {
    return base::fail(std::string(::gai_strerror(rc)));
  }
  // Frees the address list on every way out, including the return of a bound socket from inside
  // the loop.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  std::string error = "no address to listen on";
  for (const addrinfo* a = found; a; a = a->ai_next) {
    base::UniqueFd fd(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd.valid()) {
      error = systemError();
      continue;
    }
    // Lets the port be bound again while earlier connections on it are still in TIME_WAIT; on
    // Linux a port with an active listener is still refused.
    const int one = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(fd.get(), a->ai_addr, a->ai_addrlen) != 0 ||
        ::listen(fd.get(), kListenBacklog) != 0) {
      // What `ssh -L` says of it, and what the user can act on.
      error = errno == EADDRINUSE ? "Port " + service + " is in use" : systemError();
      continue;
    }
    return fd;
  }
  return base::fail(error);
}

LocalForwarder::LocalForwarder(std::weak_ptr<SSHSession> session, std::string bindHost,
                               int requestedPort, std::string targetHost, int targetPort)
    : session_(std::move(session)),
      bindHost_(std::move(bindHost)),
      requestedPort_(requestedPort),
      targetHost_(std::move(targetHost)),
      targetPort_(targetPort) {}

LocalForwarder::~LocalForwarder() { stop(); }

base::Status<std::string> LocalForwarder::start() {
  // A destination port the channel request cannot carry refuses the rule up front rather
  // than failing each connection later.
  if (targetPort_ < 1 || targetPort_ > 65535) {
    return base::fail("destination port " + std::to_string(targetPort_) + " is out of range");
  }
  auto session = session_.lock();
  if (!session) return base::fail(std::string("not connected"));
  auto fd = listenOn(bindHost_, requestedPort_);
  if (!fd) return base::fail(fd.error());
  const auto port = localPortOf(fd->get());
  auto id = session->addLocalListener(std::move(*fd), targetHost_, targetPort_, stats_);
  if (!id) return base::fail(id.error());
  std::lock_guard lock(mutex_);
  // A port that could not be read is kept as 0, which boundPort() reports as no port although the
  // listener runs.
  running_ = Running{*id, port.value_or(0)};
  return base::Done{};
}

void LocalForwarder::stop() {
  std::optional<Running> running;
  {
    std::lock_guard lock(mutex_);
    // The record is taken out under the lock and used after it, so a second stop(), such as the
    // destructor's, does nothing.
    running.swap(running_);
  }
  if (!running) return;
  if (auto session = session_.lock()) session->removeLocalListener(running->listenerID);
}

std::optional<int> LocalForwarder::boundPort() const {
  std::lock_guard lock(mutex_);
  if (!running_ || running_->port == 0) return std::nullopt;
  return running_->port;
}

}  // namespace corvanthel::ssh_engine
