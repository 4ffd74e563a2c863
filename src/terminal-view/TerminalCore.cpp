#include "terminal-view/TerminalCore.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

namespace corvanthel::terminal_view {
namespace {

// What the terminal answers about itself: an xterm-compatible VT220-level terminal with
// selective erase and ANSI colour, xterm's identification, and an empty unit id.
constexpr std::string_view kPrimaryAttributes = "\x1b[?62;6;22c";
constexpr std::string_view kSecondaryAttributes = "\x1b[>41;354;0c";
constexpr std::string_view kTertiaryAttributes = "\x1bP!|00000000\x1b\\";

// Every mode a program can leave behind, as a terminal just switched on has it: mouse
// tracking and its encodings, focus reports, bracketed paste, cursor-key and keypad
// modes, reverse video, insert and newline modes, autowrap, the cursor's look, origin
// mode, the margins, the pen and the character sets. Origin mode and the margins move
// the cursor, which is put back after them.
constexpr std::string_view kInitialModes =
    "\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l\x1b[?1015l"
    "\x1b[?1004l\x1b[?2004l"
    "\x1b[?1l\x1b>"
    "\x1b[?5l\x1b[4l\x1b[20l\x1b[?7h\x1b[?25h\x1b[0 q"
    "\x1b[?6l\x1b[?69l"
    "\x1b[m"
    "\x1b(B\x1b)B\x1b*B\x1b+B\x0f"
    "\x1b[r";

// A change of column mode clears the screen and homes the cursor; the margins it resets
// (left and right ones too, when they are on) are set first, since setting them moves the
// cursor.
constexpr std::string_view kColumnModeLeftRight = "\x1b[s";
constexpr std::string_view kColumnMode = "\x1b[r\x1b[2J\x1b[H";

// The DEC special graphics glyphs libvterm 0.1.4 gets wrong: "_" is a blank, and "y" and
// "z" are the plain less-than-or-equal and greater-than-or-equal signs.
std::uint32_t lineDrawingFix(std::uint32_t c) {
  switch (c) {
    case 0x5F: return 0x20;
    case 0x2A7D: return 0x2264;
    case 0x2A7E: return 0x2265;
    default: return c;
  }
}

// The control code Ctrl gives a character, as X gives it: the letters and "@[\\]^_`{|}~"
// and space their code in the first 32, "2" to "8" NUL, ESC to US and DEL, "/" US and "?"
// DEL; any other character is sent as it is.
std::uint32_t controlCode(std::uint32_t c) {
  if ((c >= '@' && c < 0x7F) || c == ' ') return c & 0x1F;
  if (c == '2') return 0;
  if (c >= '3' && c <= '7') return c - '3' + 0x1B;
  if (c == '8' || c == '?') return 0x7F;
  if (c == '/') return 0x1F;
  return c;
}

VTermColor toVTerm(Rgb c) {
  VTermColor v;
  vterm_color_rgb(&v, c.r, c.g, c.b);
  return v;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string cellsText(const VTermScreenCell* cells, int cols) {
  std::string out;
  for (int i = 0; i < cols; ++i) {
    const VTermScreenCell& c = cells[i];
    if (c.chars[0] == 0xFFFFFFFFu) {
      continue;  // right half of a wide character
    }
    if (c.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) {
      appendUtf8(out, c.chars[k]);
    }
  }
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// Pasted text ends its lines with carriage returns, as typing does, and cannot end a
// bracketed paste early with an end marker of its own.
std::string pasteBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    out += text[i] == '\n' ? '\r' : text[i];
  }
  // The bytes either side of a removed marker can form a new one, which starts at most a
  // marker's length before the cut: search again from there until none is left.
  static constexpr std::string_view kEndMarker = "\x1b[201~";
  for (std::size_t at = out.find(kEndMarker); at != std::string::npos;
       at = out.find(kEndMarker, at >= kEndMarker.size() ? at - kEndMarker.size() + 1 : 0)) {
    out.erase(at, kEndMarker.size());
  }
  return out;
}

// Length of the UTF-8 sequence a lead byte starts (1 for anything that is not a lead byte).
std::size_t utf8Length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) {
    return 4;
  }
  if (lead >= 0xE0) {
    return lead < 0xF0 ? 3 : 1;
  }
  return lead >= 0xC0 ? 2 : 1;
}

