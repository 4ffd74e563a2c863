// Requests to repeat the last character (ESC [ n b) in every context the screen can be in
// when they come: each returns at once (this program runs under a short time-out, so a
// request that never ends fails it) and leaves the screen as printing the glyph again
// would, no further than the end of the row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "terminal-view/TerminalCore.h"

using corvanthel::terminal_view::TerminalCore;

namespace {

struct Case {
  const char* what;
  std::string input;
  std::vector<std::string> rows;  // the first rows of the screen afterwards
  int cursorCol;
};

const std::string kAcute = "\xCC\x81";      // U+0301, a combining mark
const std::string kZeroWidth = "\xE2\x80\x8B";  // U+200B
const std::string kWide = "\xE4\xB8\xAD";   // a CJK character, two cells
const std::string kLine = "\xE2\x94\x80";   // what the DEC line drawing set shows for "q"

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

std::string times(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A screen of 4 rows and 20 columns.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"nothing printed yet", "\x1b[3b", {""}, 0},
      {"a mark after a cursor move (the eleven bytes)", "x\x1b[9G" + kAcute + "\x1b[3b",
       {"x" + spaces(7) + kAcute}, 8},
      {"a zero-width character after a cursor move", "x\x1b[5G" + kZeroWidth + "\x1b[3b",
       {"x" + spaces(3) + kZeroWidth}, 4},
      {"a mark after a line feed", "x\r\n" + kAcute + "\x1b[2b", {"x", kAcute}, 0},
      {"a mark after a backspace takes the cell alone", "ab\b" + kAcute + "\x1b[2b",
       {"a" + kAcute}, 1},
      {"a mark first", kAcute + "\x1b[5b", {kAcute}, 0},
      {"a mark behind its character repeats both", "e" + kAcute + "\x1b[2b",
       {times("e" + kAcute, 3)}, 3},
      {"a plain character", "x\x1b[3b", {"xxxx"}, 4},
      {"no count is one", "x\x1b[b", {"xx"}, 2},
      {"a count of zero is one", "x\x1b[0b", {"xx"}, 2},
      {"a huge count stops at the margin", "x\x1b[99999999999b", {times("x", 20)}, 19},
      {"a count behind other arguments", "x\x1b[2;9b", {"xxx"}, 3},
      {"a wide character", kWide + "\x1b[2b", {times(kWide, 3)}, 6},
      {"a wide character at the margin goes on the next row",
       "\x1b[19G" + kWide + "\x1b[5b", {spaces(18) + kWide, kWide}, 2},
      {"a wide character repeated up to the margin", "\x1b[15G" + kWide + "\x1b[9b",
       {spaces(14) + times(kWide, 3)}, 18},
      {"after a character at the margin", "\x1b[20Gx\x1b[2b", {spaces(19) + "x", "x"}, 1},
      {"in insert mode", "\x1b[4habc\x1b[2D\x1b[2b", {"accbc"}, 3},
      {"inside the left and right margins", "\x1b[?69h\x1b[3;8s\x1b[5Gx\x1b[30b",
       {spaces(4) + times("x", 16)}, 19},
      {"on a double-width line", "\x1b#6x\x1b[30b", {times("x", 10)}, 9},
      {"a line drawing character", "\x1b(0q\x1b[3b\x1b(B", {times(kLine, 4)}, 4},
      {"a control inside the request", "x\x1b[3\rb", {"xxx"}, 3},
      {"a request with a leader is no repeat", "x\x1b[?3b", {"x"}, 1},
      {"a request with an intermediate byte is no repeat", "x\x1b[3 b", {"x"}, 1},
      {"a sequence broken off before its end is no repeat", "x\x1b[3<b", {"xb"}, 2},
      {"after a reset", "x\x1b" "c\x1b[2b", {"xx"}, 2},
      {"a C1 control as UTF-8", "\xC2\x85\x1b[2b", {times("\xEF\xBF\xBD", 3)}, 3},
      {"a repeat of a repeat", "x\x1b[2b\x1b[2b", {"xxxxx"}, 5},
  };
  return all;
}

void expectScreen(const TerminalCore& core, const Case& c, const char* how) {
  for (std::size_t row = 0; row < c.rows.size(); ++row) {
    EXPECT_EQ(core.screenText(static_cast<int>(row)), c.rows[row]) << c.what << ", " << how;
  }
  EXPECT_EQ(core.cursor().col, c.cursorCol) << c.what << ", " << how;
}

}  // namespace

