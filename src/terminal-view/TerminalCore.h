#pragma once
// The terminal without a window: owns the libvterm terminal and screen, the scrollback,
// the colours, and the encoding of keys, mouse and paste into bytes for the remote side.
//
// Output of the remote side goes in through feed(); what the user does comes out through
// the `typed` callback; answers libvterm gives to queries of the remote side (device
// attributes, cursor position reports) come out through `reply`, kept apart so that the
// owner can tell the user's typing from the terminal's own answers.

#include <vterm.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "terminal-view/ControlSequenceLimit.h"
#include "terminal-view/ScreenGrid.h"
#include "terminal-view/Scrollback.h"
#include "terminal-view/SequenceWatch.h"

namespace corvanthel::terminal_view {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

enum class CursorShape { Block, Underline, Bar };
enum class MouseMode { None, Click, Drag, Move };

struct Cursor {
  int row = 0;
  int col = 0;
  bool visible = true;
  bool blink = true;
  CursorShape shape = CursorShape::Block;
};

// Rows of the screen changed since the last takeDamage(), plus how many lines went into
// the scrollback meanwhile.
struct Damage {
  int firstRow = -1;  // -1: nothing on the screen changed
  int endRow = -1;    // one past the last changed row
  int linesPushed = 0;
  bool any() const { return firstRow >= 0 || linesPushed > 0; }
};

class TerminalCore {
 public:
  using Bytes = std::function<void(std::string_view)>;

  TerminalCore(int rows, int cols, std::size_t scrollbackLines);
  ~TerminalCore();
  TerminalCore(const TerminalCore&) = delete;
  TerminalCore& operator=(const TerminalCore&) = delete;

  void setTypedCallback(Bytes typed) { typed_ = std::move(typed); }
  void setReplyCallback(Bytes reply) { reply_ = std::move(reply); }

  // Output of the remote side, split anywhere (also inside characters and sequences).
  void feed(std::string_view bytes);
  // Text of our own (banners, notices), UTF-8, through the same parser.
  void feedText(std::string_view utf8) { feed(utf8); }

  // The connection under the terminal was replaced: the new session starts on a terminal
  // in its initial state (modes, alternate screen, margins, character sets, mouse
  // tracking, bracketed paste, keypad and cursor-key modes), below the text and the
  // history the old one left.
  void startNewSession();

  void resize(int rows, int cols);
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Colours: the 16 ANSI colours and the default foreground and background.
  void setPalette(const std::array<Rgb, 16>& colours);
  void setDefaultColors(Rgb foreground, Rgb background);
  Rgb defaultForeground() const { return defaultFg_; }
  Rgb defaultBackground() const { return defaultBg_; }
  // A cell colour as red, green and blue (defaults and palette entries resolved).
  Rgb resolve(const VTermColor& colour, bool foreground) const;

  bool altScreen() const { return altScreen_; }
  // There is history to move through: never while the alternate screen is active.
  bool canScrollBack() const { return !altScreen_ && !scrollback_.empty(); }
  const Scrollback& scrollback() const { return scrollback_; }
  void setScrollbackLimit(std::size_t lines) { scrollback_.setLimit(lines); }

  // Screen rows as cells; `cells` must hold cols() cells.
  void screenLine(int row, VTermScreenCell* cells) const;
  VTermScreenCell cell(int row, int col) const;
  // Text of screen row `row`, trailing blanks removed (handy for tests and copying).
  std::string screenText(int row) const;
  std::string historyText(std::size_t index) const;

  Cursor cursor() const;
  MouseMode mouseMode() const { return mouseMode_; }
  bool reverseVideo() const { return reverseVideo_; }

  Damage takeDamage();

  // What the user does, encoded as the remote side asked for (cursor-key mode, keypad
  // mode, bracketed paste, mouse protocol). Until a program asks for extended keys
  // (modifyOtherKeys), keys send what xterm sends by default: Ctrl gives a character's
  // control code where it has one and leaves other characters alone, Shift adds nothing
  // to a character, Return, Tab, Backspace and Escape keep their plain codes under Ctrl
  // and Shift (Ctrl+Backspace is ^H, Shift+Tab is CSI Z), and Alt puts ESC before them.
  void key(VTermKey key, VTermModifier mods);
  void character(std::uint32_t codePoint, VTermModifier mods);
  void typeBytes(std::string_view bytes);  // bytes that need no encoding
  void paste(std::string_view utf8);
  void mouseMove(int row, int col, VTermModifier mods);
  void mouseButton(int button, bool pressed, VTermModifier mods);
  void focusIn();
  void focusOut();
  // What libvterm's parser gets after a full reset (ESC c) to leave the terminal as one just
  // switched on (libvterm's own reset leaves some modes as they were).
  static std::string fullResetCompletion();
  // A program asked for keys with modifiers to be sent in their extended form.
  bool extendedKeys() const { return watch_.extendedKeys(); }

 private:
  struct Hooks;
  template <typename F>
  void asTyped(F&& f);
  void feedPiece(std::string_view bytes);
  void write(std::string_view bytes);
  void feedWatched(std::string_view buffer);
  void keepLastGlyph(const VTermGlyphInfo& info);
  void repeatLastGlyph(int count);
  // Bytes straight to libvterm's parser.
  void input(std::string_view bytes);
  void act(WatchEvent event);
  // The modes of a terminal just switched on, the cursor where it is.
  void resetModes();
  void reply(std::string_view bytes);
  void cursorReport(bool dec);
  void typeLegacy(std::string bytes, VTermModifier mods);

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermState* state_ = nullptr;
  Scrollback scrollback_;
  ScreenGrid grid_;
  int rows_;
  int cols_;
  std::string partial_;      // an incomplete UTF-8 character at the end of the last feed
  std::string writeBuffer_;  // what libvterm parses now (see write())
  ControlSequenceLimit sequenceLimit_;
  // The glyph printed last (0-terminated unless full), for a request to repeat it.
  std::array<std::uint32_t, VTERM_MAX_CHARS_PER_CELL> lastGlyph_{};
  int lastGlyphWidth_ = 0;
  SequenceWatch watch_;
  bool muted_ = false;        // libvterm's own answers are dropped (the core gives its own)
  bool lineDrawing_ = false;  // what libvterm prints now comes from the line-drawing set
  Bytes typed_;
  Bytes reply_;
  bool typing_ = false;
  bool altScreen_ = false;
  bool reverseVideo_ = false;
  Cursor cursor_;
  MouseMode mouseMode_ = MouseMode::None;
  Damage damage_;
  Rgb defaultFg_{0xE0, 0xE0, 0xE0};
  Rgb defaultBg_{0, 0, 0};
};

}  // namespace corvanthel::terminal_view