// How many bytes at the end of `bytes` are the start of a character not yet complete.
std::size_t incompleteTail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto b = static_cast<unsigned char>(bytes[n - back]);
    if ((b & 0xC0) == 0x80) {
      continue;  // a continuation byte: keep looking for its lead byte
    }
    return utf8Length(b) > back ? back : 0;
  }
  return 0;
}

// Length of the character that starts at `at`: the lead byte's length when every
// continuation byte it needs follows, otherwise 0. U+0080 to U+009F count as not whole:
// libvterm takes these controls for characters of width -1 and moves the cursor back.
std::size_t wholeCharacterAt(std::string_view bytes, std::size_t at) {
  const std::size_t length = utf8Length(static_cast<unsigned char>(bytes[at]));
  if (length == 1) {
    return static_cast<unsigned char>(bytes[at]) < 0x80 ? 1 : 0;
  }
  if (at + length > bytes.size()) {
    return 0;
  }
  if (static_cast<unsigned char>(bytes[at]) == 0xC2 &&
      static_cast<unsigned char>(bytes[at + 1]) < 0xA0) {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((static_cast<unsigned char>(bytes[at + k]) & 0xC0) != 0x80) {
      return 0;
    }
  }
  return length;
}

// Where the first byte from `at` on that is not ASCII stands, or the end: eight bytes a
// step, since output is mostly ASCII.
std::size_t skipAscii(std::string_view bytes, std::size_t at) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
  for (std::uint64_t word = 0; at + sizeof word <= bytes.size(); at += sizeof word) {
    std::memcpy(&word, bytes.data() + at, sizeof word);
    if (word & kHighBits) break;
  }
  while (at < bytes.size() && static_cast<unsigned char>(bytes[at]) < 0x80) ++at;
  return at;
}

// Bytes that are not UTF-8 (a character cut short, a stray continuation byte, a byte no
// UTF-8 uses) become U+FFFD, a lead byte with the continuation bytes that did follow it
// one of them. libvterm's decoder shows them one way at the start of a write, another in
// its middle and drops them at its end, so it only ever gets whole characters, and the
// screen shows the same however the output was cut.
// Returns `bytes` itself when all of it is whole characters, else the text in `scratch`.
std::string_view wholeCharacters(std::string_view bytes, std::string& scratch) {
  std::size_t at = skipAscii(bytes, 0);
  while (at < bytes.size()) {
    const std::size_t n = wholeCharacterAt(bytes, at);
    if (n == 0) {
      break;
    }
    at = skipAscii(bytes, at + n);
  }
  if (at == bytes.size()) {
    return bytes;
  }
  scratch.assign(bytes.substr(0, at));
  while (at < bytes.size()) {
    const std::size_t n = wholeCharacterAt(bytes, at);
    if (n > 0) {
      scratch.append(bytes.substr(at, n));
      at += n;
      continue;
    }
    // The lead byte and the continuation bytes that did follow it stand for one character.
    scratch.append("\xEF\xBF\xBD");
    ++at;
    if (utf8Length(static_cast<unsigned char>(bytes[at - 1])) > 1) {
      while (at < bytes.size() && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80) {
        ++at;
      }
    }
  }
  return scratch;
}

}  // namespace

struct TerminalCore::Hooks {
  static TerminalCore& self(void* user) { return *static_cast<TerminalCore*>(user); }

