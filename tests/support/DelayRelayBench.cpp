// The delay relay's own ceiling: a plain TCP stream of 4 GiB through it at no delay, held
// against 4 s (1 GiB/s), so that no figure measured over the link measures the link.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/UniqueFd.h"
#include "tests/support/BenchSupport.h"
#include "tests/support/DelayRelay.h"

namespace {

using corvanthel::base::UniqueFd;

// The value is 4294967296, one more than 32 bits can hold, hence the ull.
constexpr std::uint64_t kBytes = 4ull << 30;

// Binds to port 0 and hands the port chosen by the kernel back through the reference.
UniqueFd listenLoopback(int& port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd.get(), 4) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &n) != 0)
    throw std::runtime_error("cannot listen");
  port = ntohs(a.sin_port);
  return fd;
}

UniqueFd connectLoopback(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("cannot connect");
  return fd;
}

// Seconds from the connection until the sink has every byte.
double streamThrough(int sinkPort, UniqueFd& sink) {
  // A plain integer is enough: only the reader thread writes it, and it is read after the join.
  std::uint64_t got = 0;
  std::thread reader([&] {
    UniqueFd peer(::accept(sink.get(), nullptr, nullptr));
    std::vector<char> buffer(1 << 20);
    // Ends on 0, when the relay passes on the end of the stream, or on an error; the byte count
    // below tells the two apart if data is missing.
    for (ssize_t n; (n = ::recv(peer.get(), buffer.data(), buffer.size(), 0)) > 0;)
      got += static_cast<std::uint64_t>(n);
  });
  const auto start = std::chrono::steady_clock::now();
  {
    // The inner scope matters: leaving it closes the socket, and that end of stream is what lets
    // the reader finish. Otherwise the join would wait forever.
    UniqueFd out = connectLoopback(sinkPort);
    std::vector<char> buffer(1 << 20, 'x');
    for (std::uint64_t sent = 0; sent < kBytes;) {
      const ssize_t n = ::send(out.get(), buffer.data(), buffer.size(), MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("the stream broke");
      sent += static_cast<std::uint64_t>(n);
    }
  }
  reader.join();
  // Taken after the join, so bytes still queued in the relay when the last send returned are
  // counted in the time.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (got != kBytes) throw std::runtime_error("the relay lost bytes");
  return seconds;
}

}  // namespace

int main() {
  try {
    int sinkPort = 0;
    UniqueFd sink = listenLoopback(sinkPort);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
      // Each round gets a new relay with a default shape, meaning no delay, jitter or cap, and
      // destroys it before the next. The sink is shared by all three rounds.
      benchsupport::DelayRelay relay("127.0.0.1", sinkPort, {});
      best = std::min(best, streamThrough(relay.port(), sink));
    }
    // A best of 2 s prints ratio 0.500, or 2 GiB/s. A ratio above 1 is only printed and does not
    // change the exit code.
    benchsupport::reportLimit("delay-relay-ceiling-4GiB", best, 4.0, "s");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "delay relay benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
