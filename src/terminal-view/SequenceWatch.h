#pragma once
// What the core must know of the output itself, because libvterm 0.1.4 keeps it to itself
// or does not do it: the character sets (G0 to G3 and which of them GL and GR hold, saved
// and restored with the cursor), faint text, origin mode and the margins (for cursor
// position reports), whether a program asked for extended keys (modifyOtherKeys), and
// the requests the core answers or completes itself (device attributes, cursor position
// reports, column mode, resets, the restore of a saved cursor).
//
// The watch reads the output byte by byte, as libvterm will, and stops right after each
// sequence the core must act on, so the core can hand libvterm the output up to there and
// act at that point of the stream. A sequence may be cut anywhere between calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvanthel::terminal_view {

enum class WatchEvent {
  None,                 // the end of the bytes was reached
  PrimaryAttributes,    // CSI c
  SecondaryAttributes,  // CSI > c
  TertiaryAttributes,   // CSI = c
  CursorReport,         // CSI 6 n
  DecCursorReport,      // CSI ? 6 n
  ColumnMode,           // CSI ? 3 h or l
  FullReset,            // ESC c
  SoftReset,            // CSI ! p
  CursorRestored,       // ESC 8 that brought back other character sets
  CharsetChanged,       // a designation or a shift
  FaintChanged,         // SGR that turned faint text on or off
};

struct WatchStop {
  std::size_t end = 0;  // one past the last byte read
  WatchEvent event = WatchEvent::None;
};

class SequenceWatch {
 public:
  // Reads `bytes` from `from` on; stops after the first sequence with an event, or at the
  // end of `bytes` (event None).
  WatchStop next(std::string_view bytes, std::size_t from);

  // The rows of the screen (the default bottom margin).
  void setRows(int rows);
  // Back to the state of a terminal just switched on, as after a full or soft reset.
  void reset();

  // GL holds the DEC special graphics (line-drawing) set.
  bool lineDrawing() const;
  bool faint() const { return faint_; }
  bool originMode() const { return originMode_; }
  bool leftRightMargins() const { return leftRightMode_; }
  int marginTop() const { return top_; }    // 0-based
  int marginLeft() const { return left_; }  // 0-based
  bool extendedKeys() const { return extendedKeys_; }

  // The designations and shifts that bring libvterm's character sets to the ones the
  // watch holds (it takes the saved ones itself on a restore).
  std::string charsetBytes() const;

 private:
  enum class State { ground, escape, csi, string };
  struct Charsets {
    // Each designation as its intermediate and final bytes: "(B" is ASCII in G0.
    std::array<std::string, 4> g{"(B", ")B", "*B", "+B"};
    int gl = 0;
    int gr = 1;
    friend bool operator==(const Charsets&, const Charsets&) = default;
  };
  struct Saved {
    Charsets charsets;
    bool faint = false;
  };
  static constexpr int kMaxArgs = 16;

  WatchEvent control(unsigned char c);
  WatchEvent escapeFinal(unsigned char c);
  WatchEvent csiFinal(unsigned char c);
  WatchEvent modes(bool set);
  WatchEvent graphicRendition();
  void startSequence();
  int arg(int i, int fallback) const;

  State state_ = State::ground;
  // The sequence being read.
  std::string intermediates_;
  char leader_ = 0;
  std::array<int, kMaxArgs> args_{};
  std::array<bool, kMaxArgs> subArg_{};  // the argument followed a ':'
  int argCount_ = 0;
  bool argStarted_ = false;

  int rows_ = 24;
  Charsets charsets_;
  Saved saved_;
  bool faint_ = false;
  bool originMode_ = false;
  bool leftRightMode_ = false;
  int top_ = 0;
  int left_ = 0;
  bool extendedKeys_ = false;
};

}  // namespace corvanthel::terminal_view
