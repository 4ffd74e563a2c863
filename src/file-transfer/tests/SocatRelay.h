#pragma once
// A socat relay passing one connection from a port of its own to a test server's port,
// killed on request, so that a connection can be cut in the middle of a transfer.

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

extern char** environ;

namespace corvanthel::file_transfer::testing {

inline int freePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  ::close(fd);
  return ntohs(a.sin_port);
}

// socat passing one connection from a port of its own to the target port.
class Relay {
 public:
  explicit Relay(int target) : port_(freePort()) {
    const std::string listen = "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr";
    const std::string connect = "TCP:127.0.0.1:" + std::to_string(target);
    const char* argv[] = {"socat", listen.c_str(), connect.c_str(), nullptr};
    if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
  }
  ~Relay() { cut(); }
  // Waits until socat listens; the probe connection is its one connection, so it is
  // started afresh once it has answered.
  bool ready() const {
    for (int i = 0; i < 200; ++i) {
      if (pid_ > 0 && probeListening()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void cut() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int port() const { return port_; }

 private:
  bool probeListening() const {
    // Ask the kernel whether the port is bound without connecting to it.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0;
    ::close(fd);
    return taken;
  }
  int port_;
  pid_t pid_ = -1;
};

}  // namespace corvanthel::file_transfer::testing