  // libvterm may report a cursor below the screen (one saved before a shrink, brought
  // back): only rows the screen has count.
  static void markRows(TerminalCore& t, int first, int end) {
    first = std::max(first, 0);
    end = std::min(end, t.rows_);
    if (first >= end) {
      return;
    }
    Damage& d = t.damage_;
    if (d.firstRow < 0) {
      d.firstRow = first;
      d.endRow = end;
    } else {
      d.firstRow = std::min(d.firstRow, first);
      d.endRow = std::max(d.endRow, end);
    }
  }

  static int putGlyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    TerminalCore& t = self(user);
    if (t.lineDrawing_ && info->chars[0] != lineDrawingFix(info->chars[0])) {
      std::uint32_t chars[VTERM_MAX_CHARS_PER_CELL + 1] = {};
      for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && info->chars[i]; ++i) chars[i] = info->chars[i];
      chars[0] = lineDrawingFix(chars[0]);
      VTermGlyphInfo fixed = *info;
      fixed.chars = chars;
      t.grid_.putGlyph(fixed, pos);
      t.keepLastGlyph(fixed);
      return 1;
    }
    t.grid_.putGlyph(*info, pos);
    t.keepLastGlyph(*info);
    return 1;
  }

  static int scrollRect(VTermRect rect, int downward, int rightward, void* user) {
    self(user).grid_.scrollRect(rect, downward, rightward);
    return 1;
  }

  static int erase(VTermRect rect, int selective, void* user) {
    self(user).grid_.erase(rect, selective != 0);
    return 1;
  }

  static int setPenAttr(VTermAttr attr, VTermValue* value, void* user) {
    self(user).grid_.setPenAttr(attr, *value);
    return 1;
  }

  static int setLineInfo(int row, const VTermLineInfo* now, const VTermLineInfo* before,
                         void* user) {
    self(user).grid_.setLineInfo(row, *now, *before);
    return 1;
  }

  static int resize(int rows, int cols, VTermPos* delta, void* user) {
    TerminalCore& t = self(user);
    VTermPos cursor;
    vterm_state_get_cursorpos(t.state_, &cursor);
    t.grid_.resize(rows, cols, cursor, *delta);
    return 1;
  }

  static int moveCursor(VTermPos pos, VTermPos old, int visible, void* user) {
    TerminalCore& t = self(user);
    t.cursor_.row = pos.row;
    t.cursor_.col = pos.col;
    t.cursor_.visible = visible != 0;
    markRows(t, std::min(pos.row, old.row), std::max(pos.row, old.row) + 1);
    return 1;
  }

  // Title, icon name and every other request of the remote side not listed here do
  // nothing: the remote side cannot change anything outside the terminal's own screen.
  static int setTermProp(VTermProp prop, VTermValue* value, void* user) {
    TerminalCore& t = self(user);
    switch (prop) {
      case VTERM_PROP_ALTSCREEN:
        t.altScreen_ = value->boolean != 0;
        t.grid_.setAltScreen(t.altScreen_);
        break;
      case VTERM_PROP_CURSORVISIBLE:
        t.cursor_.visible = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORBLINK:
        t.cursor_.blink = value->boolean != 0;
        break;
      case VTERM_PROP_CURSORSHAPE:
        t.cursor_.shape = value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                          : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                             : CursorShape::Block;
        break;
      case VTERM_PROP_MOUSE:
        t.mouseMode_ = value->number == VTERM_PROP_MOUSE_CLICK  ? MouseMode::Click
                       : value->number == VTERM_PROP_MOUSE_DRAG ? MouseMode::Drag
                       : value->number == VTERM_PROP_MOUSE_MOVE ? MouseMode::Move
                                                                : MouseMode::None;
        break;
      case VTERM_PROP_REVERSE:
        t.reverseVideo_ = value->boolean != 0;
        t.grid_.setReverse(t.reverseVideo_);
        break;
      default:
        break;
    }
    markRows(t, t.cursor_.row, t.cursor_.row + 1);
    return 1;
  }

  static int bell(void*) { return 1; }

  static void output(const char* bytes, std::size_t len, void* user) {
    TerminalCore& t = self(user);
    if (t.muted_) {
      return;
    }
    const Bytes& sink = t.typing_ ? t.typed_ : t.reply_;
    if (sink) {
      sink(std::string_view(bytes, len));
    }
  }

  static constexpr VTermStateCallbacks kState = {
      .putglyph = &putGlyph,
      .movecursor = &moveCursor,
      .scrollrect = &scrollRect,
      .moverect = nullptr,
      .erase = &erase,
      .initpen = nullptr,
      .setpenattr = &setPenAttr,
      .settermprop = &setTermProp,
      .bell = &bell,
      .resize = &resize,
      .setlineinfo = &setLineInfo,
  };
};