TEST(TerminalRepeat, EveryContextReturnsAndRepeatsWhatWasPrintedLast) {
  for (const Case& c : cases()) {
    TerminalCore whole(4, 20, 10);
    whole.feed(c.input);
    expectScreen(whole, c, "whole");
    TerminalCore bytes(4, 20, 10);
    for (char b : c.input) bytes.feed(std::string_view(&b, 1));
    expectScreen(bytes, c, "byte by byte");
  }
}

// A combining mark at the start of a write joins the character before it when the
// cursor has not moved since; the repeat is of the joined glyph.
TEST(TerminalRepeat, AMarkWrittenApartJoinsItsCharacterAndRepeatsWithIt) {
  TerminalCore core(4, 20, 10);
  core.feed("e");
  core.feed(kAcute + "\x1b[2b");
  EXPECT_EQ(core.screenText(0), times("e" + kAcute, 3));
}

// A flood of requests costs no more than the rows they fill: a thousand requests of the
// largest count after a mark, a wide character and a plain one, then text that shows.
TEST(TerminalRepeat, AFloodOfRequestsEnds) {
  TerminalCore core(24, 80, 100);
  std::string flood;
  for (const std::string& glyph : {kAcute, kWide, std::string("y")}) {
    flood += "\x1b[H" + glyph;
    for (int i = 0; i < 1000; ++i) flood += "\x1b[65535b\r";
  }
  core.feed(flood + "\x1b[2;1Hend");
  EXPECT_EQ(core.screenText(0), times("y", 80));
  EXPECT_EQ(core.screenText(1), "end");
}

// Where the copies fit in the row, a repeat shows what printing the glyph again that many
// times shows: the same cells, pen and cursor, in insert mode too (whatever turned it on
// or off before).
TEST(TerminalRepeat, ARepeatShowsWhatPrintingTheGlyphAgainShows) {
  struct Shape {
    const char* what;
    std::string before;
    std::string glyph;
    int count;
  };
  const std::vector<Shape> shapes = {
      {"plain", "ab", "x", 5},
      {"with a pen", "\x1b[1;31m", "x", 3},
      {"a mark joined", "", "e" + kAcute, 4},
      {"wide", "", kWide, 3},
      {"line drawing", "\x1b(0", "q", 5},
      {"on a double-width line", "\x1b#6", "x", 4},
      {"inside margins", "\x1b[?69h\x1b[3;8s\x1b[5G", "x", 3},
      {"in insert mode", "\x1b[4habcdef\x1b[4G", "x", 3},
      {"a wide glyph in insert mode", "\x1b[4habcdef\x1b[3G", kWide, 2},
      {"in insert mode up to the margin", "\x1b[4h" + times("a", 15) + "\x1b[1G", "x", 4},
      {"insert mode set among other modes", "\x1b[4;20habc\x1b[1G", "x", 2},
      {"insert mode turned off", "\x1b[4h\x1b[4labc\x1b[1G", "x", 2},
      {"a private mode of the same number", "\x1b[?4habc\x1b[1G", "x", 2},
      {"insert mode after a reset", "\x1b[4h\x1b" "cabc\x1b[1G", "x", 2},
      {"insert mode after a soft reset", "\x1b[4habc\x1b[1G\x1b[!p", "x", 2},
  };
  for (const Shape& s : shapes) {
    TerminalCore repeated(4, 20, 10);
    repeated.feed(s.before + s.glyph + "\x1b[" + std::to_string(s.count) + "b");
    TerminalCore printed(4, 20, 10);
    printed.feed(s.before + times(s.glyph, s.count + 1));
    for (int row = 0; row < 4; ++row) {
      EXPECT_EQ(repeated.screenText(row), printed.screenText(row)) << s.what << ", row " << row;
    }
    for (int col = 0; col < 20; ++col) {
      const VTermScreenCell a = repeated.cell(0, col);
      const VTermScreenCell b = printed.cell(0, col);
      EXPECT_EQ(a.attrs.bold, b.attrs.bold) << s.what << ", column " << col;
      EXPECT_EQ(repeated.resolve(a.fg, true), printed.resolve(b.fg, true)) << s.what << ", column " << col;
    }
    EXPECT_EQ(repeated.cursor().col, printed.cursor().col) << s.what;
    EXPECT_EQ(repeated.cursor().row, printed.cursor().row) << s.what;
    // What follows is written as after the printed copies: in the same mode.
    repeated.feed("\x1b[1Gz");
    printed.feed("\x1b[1Gz");
    EXPECT_EQ(repeated.screenText(0), printed.screenText(0)) << s.what << ", then more";
  }
}
