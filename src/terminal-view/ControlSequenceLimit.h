#pragma once
// What the remote side prints passes through here before libvterm 0.1.4 (Debian 12's)
// parses it, to keep clear of two faults of that version:
// - it writes past its table of control sequence arguments when a sequence has more than
//   sixteen (ESC [ and sixteen semicolons crash it): the separators after the fifteenth,
//   with the parameter bytes after them, are left out;
// - asked to repeat the last character (ESC [ n b) while the character it keeps has no
//   width, it loops for ever: before any character was printed, and when the first one
//   printed was a combining mark, which it keeps as a character of width 0. Until a
//   character that cannot be combining was printed, such a request is cancelled (its
//   final byte becomes CAN).

#include <string>
#include <string_view>

namespace corvanthel::terminal_view {

class ControlSequenceLimit {
 public:
  static constexpr int kMaxSeparators = 15;

  // Appends `bytes` to `out` as libvterm may have them; a sequence may be cut anywhere
  // between calls.
  void append(std::string_view bytes, std::string& out);

 private:
  enum class State { ground, escape, sequence, string };
  // The byte to pass on for `c` outside text, or -1 for none.
  int pass(unsigned char c);

  State state_ = State::ground;
  int separators_ = 0;
  bool printed_ = false;  // a character with a width has been printed, so there is one to repeat
};

}  // namespace corvanthel::terminal_view