// libvterm's state layer parses and keeps the modes, the pen and the cursor; the cells
// are ours (ScreenGrid), so scrolling and handing lines to the scrollback copy nothing
// but the line itself.
TerminalCore::TerminalCore(int rows, int cols, std::size_t scrollbackLines)
    : vt_(vterm_new(std::max(rows, 1), std::max(cols, 1)), &vterm_free),
      state_(vterm_obtain_state(vt_.get())),
      scrollback_(scrollbackLines),
      grid_(std::max(rows, 1), std::max(cols, 1), state_, scrollback_),
      rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)) {
  vterm_set_utf8(vt_.get(), 1);
  vterm_output_set_callback(vt_.get(), &Hooks::output, this);
  vterm_state_set_callbacks(state_, &Hooks::kState, this);
  vterm_state_reset(state_, 1);
  setDefaultColors(defaultFg_, defaultBg_);
}

TerminalCore::~TerminalCore() = default;

// libvterm keeps a run of text on the stack while it decodes it, so a large block goes in
// as pieces of bounded size.
void TerminalCore::feed(std::string_view bytes) {
  grid_.beginBurst();
  constexpr std::size_t kPiece = 16 * 1024;
  while (bytes.size() > kPiece) {
    feedPiece(bytes.substr(0, kPiece));
    bytes.remove_prefix(kPiece);
  }
  feedPiece(bytes);
  grid_.endBurst();
}

// libvterm decodes each write on its own, so a character cut at the end of a write waits
// here for the rest of it, and goes in with the bytes that follow it, in one write.
void TerminalCore::feedPiece(std::string_view bytes) {
  std::string joined;
  if (!partial_.empty()) {
    joined = std::exchange(partial_, std::string());
    joined.append(bytes);
    bytes = joined;
  }
  const std::size_t cut = incompleteTail(bytes);
  partial_.assign(bytes.substr(bytes.size() - cut));
  bytes.remove_suffix(cut);
  if (!bytes.empty()) {
    std::string scratch;
    write(wholeCharacters(bytes, scratch));
  }
}

// libvterm's parser reads past the end of what it is given while it copies a control
// string, so it always gets a copy of ours, which ends in a NUL. A request to repeat the
// last character ends a write: libvterm gets it cancelled, and the core answers it.
void TerminalCore::write(std::string_view bytes) {
  while (!bytes.empty()) {
    writeBuffer_.clear();
    bytes.remove_prefix(sequenceLimit_.append(bytes, writeBuffer_));
    feedWatched(writeBuffer_);
    if (const std::optional<int> count = sequenceLimit_.takeRepeat()) {
      repeatLastGlyph(*count);
    }
  }
}

