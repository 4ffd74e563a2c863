// The terminal as programs that take it for xterm expect it: resets and a new session,
// column mode, saved character sets, the line-drawing set, the reports about itself,
// line attributes and faint text.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "terminal-view/TerminalCore.h"

using corvanthel::terminal_view::isFaint;
using corvanthel::terminal_view::MouseMode;
using corvanthel::terminal_view::TerminalCore;

namespace {

struct Fixture {
  TerminalCore core{24, 80, 1000};
  std::string typed;
  std::string replies;
  Fixture() {
    core.setTypedCallback([this](std::string_view b) { typed += b; });
    core.setReplyCallback([this](std::string_view b) { replies += b; });
  }
  std::string takeTyped() { return std::exchange(typed, std::string()); }
  std::string takeReplies() { return std::exchange(replies, std::string()); }
  std::string report(std::string_view request) {
    replies.clear();
    core.feed(request);
    return takeReplies();
  }
};

// What a full-screen program leaves set: the alternate screen, mouse tracking in SGR
// form, focus reports, bracketed paste, application cursor keys and keypad, margins with
// origin mode, the line-drawing set in G0, extended keys and a hidden cursor.
constexpr std::string_view kProgramModes =
    "\x1b[?1049h\x1b[?1002h\x1b[?1006h\x1b[?1004h\x1b[?2004h\x1b[?1h\x1b="
    "\x1b[5;10r\x1b[?6h\x1b(0\x1b[>4;2m\x1b[?25l";

// A terminal in its initial state, whatever was fed before.
void expectInitialModes(Fixture& f, const std::string& label) {
  EXPECT_FALSE(f.core.altScreen()) << label;
  EXPECT_EQ(f.core.mouseMode(), MouseMode::None) << label;
  f.typed.clear();
  f.core.mouseMove(2, 2, VTERM_MOD_NONE);
  f.core.mouseButton(1, true, VTERM_MOD_NONE);
  f.core.mouseButton(1, false, VTERM_MOD_NONE);
  EXPECT_EQ(f.takeTyped(), "") << label << ": no mouse reports";
  f.core.paste("x");
  EXPECT_EQ(f.takeTyped(), "x") << label << ": paste not bracketed";
  f.core.key(VTERM_KEY_UP, VTERM_MOD_NONE);
  EXPECT_EQ(f.takeTyped(), "\x1b[A") << label << ": normal cursor keys";
  f.core.key(VTERM_KEY_KP_1, VTERM_MOD_NONE);
  EXPECT_EQ(f.takeTyped(), "1") << label << ": numeric keypad";
  f.core.character(',', VTERM_MOD_CTRL);
  EXPECT_EQ(f.takeTyped(), ",") << label << ": no extended keys";
  f.core.focusIn();
  EXPECT_EQ(f.takeTyped(), "") << label << ": no focus reports";
  EXPECT_TRUE(f.core.cursor().visible) << label;
  // No margins and no origin mode: row 30 is the last row, counted from the top.
  EXPECT_EQ(f.report("\x1b[30;1H\x1b[6n"), "\x1b[24;1R") << label;
  f.core.feed("\x1b[1;1H\x1b[2Kq");
  EXPECT_EQ(f.core.screenText(0), "q") << label << ": ASCII in G0";
}

}  // namespace

TEST(TerminalModes, ANewSessionStartsOnATerminalInItsInitialStateBelowTheOldText) {
  Fixture f;
  for (int i = 0; i < 30; ++i) {
    f.core.feed("line " + std::to_string(i) + "\r\n");
  }
  f.core.feed("$ vim notes");
  const std::size_t history = f.core.scrollback().size();
  ASSERT_GT(history, 0u);
  f.core.feed(kProgramModes);
  f.core.feed("\x1b[2J\x1b[Hvim's own screen\x1b]0;half a title");  // cut off mid-string
  ASSERT_TRUE(f.core.altScreen());
  ASSERT_NE(f.core.mouseMode(), MouseMode::None);

  f.core.startNewSession();
  EXPECT_EQ(f.core.scrollback().size(), history) << "the history stays";
  EXPECT_EQ(f.core.historyText(history - 1), "line 6");
  EXPECT_EQ(f.core.screenText(0), "line 7") << "the screen's text stays";
  EXPECT_EQ(f.core.screenText(f.core.cursor().row), "$ vim notes")
      << "the cursor is back on the primary screen where the program was started";
  f.core.feed("\r\nnew login");
  EXPECT_EQ(f.core.screenText(f.core.cursor().row), "new login");
  expectInitialModes(f, "new session");
}

