#pragma once
// TCP client sockets whose every wait ends at a deadline.
//
// The socket is non-blocking underneath; each call waits with poll() until the
// deadline it is given and then fails with `SocketError::Kind::timedOut`.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "base/Result.h"

namespace base {

// A point in time by which a wait must have ended; `never()` waits without limit.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;
  static Deadline after(Clock::duration span) { return Deadline(Clock::now() + span); }
  static Deadline never() { return Deadline(std::nullopt); }
  bool expired() const { return at_ && Clock::now() >= *at_; }
  // Milliseconds left for poll(): -1 without limit, 0 once expired.
  int pollTimeoutMs() const;

 private:
  explicit Deadline(std::optional<Clock::time_point> at) : at_(at) {}
  std::optional<Clock::time_point> at_;
};

struct SocketError {
  enum class Kind { timedOut, failed };
  Kind kind;
  std::string detail;  // the system's text for the failure, e.g. "Connection refused"
  std::string message() const { return kind == Kind::timedOut ? "timed out" : detail; }
};

// Blocks SIGPIPE for the current thread while alive and swallows one raised by the
// writes it covers (for libraries that write to a socket with write()).
class SigpipeGuard {
 public:
  SigpipeGuard();
  ~SigpipeGuard();
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  bool wasPending_;
  bool wasBlocked_;
};

class TcpSocket {
 public:
  // Resolves `host` and connects to the first address that accepts; the port must be
  // 1 to 65535. TCP_NODELAY is set when asked for.
  static Result<TcpSocket, SocketError> connect(const std::string& host, long long port,
                                                Deadline deadline, bool noDelay = true);

  TcpSocket() = default;
  explicit TcpSocket(int fd);  // takes ownership of a connected descriptor
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Up to `length` bytes; 0 means the peer ended the stream.
  Result<size_t, SocketError> readSome(void* buffer, size_t length, Deadline deadline);
  Status<SocketError> writeAll(const void* data, size_t length, Deadline deadline);
  // Waits until poll() reports `events` (POLLIN / POLLOUT) on the socket.
  Status<SocketError> wait(short events, Deadline deadline);

  void shutdownWrite();
  void close();
  // Hands the descriptor to the caller, who closes it from then on.
  int release();

 private:
  int fd_ = -1;
};

}  // namespace base
