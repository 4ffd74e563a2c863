#pragma once
// What the remote side prints passes through here before libvterm 0.1.4 (Debian 12's)
// parses it, to keep clear of two faults of that version:
// - it writes past its table of control sequence arguments when a sequence has more than
//   sixteen (ESC [ and sixteen semicolons crash it): the separators after the fifteenth,
//   with the digits after them, are left out;
// - asked to repeat the last character (ESC [ n b), it loops for ever whenever the glyph
//   it keeps has no width: nothing printed yet, a combining mark or a zero-width character
//   printed apart from a character to join (after a cursor move, a control, at the start
//   of a write), a character of width -1. libvterm never gets such a request: its final
//   byte becomes CAN, which ends the sequence, and the request is handed to the owner,
//   which repeats the glyph itself (see TerminalCore).
//
// Control sequences are followed as libvterm's parser reads them: leader bytes (< = > ?)
// only first, then digits and separators, then intermediate bytes (space to /), then the
// final byte; any other byte there ends the sequence unfinished.
//
// - a control string cut across two writes between its ESC and \ is read from before the
//   second write's start, and a request for the state of a setting it does not know
//   (DCS $ q ... ST) is refused with a count read as a string pointer: no DCS reaches it
//   but a request it answers, held here until it ends and handed on whole; any other is
//   dropped (libvterm acts on no other DCS).
//
// It also follows the insert mode (ESC [ 4 h and l), so that the owner can repeat a glyph
// in insert mode with one shift of the row rather than one per copy. It errs only
// towards "off": it counts as on only after a request libvterm certainly takes, and as
// off after anything that may turn it off (a reset, a soft reset, a count too long to
// read).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvanthel::terminal_view {

class ControlSequenceLimit {
 public:
  static constexpr int kMaxSeparators = 15;
  // Larger counts of a repeat request read as this (the owner bounds them by the screen).
  static constexpr int kMaxRepeat = 0xFFFF;

  // Appends `bytes` to `out` as libvterm may have them, up to and including the end of
  // the first request to repeat the last character, and returns how many bytes of
  // `bytes` it took. A sequence may be cut anywhere between calls.
  std::size_t append(std::string_view bytes, std::string& out);

  // How many times the request the last append() stopped at asks for (1 or more), once.
  std::optional<int> takeRepeat() { return std::exchange(repeat_, std::nullopt); }

  // libvterm inserts what is printed rather than writing over it (see above).
  bool insertMode() const { return insertMode_; }

 private:
  enum class State { ground, escape, leader, arguments, intermediates, string, dcs, dcsEscape };
  // The byte to pass on for `c` outside text, or -1 for none.
  int pass(unsigned char c);
  int passInSequence(unsigned char c);
  int finish(unsigned char final);
  void followInsertMode(unsigned char final);
  int passInDcs(unsigned char c);
  void endDcs();

  State state_ = State::ground;
  int separators_ = 0;
  int firstArgument_ = 0;  // 0 when missing, kMaxRepeat when too long to read
  bool plain_ = true;      // no leader and no intermediate byte
  char intermediate_ = 0;  // the first intermediate byte of the sequence
  std::optional<int> repeat_;
  bool insertMode_ = false;
  std::string dcs_;       // the DCS under way, as libvterm would keep it
  bool dcsLong_ = false;  // longer than any request libvterm answers
  std::string emit_;      // bytes to pass on before the one pass() returns
};

}  // namespace corvanthel::terminal_view