TEST(TerminalModes, FullAndSoftResetEndMouseTrackingWithEveryOtherMode) {
  for (const char* reset : {"\x1b" "c", "\x1b[!p"}) {
    Fixture f;
    f.core.feed(kProgramModes);
    f.core.feed(reset);
    if (std::string_view(reset) == "\x1b[!p") {
      f.core.feed("\x1b[?1049l");  // a soft reset leaves the screen as it is
    }
    expectInitialModes(f, std::string(reset).substr(1));
  }
}

TEST(TerminalModes, ColumnModeClearsTheScreenResetsTheMarginsAndHomesTheCursor) {
  for (const char* mode : {"\x1b[?3h", "\x1b[?3l"}) {
    Fixture f;
    f.core.feed("first\r\nsecond\r\n\x1b[5;10r\x1b[?6h\x1b[3;4H");
    f.core.feed(mode);
    EXPECT_EQ(f.core.screenText(0), "") << mode;
    EXPECT_EQ(f.core.screenText(1), "") << mode;
    EXPECT_EQ(f.core.cursor().row, 0) << mode;
    EXPECT_EQ(f.core.cursor().col, 0) << mode;
    // Origin mode stays, but the margins are the whole screen again.
    EXPECT_EQ(f.report("\x1b[30;1H\x1b[6n"), "\x1b[24;1R") << mode;
  }
  Fixture f;
  f.core.feed("\x1b[?69h\x1b[10;20s\x1b[?6h\x1b[?3h\x1b[1;1Hx");
  EXPECT_EQ(f.core.screenText(0), "x") << "the left margin is reset too";
}

TEST(TerminalModes, SavedCursorKeepsTheCharacterSets) {
  struct Case {
    const char* name;
    const char* bytes;
    const char* shown;
  };
  const Case cases[] = {
      {"G0 designation", "\x1b(0\x1b" "7\x1b(B\x1b" "8q", "\xE2\x94\x80"},
      {"shift to G1", "\x1b)0\x0e\x1b" "7\x0f\x1b" "8q", "\xE2\x94\x80"},
      {"ASCII saved", "\x1b" "7\x1b(0\x1b" "8q", "q"},
      {"restore without a save", "\x1b(0\x1b" "8q", "q"},
      {"designated after the restore", "\x1b(0\x1b" "7\x1b" "8\x1b(Bq", "q"},
      {"cursor too", "ab\x1b" "7\x1b(0cd\x1b" "8q", "abq\xE2\x90\x8D"},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.core.feed(c.bytes);
    EXPECT_EQ(f.core.screenText(0), c.shown) << c.name;
  }
}

TEST(TerminalModes, LineDrawingSetHasEveryGlyph) {
  const std::uint32_t expected[32] = {
      0x0020, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0,  // _ ` a b c d e f
      0x00B1, 0x2424, 0x240B, 0x2518, 0x2510, 0x250C, 0x2514, 0x253C,  // g h i j k l m n
      0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C, 0x2524, 0x2534,  // o p q r s t u v
      0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,  // w x y z { | } ~
  };
  for (const char* designate : {"\x1b(0", "\x1b)0\x0e"}) {
    Fixture f;
    f.core.feed(designate);
    f.core.feed("_`abcdefghijklmnopqrstuvwxyz{|}~");
    for (int i = 0; i < 32; ++i) {
      EXPECT_EQ(f.core.cell(0, i).chars[0], expected[i])
          << "'" << static_cast<char>(0x5F + i) << "' after " << designate + 1;
    }
    f.core.feed("\x1b(B\x0f_y\xE2\xA9\xBD");
    EXPECT_EQ(f.core.cell(0, 32).chars[0], 0x5Fu) << "ASCII again";
    EXPECT_EQ(f.core.cell(0, 33).chars[0], static_cast<std::uint32_t>('y'));
    EXPECT_EQ(f.core.cell(0, 34).chars[0], 0x2A7Du) << "text outside the set stays as it is";
  }
}

