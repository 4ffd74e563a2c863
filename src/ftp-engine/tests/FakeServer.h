#pragma once
// A one-connection TCP server on a free loopback port whose behaviour a test writes.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>

#include "base/TcpSocket.h"

namespace ftptest {

class FakeServer {
 public:
  explicit FakeServer(std::function<void(corvanthel::base::TcpSocket&)> serve) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 4);
    socklen_t size = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this, serve = std::move(serve)] {
      pollfd waiting{listener_, POLLIN, 0};
      if (::poll(&waiting, 1, 10'000) != 1) return;  // no client came
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      corvanthel::base::TcpSocket connection(fd);
      serve(connection);
    });
  }
  ~FakeServer() {
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

  // Helpers for `serve`.
  static void say(corvanthel::base::TcpSocket& s, const std::string& text) {
    (void)s.writeAll(text.data(), text.size(), corvanthel::base::Deadline::after(std::chrono::seconds(5)));
  }
  // Reads until a CR LF; answers the line without it ("" at the end of the stream).
  static std::string hear(corvanthel::base::TcpSocket& s) {
    std::string line;
    char c;
    while (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) {
      auto got = s.readSome(&c, 1, corvanthel::base::Deadline::after(std::chrono::seconds(5)));
      if (!got || *got == 0) return "";
      line += c;
    }
    return line.substr(0, line.size() - 2);
  }
  // Waits until the client closes its side.
  static void drain(corvanthel::base::TcpSocket& s) {
    char buffer[256];
    for (;;) {
      auto got = s.readSome(buffer, sizeof buffer, corvanthel::base::Deadline::after(std::chrono::seconds(5)));
      if (!got || *got == 0) return;
    }
  }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace ftptest
