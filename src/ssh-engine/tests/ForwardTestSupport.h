#pragma once
// What the forwarding tests share: clients that send and read with deadlines, targets
// (echo, a small HTTP server) and a count of this process's open descriptors.

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "ssh-engine/tests/TestSupport.h"
#include "base/UniqueFd.h"

namespace corvanthel::ssh_engine::testing {

inline int openDescriptors() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (::readdir(d)) ++n;
    ::closedir(d);
  }
  return n;
}

template <class F>
bool eventually(F condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Reads until `size` bytes arrived, the peer closed or ten seconds passed.
inline std::string readUpTo(int fd, std::size_t size) {
  std::string got;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    const auto n = ::read(fd, buffer, std::min(sizeof buffer, size - got.size()));
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got;
}

// Whether the peer closes within ten seconds without sending anything first (a reset
// counts: closing a socket with unread input resets it).
inline bool closesWithoutData(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 10000) <= 0) return false;
  char c;
  return ::read(fd, &c, 1) <= 0;
}

inline void sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

// Sends `bytes` and reads the echo at the same time, so neither side waits on the other.
inline std::string roundTrip(int fd, const std::string& bytes) {
  std::thread writer([&] { sendAll(fd, bytes); });
  auto echoed = readUpTo(fd, bytes.size());
  writer.join();
  return echoed;
}

inline void echo(int fd, FakeServer&) {
  char buffer[65536];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    if (::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
  }
}

// A loopback port that nothing accepts on while the socket is held.
struct DeadPort {
  base::UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  DeadPort() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
};

inline std::string patternFor(int connection, std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    s[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(connection)) % 251);
  return s;
}

// Answers the request on the connection with `body`, then ends its side.
inline void serveHttp(int fd, const std::string& body) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                  "\r\nConnection: close\r\n\r\n");
  sendAll(fd, body);
  ::shutdown(fd, SHUT_WR);
}

// An IPv6 loopback listener serving `body` over HTTP to one client at a time.
class Http6Server {
 public:
  explicit Http6Server(const std::string& body) : body_(body) {
    listener_.reset(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_.get(), 16);
    socklen_t len = sizeof a;
    ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin6_port);
    thread_ = std::thread([this] {
      for (;;) {
        base::UniqueFd fd(::accept(listener_.get(), nullptr, nullptr));
        if (!fd.valid()) return;
        serveHttp(fd.get(), body_);
      }
    });
  }
  ~Http6Server() {
    ::shutdown(listener_.get(), SHUT_RDWR);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  const std::string& body_;
  base::UniqueFd listener_;
  int port_ = 0;
  std::thread thread_;
};

// Runs curl with `arguments` (shell words), its output into `file`; true when it succeeded.
inline bool runCurl(const std::string& arguments, const std::string& file) {
  const std::string command =
      "curl -sS --max-time 30 --noproxy '' -o '" + file + "' " + arguments + " 2>&1";
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace corvanthel::ssh_engine::testing