// The output goes to libvterm in pieces that end where the watch found a sequence the core
// acts on, so the core acts where the sequence stands in the stream. For a request the core
// answers itself, libvterm's own answer is dropped: its last byte goes in alone, muted.
void TerminalCore::feedWatched(std::string_view buffer) {
  std::size_t at = 0;
  while (at < buffer.size()) {
    const WatchStop stop = watch_.next(buffer, at);
    const bool answered = stop.event == WatchEvent::PrimaryAttributes ||
                          stop.event == WatchEvent::SecondaryAttributes ||
                          stop.event == WatchEvent::TertiaryAttributes ||
                          stop.event == WatchEvent::CursorReport ||
                          stop.event == WatchEvent::DecCursorReport;
    if (answered) {
      input(buffer.substr(at, stop.end - 1 - at));
      muted_ = true;
      input(buffer.substr(stop.end - 1, 1));
      muted_ = false;
    } else {
      input(buffer.substr(at, stop.end - at));
    }
    at = stop.end;
    act(stop.event);
  }
}

// The glyph as libvterm put it on the screen (its character set applied, combining marks
// joined), as much of it as a cell holds. Every glyph passes here: it is only copied.
void TerminalCore::keepLastGlyph(const VTermGlyphInfo& info) {
  std::size_t i = 0;
  for (; i < lastGlyph_.size() && info.chars[i] != 0; ++i) {
    lastGlyph_[i] = info.chars[i];
  }
  if (i < lastGlyph_.size()) {
    lastGlyph_[i] = 0;
  }
  lastGlyphWidth_ = info.width;
}

// The last glyph printed again `count` times, as text (so wrapping, insert mode and the
// pen work as for any text), but no more often than fits in the rest of the cursor's row
// (once at least). A glyph of no width is not repeated: there is nothing to see, and it
// would not move the cursor.
void TerminalCore::repeatLastGlyph(int count) {
  if (lastGlyph_[0] == 0 || lastGlyphWidth_ < 1) {
    return;
  }
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  const VTermLineInfo* line = vterm_state_get_lineinfo(state_, pos.row);
  const int rowWidth = line != nullptr && line->doublewidth ? cols_ / 2 : cols_;
  const int copies = std::min(count, std::max((rowWidth - pos.col) / lastGlyphWidth_, 1));
  std::string glyph;
  for (std::size_t i = 0; i < lastGlyph_.size() && lastGlyph_[i] != 0; ++i) {
    appendUtf8(glyph, lastGlyph_[i]);
  }
  // The first copy wraps at the margin if it must; the others then fit in the row.
  input(glyph);
  const int rest = copies - 1;
  if (rest == 0) {
    return;
  }
  // Inserted one by one, each copy would shift the rest of the row again: one shift makes
  // room for all of them, and they are written over it. libvterm shifts by one cell for
  // each glyph it inserts, whatever its width; so does this.
  const bool inserting = sequenceLimit_.insertMode();
  if (inserting) {
    const std::string room = "\x1b[" + std::to_string(rest) + "@\x1b[4l";
    input(room);
  }
  constexpr int kCopiesPerWrite = 256;  // libvterm decodes a write on its stack
  for (int left = rest; left > 0; left -= kCopiesPerWrite) {
    std::string text;
    for (int i = std::min(left, kCopiesPerWrite); i > 0; --i) {
      text.append(glyph);
    }
    input(text);
  }
  if (inserting) {
    input("\x1b[4h");
  }
}

void TerminalCore::input(std::string_view bytes) {
  if (!bytes.empty()) {
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
  }
}

void TerminalCore::act(WatchEvent event) {
  switch (event) {
    case WatchEvent::PrimaryAttributes: reply(kPrimaryAttributes); break;
    case WatchEvent::SecondaryAttributes: reply(kSecondaryAttributes); break;
    case WatchEvent::TertiaryAttributes: reply(kTertiaryAttributes); break;
    case WatchEvent::CursorReport: cursorReport(false); break;
    case WatchEvent::DecCursorReport: cursorReport(true); break;
    case WatchEvent::ColumnMode:
      if (watch_.leftRightMargins()) input(kColumnModeLeftRight);
      input(kColumnMode);
      break;
    case WatchEvent::FullReset:
      // libvterm's reset leaves the alternate screen shown and the mouse reported.
      input(fullResetCompletion());
      break;
    case WatchEvent::SoftReset: resetModes(); break;
    case WatchEvent::CursorRestored: input(watch_.charsetBytes()); break;
    case WatchEvent::CharsetChanged:
    case WatchEvent::FaintChanged:
    case WatchEvent::None:
      break;
  }
  lineDrawing_ = watch_.lineDrawing();
  grid_.setFaint(watch_.faint());
}

