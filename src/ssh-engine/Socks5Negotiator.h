#pragma once
// The server side of the SOCKS5 handshake that a dynamic forwarding speaks to its local
// clients: no authentication, CONNECT only, IPv4, domain-name and IPv6 destinations.
// It does no input or output and knows nothing of SSH: it is fed the client's bytes and
// answers with what its owner should do - send bytes, connect, or close. Once a connect
// has been asked for, the owner sends the success or failure reply itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace corvanthel::ssh_engine {

enum class Socks5ReplyCode : std::uint8_t {
  succeeded = 0x00,
  generalFailure = 0x01,
  commandNotSupported = 0x07,
  addressTypeNotSupported = 0x08,
};

// Why the negotiator ended a client connection.
enum class Socks5Refusal {
  noAcceptableMethod,
  badVersion,
  commandNotSupported,
  addressTypeNotSupported,
  portZero,
  bufferFull,
};

// The text for the log and the tunnel's state.
std::string socks5RefusalMessage(Socks5Refusal refusal);

struct Socks5Event {
  struct Send {
    std::vector<std::uint8_t> bytes;
    bool operator==(const Send&) const = default;
  };
  struct Connect {
    std::string host;
    std::uint16_t port = 0;
    bool operator==(const Connect&) const = default;
  };
  struct Close {
    Socks5Refusal reason;
    bool operator==(const Close&) const = default;
  };

  std::variant<Send, Connect, Close> value;

  bool operator==(const Socks5Event&) const = default;
};

class Socks5Negotiator {
 public:
  // The most the negotiator holds for a client: what it sends after its request while
  // the connection opens. Past it the client is closed.
  static constexpr std::size_t kMaxBuffered = 64 * 1024;

  // Appends the bytes just received and returns what to do, in order (often nothing).
  // After a close nothing more is answered and further bytes are dropped.
  std::vector<Socks5Event> feed(std::span<const std::uint8_t> bytes);

  // The 10-byte reply with the code and a zero bound address and port.
  static std::vector<std::uint8_t> reply(Socks5ReplyCode code);
  static std::vector<std::uint8_t> successReply() { return reply(Socks5ReplyCode::succeeded); }

  // True until the client has named a destination or been refused: the time the owner's
  // negotiation time-out covers.
  bool negotiating() const { return state_ != State::established; }

  // The bytes received and not consumed: after a connect, what the client sent past its
  // request. takeBuffered hands them over (to send on once the connection is open).
  const std::vector<std::uint8_t>& buffered() const { return buffer_; }
  std::vector<std::uint8_t> takeBuffered();

 private:
  enum class State { greeting, request, established };

  void parseGreeting(std::vector<Socks5Event>& events);
  void parseRequest(std::vector<Socks5Event>& events);
  void refuse(std::vector<Socks5Event>& events, Socks5Refusal reason);

  State state_ = State::greeting;
  bool closed_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace corvanthel::ssh_engine
