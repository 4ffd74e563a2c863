// The core keeps its own cells under libvterm's state layer. These tests feed the same
// random mix of output (text, colours, wide and combining characters, erasing, scrolling
// regions, margins, inserted and deleted lines and characters, the alternate screen,
// double-width lines, protected cells, resizes) to the core and to libvterm's own screen,
// and hold every cell, the cursor and every line of the history to be the same.

#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "terminal-view/TerminalCore.h"

using corvanthel::terminal_view::TerminalCore;

namespace {

// libvterm's own screen, its history kept in a Scrollback of its own as the core's was
// before it kept its own cells.
class ReferenceScreen {
 public:
  ReferenceScreen(int rows, int cols,
                  std::size_t historyLimit = corvanthel::terminal_view::Scrollback::kMaxLines)
      : vt_(vterm_new(rows, cols), &vterm_free), rows_(rows), cols_(cols), history_(historyLimit) {
    vterm_set_utf8(vt_.get(), 1);
    screen_ = vterm_obtain_screen(vt_.get());
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_set_callbacks(screen_, &kCallbacks, this);
    vterm_screen_reset(screen_, 1);
  }

  // The core completes a full reset as a terminal does (libvterm's leaves modes behind).
  static std::string completed(std::string bytes) {
    if (bytes == "\x1b" "c") {
      bytes += TerminalCore::fullResetCompletion();
    }
    return bytes;
  }
  void feed(const std::string& bytes) { feedAsIs(completed(bytes)); }
  void feedAsIs(const std::string& bytes) {
    vterm_input_write(vt_.get(), bytes.data(), bytes.size());
  }
  void resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_.get(), rows, cols);
  }
  VTermScreenCell cell(int row, int col) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  VTermPos cursor() const {
    VTermPos pos;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_.get()), &pos);
    return pos;
  }
  const corvanthel::terminal_view::Scrollback& history() const { return history_; }

 private:
  static int push(int cols, const VTermScreenCell* cells, void* user) {
    static_cast<ReferenceScreen*>(user)->history_.push(cells, cols);
    return 1;
  }
  static int pop(int cols, VTermScreenCell* cells, void* user) {
    return static_cast<ReferenceScreen*>(user)->history_.pop(cells, cols) ? 1 : 0;
  }
  static constexpr VTermScreenCallbacks kCallbacks = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = nullptr,
      .bell = nullptr,
      .resize = nullptr,
      .sb_pushline = &push,
      .sb_popline = &pop,
  };

  std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
  VTermScreen* screen_ = nullptr;
  int rows_;
  int cols_;
  corvanthel::terminal_view::Scrollback history_;
};

bool sameColour(const VTermColor& a, const VTermColor& b, bool foreground) {
  const bool defaultA = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&a) : VTERM_COLOR_IS_DEFAULT_BG(&a);
  const bool defaultB = foreground ? VTERM_COLOR_IS_DEFAULT_FG(&b) : VTERM_COLOR_IS_DEFAULT_BG(&b);
  if (defaultA || defaultB) {
    return defaultA == defaultB;
  }
  if (VTERM_COLOR_IS_INDEXED(&a) != VTERM_COLOR_IS_INDEXED(&b)) {
    return false;
  }
  if (VTERM_COLOR_IS_INDEXED(&a)) {
    return a.indexed.idx == b.indexed.idx;
  }
  return a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

std::string describeDifference(const VTermScreenCell& a, const VTermScreenCell& b) {
  if (a.chars[0] != b.chars[0]) {
    return "character " + std::to_string(a.chars[0]) + " against " + std::to_string(b.chars[0]);
  }
  if (a.chars[0] != 0 && a.chars[0] != 0xFFFFFFFFu) {
    for (int k = 1; k < VTERM_MAX_CHARS_PER_CELL; ++k) {
      if (a.chars[k] != b.chars[k]) {
        return "combining character " + std::to_string(k);
      }
      if (a.chars[k] == 0) {
        break;
      }
    }
  }
  if (a.width != b.width) {
    return "width " + std::to_string(a.width) + " against " + std::to_string(b.width);
  }
  const VTermScreenCellAttrs &x = a.attrs, &y = b.attrs;
  if (x.bold != y.bold || x.underline != y.underline || x.italic != y.italic ||
      x.blink != y.blink || x.reverse != y.reverse || x.strike != y.strike || x.font != y.font ||
      x.dwl != y.dwl || x.dhl != y.dhl) {
    return "attributes";
  }
  if (!sameColour(a.fg, b.fg, true)) {
    return "foreground";
  }
  if (!sameColour(a.bg, b.bg, false)) {
    return "background";
  }
  return {};
}