void TerminalCore::reply(std::string_view bytes) {
  if (reply_) {
    reply_(bytes);
  }
}

// In origin mode the position counts from the margins' top left corner.
void TerminalCore::cursorReport(bool dec) {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  int row = pos.row + 1;
  int col = pos.col + 1;
  if (watch_.originMode()) {
    row -= watch_.marginTop();
    if (watch_.leftRightMargins()) col -= watch_.marginLeft();
  }
  const std::string text = (dec ? "\x1b[?" : "\x1b[") + std::to_string(row) + ";" +
                           std::to_string(col) + (dec ? ";1R" : "R");
  reply(text);
}

// libvterm's reset leaves the alternate screen shown, and the pen, autowrap, origin mode,
// the margins and the mouse tracking as they were.
std::string TerminalCore::fullResetCompletion() {
  return "\x1b[?1047l\x1b[2J" + std::string(kInitialModes) + "\x1b[H";
}

void TerminalCore::resetModes() {
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  input(kInitialModes);
  input("\x1b[" + std::to_string(pos.row + 1) + ";" + std::to_string(pos.col + 1) + "H");
}

void TerminalCore::startNewSession() {
  partial_.clear();
  write("\x18");  // a cancel ends any sequence the old session left unfinished
  if (altScreen_) {
    // The margins go first: the cursor the primary screen gets back would be held in them.
    input("\x1b[?6l\x1b[?69l\x1b[r\x1b[?1049l");
  }
  watch_.reset();
  resetModes();
  act(WatchEvent::None);
}

Cursor TerminalCore::cursor() const {
  Cursor c = cursor_;
  VTermPos pos;
  vterm_state_get_cursorpos(state_, &pos);
  c.row = pos.row;
  c.col = pos.col;
  return c;
}

void TerminalCore::resize(int rows, int cols) {
  rows = std::max(rows, 1);
  cols = std::max(cols, 1);
  if (rows == rows_ && cols == cols_) {
    return;
  }
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_.get(), rows, cols);
  watch_.setRows(rows);
  damage_.firstRow = 0;
  damage_.endRow = rows;
}

void TerminalCore::setPalette(const std::array<Rgb, 16>& colours) {
  for (int i = 0; i < 16; ++i) {
    const VTermColor c = toVTerm(colours[static_cast<std::size_t>(i)]);
    vterm_state_set_palette_color(state_, i, &c);
  }
  damage_.firstRow = 0;
  damage_.endRow = rows_;
}

void TerminalCore::setDefaultColors(Rgb foreground, Rgb background) {
  defaultFg_ = foreground;
  defaultBg_ = background;
  const VTermColor fg = toVTerm(foreground);
  const VTermColor bg = toVTerm(background);
  vterm_state_set_default_colors(state_, &fg, &bg);
  damage_.firstRow = 0;
  damage_.endRow = rows_;
}

Rgb TerminalCore::resolve(const VTermColor& colour, bool foreground) const {
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return foreground ? defaultFg_ : defaultBg_;
  }
  VTermColor c = colour;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    vterm_state_convert_color_to_rgb(state_, &c);
  }
  return Rgb{c.rgb.red, c.rgb.green, c.rgb.blue};
}

void TerminalCore::screenLine(int row, VTermScreenCell* cells) const {
  if (row < 0 || row >= grid_.rows()) {
    std::fill_n(cells, cols_, blankCell());
    return;
  }
  grid_.readRow(row, cells);
}

