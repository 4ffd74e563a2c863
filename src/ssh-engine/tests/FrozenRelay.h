#pragma once
// A relay that a test freezes: socat carrying one connection to a server, stopped with
// SIGSTOP to stand for a peer that stops answering while its kernel still takes bytes.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ssh-engine/tests/ForwardTestSupport.h"

extern char** environ;

namespace corvanthel::ssh_engine::testing {

// A free loopback port, held by nothing once returned.
inline int freePort() {
  DeadPort held;
  return held.port;
}

inline bool listensOn(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, address, remote, state;
    fields >> slot >> address >> remote >> state;
    if (address == local && state == "0A") return true;
  }
  return false;
}

// socat carrying one connection from a loopback port to 127.0.0.1:targetPort.
class SocatRelay {
 public:
  explicit SocatRelay(int targetPort) : port_(freePort()) {
    std::string listen = "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr";
    std::string to = "TCP:127.0.0.1:" + std::to_string(targetPort);
    std::string name = "socat";
    char* argv[] = {name.data(), listen.data(), to.data(), nullptr};
    if (::posix_spawnp(&pid_, "socat", nullptr, nullptr, argv, environ) != 0) {
      pid_ = -1;
      ADD_FAILURE() << "socat could not be started: install the socat package";
      return;
    }
    if (!eventually([&] { return listensOn(port_); })) ADD_FAILURE() << "socat does not listen";
  }
  ~SocatRelay() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGCONT);
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  int port() const { return port_; }
  void freeze() { ::kill(pid_, SIGSTOP); }
  void thaw() { ::kill(pid_, SIGCONT); }

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace corvanthel::ssh_engine::testing
