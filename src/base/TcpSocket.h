#pragma once
// TCP client sockets whose every wait ends at a deadline.
//
// The socket is non-blocking underneath; each call waits with poll() until the
// deadline it is given and then fails with `SocketError::Kind::timedOut`.

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/Result.h"
#include "base/UniqueFd.h"

struct addrinfo;

namespace corvanthel::base {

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
  enum class Kind { timedOut, canceled, failed };
  Kind kind;
  std::string detail;  // the system's text for the failure, e.g. "Connection refused"
  std::string message() const { return kind == Kind::timedOut ? "timed out" : detail; }
};

// How a connection is made, beyond where to.
struct ConnectOptions {
  struct KeepAlive {
    int idleSeconds;      // before the first probe
    int intervalSeconds;  // between probes
    int probes;           // unanswered probes that end the connection
  };
  bool noDelay = true;
  bool reuseAddress = false;
  std::optional<KeepAlive> keepAlive;
  // How long sent bytes may stay unacknowledged before the kernel gives the connection up
  // (TCP_USER_TIMEOUT).
  std::optional<std::chrono::milliseconds> userTimeout;
  int cancelFd = -1;  // a blocking connect gives up (canceled) once this becomes readable
};

// The addresses of host:port (getaddrinfo, stream sockets); the port must be 1 to 65535.
// Blocks while the name is looked up.
using Addresses = std::shared_ptr<addrinfo>;
Result<Addresses, SocketError> resolveAddresses(const std::string& host, long long port);

// Sends small writes at once instead of holding them back until the peer acknowledges
// earlier ones (TCP_NODELAY): for connections that carry requests and answers.
void setNoDelay(int fd);
// Acknowledges what was received at once instead of by the delayed-ACK timer: a peer
// holding a small write back until its earlier ones are acknowledged sends it now.
void acknowledgeNow(int fd);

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
  static Result<TcpSocket, SocketError> connect(const std::string& host, long long port,
                                                Deadline deadline, const ConnectOptions& options);

  TcpSocket() = default;
  explicit TcpSocket(int fd);  // takes ownership of a connected descriptor
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  bool isOpen() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  // Gives up ownership of the descriptor (for a library that closes it itself).
  int release() { return fd_.release(); }

  // Up to `length` bytes; 0 means the peer ended the stream.
  Result<size_t, SocketError> readSome(void* buffer, size_t length, Deadline deadline);
  Status<SocketError> writeAll(const void* data, size_t length, Deadline deadline);
  // Waits until poll() reports `events` (POLLIN / POLLOUT) on the socket.
  Status<SocketError> wait(short events, Deadline deadline);

  void shutdownWrite();
  void close();

 private:
  UniqueFd fd_;
};

// A connection made without blocking, for a poll loop: each step does what can be done
// now. Between steps the loop waits for POLLOUT on fd(), which changes when an address
// fails and the next one is tried.
class TcpConnector {
 public:
  // Resolves `host` (the port must be 1 to 65535) and starts on the first address.
  static Result<TcpConnector, SocketError> start(const std::string& host, long long port,
                                                 const ConnectOptions& options);
  // Starts on addresses already resolved, without a look-up.
  static Result<TcpConnector, SocketError> start(Addresses addresses,
                                                 const ConnectOptions& options);

  int fd() const { return attempt_.get(); }
  // The connected socket; nothing while an attempt is still in progress; the failure of
  // the last address once none is left.
  Result<std::optional<TcpSocket>, SocketError> step();

 private:
  TcpConnector() = default;
  // Starts attempts until one is in progress or connected; false when none is left.
  bool begin();

  Addresses addresses_;
  const addrinfo* next_ = nullptr;
  UniqueFd attempt_;
  bool connected_ = false;
  ConnectOptions options_;
  SocketError last_{SocketError::Kind::failed, "no address found"};
};

}  // namespace corvanthel::base