VTermScreenCell TerminalCore::cell(int row, int col) const { return grid_.cell(row, col); }

std::string TerminalCore::screenText(int row) const {
  std::vector<VTermScreenCell> cells(static_cast<std::size_t>(cols_));
  screenLine(row, cells.data());
  return cellsText(cells.data(), cols_);
}

std::string TerminalCore::historyText(std::size_t index) const {
  std::vector<VTermScreenCell> cells(static_cast<std::size_t>(cols_));
  scrollback_.line(index, cells.data(), cols_);
  return cellsText(cells.data(), cols_);
}

Damage TerminalCore::takeDamage() {
  const GridDamage cells = grid_.take();
  if (cells.firstRow >= 0) {
    Hooks::markRows(*this, cells.firstRow, cells.endRow);
  }
  damage_.linesPushed += cells.linesPushed;
  Damage d = damage_;
  damage_ = Damage{};
  return d;
}

template <typename F>
void TerminalCore::asTyped(F&& f) {
  typing_ = true;
  f();
  typing_ = false;
}

void TerminalCore::key(VTermKey key, VTermModifier mods) {
  if (!watch_.extendedKeys()) {
    const auto alt = static_cast<VTermModifier>(mods & VTERM_MOD_ALT);
    switch (key) {
      case VTERM_KEY_ENTER:
      case VTERM_KEY_ESCAPE:
        mods = alt;
        break;
      case VTERM_KEY_TAB:
        mods = static_cast<VTermModifier>(alt | (mods & VTERM_MOD_SHIFT));
        break;
      case VTERM_KEY_BACKSPACE:
        if (mods & VTERM_MOD_CTRL) {
          typeLegacy("\b", mods);
          return;
        }
        mods = alt;
        break;
      default:
        break;
    }
  }
  asTyped([&] { vterm_keyboard_key(vt_.get(), key, mods); });
}

void TerminalCore::character(std::uint32_t codePoint, VTermModifier mods) {
  if (watch_.extendedKeys() || mods == VTERM_MOD_NONE) {
    asTyped([&] { vterm_keyboard_unichar(vt_.get(), codePoint, mods); });
    return;
  }
  std::string bytes;
  appendUtf8(bytes, (mods & VTERM_MOD_CTRL) ? controlCode(codePoint) : codePoint);
  typeLegacy(std::move(bytes), mods);
}

// Bytes of a key as xterm sends them without extended keys: Alt puts ESC before them.
void TerminalCore::typeLegacy(std::string bytes, VTermModifier mods) {
  if (mods & VTERM_MOD_ALT) {
    bytes.insert(bytes.begin(), '\x1b');
  }
  typeBytes(bytes);
}

void TerminalCore::typeBytes(std::string_view bytes) {
  if (typed_ && !bytes.empty()) {
    typed_(bytes);
  }
}

void TerminalCore::paste(std::string_view utf8) {
  asTyped([&] { vterm_keyboard_start_paste(vt_.get()); });
  typeBytes(pasteBytes(utf8));
  asTyped([&] { vterm_keyboard_end_paste(vt_.get()); });
}

// libvterm 0.1.4 reports the mouse even after tracking was turned off: only while a
// program tracks it does it get there.
void TerminalCore::mouseMove(int row, int col, VTermModifier mods) {
  if (mouseMode_ == MouseMode::None) return;
  asTyped([&] { vterm_mouse_move(vt_.get(), row, col, mods); });
}

void TerminalCore::mouseButton(int button, bool pressed, VTermModifier mods) {
  if (mouseMode_ == MouseMode::None) return;
  asTyped([&] { vterm_mouse_button(vt_.get(), button, pressed, mods); });
}

void TerminalCore::focusIn() {
  asTyped([&] { vterm_state_focus_in(state_); });
}

void TerminalCore::focusOut() {
  asTyped([&] { vterm_state_focus_out(state_); });
}

}  // namespace corvanthel::terminal_view
