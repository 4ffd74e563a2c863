#pragma once
// The Telnet protocol taken out of a server's byte stream: every option the server
// offers or asks for is refused, sub-negotiations are dropped, and what is left goes to
// the terminal unchanged (no carriage-return translation).

#include <cstdint>
#include <span>
#include <vector>

namespace corvanthel::ssh_engine {

namespace telnet {
inline constexpr std::uint8_t se = 240;
inline constexpr std::uint8_t sb = 250;
inline constexpr std::uint8_t will = 251;
inline constexpr std::uint8_t wont = 252;
inline constexpr std::uint8_t doOption = 253;
inline constexpr std::uint8_t dont = 254;
inline constexpr std::uint8_t iac = 255;
}  // namespace telnet

class TelnetFilter {
 public:
  enum class State { data, iac, option, sub, subIAC };

  struct Output {
    std::vector<std::uint8_t> terminal;  // for the terminal
    std::vector<std::uint8_t> reply;     // to send back to the server
  };

  // Runs the bytes through the filter; a command split across calls is handled as if
  // it had come in one piece.
  Output process(std::span<const std::uint8_t> bytes);

  State state() const { return state_; }

 private:
  void step(std::uint8_t byte, Output& out);

  State state_ = State::data;
  std::uint8_t command_ = 0;  // the WILL, WONT, DO or DONT waiting for its option code
};

}  // namespace corvanthel::ssh_engine
