#pragma once
// A link with a round trip on loopback, for the benchmarks and the tests: a relay that
// accepts on a port of 127.0.0.1 and carries each connection to a target, holding every
// chunk for a fixed delay in each direction, with optional jitter and an optional cap on
// the bytes per second of each direction.
//
// The delay is kept by timestamps, not by sleeping in line: each direction has a reader
// that stamps what it reads with the time it is due and a writer that sends each chunk
// once that time has come, so the throughput is not bounded by the delay (what is in
// flight is bounded by kInFlightLimit per direction). Half closes cross as they came, a
// reset ends both directions. Everything stops, and every thread is joined, when the relay
// is destroyed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace benchsupport {

struct LinkShape {
  std::chrono::microseconds delay{0};   // each direction
  std::chrono::microseconds jitter{0};  // up to this much more or less, order kept
  std::uint64_t bytesPerSecond = 0;     // each direction; 0 = no cap
};

class DelayRelay {
 public:
  // What one direction of one connection may hold before its reader waits.
  static constexpr std::size_t kInFlightLimit = 256u * 1024 * 1024;

  // Listens on 127.0.0.1 (a free port) and relays to targetHost:targetPort; throws
  // std::runtime_error when it cannot listen.
  DelayRelay(std::string targetHost, int targetPort, LinkShape shape);
  ~DelayRelay();
  DelayRelay(const DelayRelay&) = delete;
  DelayRelay& operator=(const DelayRelay&) = delete;

  int port() const;
  // How many connections were accepted so far.
  int accepted() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace benchsupport