// Compares the screens, the cursors and the newest `historyLines` lines of the histories.
::testing::AssertionResult sameTerminal(const TerminalCore& core, const ReferenceScreen& ref,
                                        std::size_t historyLines) {
  std::vector<VTermScreenCell> row(static_cast<std::size_t>(core.cols()));
  for (int r = 0; r < core.rows(); ++r) {
    core.screenLine(r, row.data());
    for (int c = 0; c < core.cols(); ++c) {
      const std::string diff = describeDifference(row[static_cast<std::size_t>(c)], ref.cell(r, c));
      if (!diff.empty()) {
        return ::testing::AssertionFailure()
               << "screen row " << r << ", column " << c << ": " << diff;
      }
    }
  }
  const VTermPos a = {core.cursor().row, core.cursor().col};
  const VTermPos b = ref.cursor();
  if (a.row != b.row || a.col != b.col) {
    return ::testing::AssertionFailure()
           << "cursor at " << a.row << "," << a.col << " against " << b.row << "," << b.col;
  }
  const corvanthel::terminal_view::Scrollback& history = ref.history();
  if (core.scrollback().size() != history.size()) {
    return ::testing::AssertionFailure()
           << core.scrollback().size() << " lines of history against " << history.size();
  }
  const std::size_t from = history.size() > historyLines ? history.size() - historyLines : 0;
  std::vector<VTermScreenCell> expected(512);
  std::vector<VTermScreenCell> line(512);
  for (std::size_t i = from; i < history.size(); ++i) {
    history.line(i, expected.data(), 512);
    core.scrollback().line(i, line.data(), 512);
    for (std::size_t c = 0; c < line.size(); ++c) {
      const std::string diff = describeDifference(line[c], expected[c]);
      if (!diff.empty()) {
        return ::testing::AssertionFailure()
               << "history line " << i << ", column " << c << ": " << diff;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

class OutputMix {
 public:
  explicit OutputMix(unsigned seed) : rng_(seed) {}

  int pick(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }

  std::string next() {
    static const char* words[] = {"alpha",
                                  "beta",
                                  "x",
                                  "config",
                                  "deploy",
                                  "\xC3\xA9t\xC3\xA9",
                                  "e\xCC\x81",
                                  "\xE4\xB8\xAD\xE6\x96\x87",
                                  "\xED\x95\x9C",
                                  "a\xCC\x81\xCC\x82",
                                  "\t",
                                  " "};
    const std::string n = std::to_string(1 + pick(5));
    switch (pick(40)) {
      case 0:
        return "\r\n";
      case 1:
        return "\n";
      case 2:
        return "\r";
      case 3:
        return "\b";
      case 4:
        return "\x1b[" + std::to_string(pick(12)) + ";" + std::to_string(pick(32)) + "H";
      case 5:
        return "\x1b[" + n + "ABCD"[pick(4)];
      case 6:
        return "\x1b[" + std::to_string(pick(3)) + "J";
      case 7:
        return "\x1b[" + std::to_string(pick(3)) + "K";
      case 8:
        return "\x1b[" + n + "X";
      case 9:
        return "\x1b[" + n + "LM"[pick(2)];
      case 10:
        return "\x1b[" + n + "@P"[pick(2)];
      case 11:
        return "\x1b[" + n + "ST"[pick(2)];
      case 12:
        return "\x1b[" + std::to_string(1 + pick(6)) + ";" + std::to_string(4 + pick(8)) + "r";
      case 13:
        return "\x1b[r";
      case 14:
        return pick(2) ? "\x1bM"
                       : "\x1b"
                         "D";
      case 15:
        return pick(2) ? "\x1b"
                         "7"
                       : "\x1b"
                         "8";
      case 16:
        return std::string("\x1b[?") +
               (pick(3) == 0 ? "47"
                : pick(2)    ? "1049"
                             : "1047") +
               "hl"[pick(2)];
      case 17:
        return pick(8) == 0 ? std::string("\x1b[?5") + "hl"[pick(2)] : "";
      case 18:
        return std::string("\x1b#") + "3456"[pick(4)];
      case 19:
        return std::string("\x1b[") + "01"[pick(2)] + "\"q";
      case 20:
        return std::string("\x1b[?") + "012"[pick(3)] + "JK"[pick(2)];
      case 21:
        return "\x1b[?69h\x1b[" + std::to_string(1 + pick(5)) + ";" + std::to_string(8 + pick(20)) +
               "s";
      case 22:
        return "\x1b[?69l";
      case 23:
        return pick(10) == 0 ? "\x1b"
                               "c"
                             : "\x1b#8";
      case 24:
        return "\x1b[" + std::to_string(pick(2) ? 38 : 48) + ";5;" + std::to_string(pick(256)) +
               "m";
      case 25:
        return "\x1b[38;2;" + std::to_string(pick(256)) + ";" + std::to_string(pick(256)) + ";" +
               std::to_string(pick(256)) + "m";
      case 26: {
        static const int sgr[] = {0,  1,  3,  4,  5,  7,  9,  11, 10, 21, 22,
                                  23, 24, 25, 27, 29, 31, 42, 39, 49, 95, 104};
        return "\x1b[" + std::to_string(sgr[pick(22)]) + "m";
      }
      case 27:
        return "\x1b"
               "E";
      default:
        return words[pick(12)];
    }
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

TEST(ScreenGridAgainstLibvterm, EveryCellCursorAndHistoryLineMatch) {
  for (const unsigned seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OutputMix mix(seed);
    int rows = 8 + mix.pick(6);
    int cols = 20 + mix.pick(20);
    TerminalCore core(rows, cols, corvanthel::terminal_view::Scrollback::kMaxLines);
    ReferenceScreen ref(rows, cols);
    std::string fed;
    for (int step = 0; step < 6000; ++step) {
      const std::string bytes = mix.next();
      fed += bytes;
      core.feed(bytes);
      ref.feed(bytes);
      if (step % 500 == 499) {
        rows = 3 + mix.pick(14);
        cols = 10 + mix.pick(40);
        core.resize(rows, cols);
        ref.resize(rows, cols);
        fed += "<resize " + std::to_string(cols) + "x" + std::to_string(rows) + ">";
      }
      if (step % 20 == 19) {
        ASSERT_TRUE(sameTerminal(core, ref, 40))
            << "after step " << step << ", the last bytes were "
            << ::testing::PrintToString(fed.substr(fed.size() > 200 ? fed.size() - 200 : 0));
      }
    }
    ASSERT_TRUE(sameTerminal(core, ref, corvanthel::terminal_view::Scrollback::kMaxLines));
    EXPECT_GT(core.scrollback().size(), 20u) << "the mix scrolls lines into the history";
  }
}

// A block of output goes in at once, as a flood arrives: the lines it scrolls past the
// history's limit before it ends are never stored, and what is kept (every cell of the
// screen and of the history, the count of lines dropped) is what the same output gives
// fed a piece at a time. The blocks hold the mix's reverse video, scrolling regions,
// alternate screen and resets; the grid changes between them.
TEST(ScreenGridAgainstLibvterm, ABlockOfOutputKeepsWhatItsPiecesWouldKeep) {
  for (const unsigned seed : {5u, 6u, 7u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OutputMix mix(seed);
    int rows = 8 + mix.pick(6);
    int cols = 20 + mix.pick(20);
    constexpr std::size_t kLimit = 30;
    TerminalCore core(rows, cols, kLimit);
    ReferenceScreen ref(rows, cols, kLimit);
    for (int block = 0; block < 8; ++block) {
      std::string bytes;
      std::string completed;  // the block with the core's completion of each full reset
      for (int step = 0; step < 1500; ++step) {
        const std::string piece = mix.next();
        bytes += piece;
        completed += ReferenceScreen::completed(piece);
      }
      // Newlines enough to scroll the history's limit through several times over.
      const std::string lines(3 * kLimit, '\n');
      bytes += lines + "last line of block " + std::to_string(block) + "\r\n" + lines;
      completed += lines + "last line of block " + std::to_string(block) + "\r\n" + lines;
      // libvterm gets the block in one write too: libvterm 0.1.4 does not always scroll
      // the same when its input is cut in other places.
      ref.feedAsIs(completed);
      core.feed(bytes);
      ASSERT_TRUE(sameTerminal(core, ref, kLimit)) << "after block " << block;
      ASSERT_EQ(core.scrollback().dropped(), ref.history().dropped()) << "after block " << block;
      rows = 3 + mix.pick(14);
      cols = 10 + mix.pick(40);
      core.resize(rows, cols);
      ref.resize(rows, cols);
    }
  }
}