TEST(TerminalModes, ReportsAnswerAsAVt220LevelTerminalWithNumbersOnly) {
  struct Case {
    const char* request;
    const char* answer;
  };
  const Case cases[] = {
      {"\x1b[c", "\x1b[?62;6;22c"},
      {"\x1b[0c", "\x1b[?62;6;22c"},
      {"\x1b[>c", "\x1b[>41;354;0c"},
      {"\x1b[>0c", "\x1b[>41;354;0c"},
      {"\x1b[=c", "\x1bP!|00000000\x1b\\"},
      {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
      {"\x1b[3;7H\x1b[?6n", "\x1b[?3;7;1R"},
      // In origin mode the row counts from the top margin, as far as the bottom one.
      {"\x1b[5;20r\x1b[?6h\x1b[4;1H\x1b[6n", "\x1b[4;1R"},
      {"\x1b[5;20r\x1b[?6h\x1b[4;1H\x1b[?6n", "\x1b[?4;1;1R"},
      {"\x1b[5;20r\x1b[?6h\x1b[30;1H\x1b[6n", "\x1b[16;1R"},
      {"\x1b[5;20r\x1b[?6h\x1b[?6l\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
      {"\x1b[?69h\x1b[5;20r\x1b[11;40s\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
  };
  for (const Case& c : cases) {
    Fixture whole;
    EXPECT_EQ(whole.report(c.request), c.answer) << c.request + 1;
    Fixture bytes;
    for (const char ch : std::string_view(c.request)) {
      bytes.core.feed(std::string_view(&ch, 1));
    }
    EXPECT_EQ(bytes.takeReplies(), c.answer) << c.request + 1 << " fed byte by byte";
    EXPECT_TRUE(whole.typed.empty());
  }
}

// libvterm formats its refusal of an unknown status request from a count read as a
// string, and reads a string cut between its ESC and \ from before the write: unknown
// requests end unanswered and the terminal goes on; known ones are answered, however
// the bytes arrive.
TEST(TerminalModes, StatusRequestsForUnknownSettingsEndUnansweredAndTheTerminalGoesOn) {
  struct Case {
    const char* request;
    const char* answer;
  };
  const Case cases[] = {
      {"\x1bP$qx\x1b\\", ""},
      {"\x1bP$qx\x07", ""},
      {"\x1bP$q\x8a\x1b\\", ""},
      {"\x1bP$q\x1b\\", ""},
      {"\x1bP$qmm\x1b\\", ""},
      {"\x1bP$q\x01x\x1b\\", ""},  // a control inside runs apart from the string
      {"\x1bP$q\"p\x1b\\", ""},
      {"\x1bP$qr\x1b\\", "\x1bP1$r1;24r\x1b\\"},
      {"\x1bP$q q\x1b\\", "\x1bP1$r1 q\x1b\\"},
  };
  for (const Case& c : cases) {
    Fixture whole;
    EXPECT_EQ(whole.report(c.request), c.answer) << c.request + 1;
    whole.core.feed("after");
    EXPECT_EQ(whole.core.cursor().col, 5) << c.request + 1;
    Fixture bytes;
    for (const char ch : std::string_view(c.request)) {
      bytes.core.feed(std::string_view(&ch, 1));
    }
    EXPECT_EQ(bytes.takeReplies(), c.answer) << c.request + 1 << " fed byte by byte";
  }
}

TEST(TerminalModes, LineAttributesReachTheCells) {
  struct Case {
    const char* bytes;
    unsigned dwl;
    unsigned dhl;
  };
  const Case cases[] = {
      {"\x1b#6", 1, 0}, {"\x1b#3", 1, 1}, {"\x1b#4", 1, 2}, {"\x1b#6\x1b#5", 0, 0}};
  for (const Case& c : cases) {
    Fixture f;
    f.core.feed("\x1b[2;1Hwide");
    f.core.feed(c.bytes);
    const VTermScreenCell cell = f.core.cell(1, 0);
    EXPECT_EQ(cell.attrs.dwl, c.dwl) << c.bytes + 1;
    EXPECT_EQ(cell.attrs.dhl, c.dhl) << c.bytes + 1;
    EXPECT_EQ(f.core.screenText(1), "wide");
    EXPECT_EQ(f.core.cell(0, 0).attrs.dwl, 0u) << "other lines stay single";
  }
}

TEST(TerminalModes, FaintTextIsKeptOnTheScreenAndInTheHistory) {
  Fixture f;
  f.core.feed("\x1b[2md\x1b[22mn\x1b[2;1mb\x1b[0mn\x1b[38;2;2;2;2mc\x1b[2m\x1b[38;5;2mf"
              "\x1b[m\x1b[38:2::2:2:2mc\x1b[2m\x1b" "7\x1b[m\x1b" "8f");
  const bool faint[] = {true, false, true, false, false, true, false, true};
  for (int col = 0; col < 8; ++col) {
    EXPECT_EQ(isFaint(f.core.cell(0, col)), faint[col]) << "column " << col;
  }
  EXPECT_TRUE(f.core.cell(0, 2).attrs.bold);
  for (int i = 0; i < 30; ++i) {
    f.core.feed("\r\n");
  }
  ASSERT_GT(f.core.scrollback().size(), 0u);
  VTermScreenCell cells[80];
  f.core.scrollback().line(0, cells, 80);
  EXPECT_EQ(f.core.historyText(0), "dnbncfcf");
  EXPECT_TRUE(isFaint(cells[0]));
  EXPECT_FALSE(isFaint(cells[1]));
}
