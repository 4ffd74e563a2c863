#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "terminal-view/TerminalCore.h"

using corvanthel::terminal_view::Rgb;
using corvanthel::terminal_view::TerminalCore;

namespace {

// A core with its typed and reply bytes collected.
struct Fixture {
  TerminalCore core{24, 80, 1000};
  std::string typed;
  std::string replies;
  Fixture() {
    core.setTypedCallback([this](std::string_view b) { typed += b; });
    core.setReplyCallback([this](std::string_view b) { replies += b; });
  }
  std::string takeTyped() { return std::exchange(typed, std::string()); }
};

void feedSplitEveryByte(TerminalCore& core, std::string_view bytes) {
  for (char c : bytes) {
    core.feed(std::string_view(&c, 1));
  }
}

}  // namespace

TEST(TerminalCoreFeed, SplitsInsideCharactersAndSequencesGiveTheSameScreen) {
  const std::string input =
      "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\r\n"
      "\x1b[1;31mred\x1b[0m \x1b[38;5;196mcube\x1b[m\r\n"
      "\x1b[5;10Hmoved\x1b[3;1H\x1b[Kcleared";
  TerminalCore whole(24, 80, 100);
  whole.feed(input);
  for (std::size_t split = 1; split < input.size(); ++split) {
    TerminalCore parts(24, 80, 100);
    parts.feed(std::string_view(input).substr(0, split));
    parts.feed(std::string_view(input).substr(split));
    for (int row = 0; row < 6; ++row) {
      ASSERT_EQ(parts.screenText(row), whole.screenText(row)) << "split at " << split << ", row " << row;
    }
  }
  TerminalCore bytes(24, 80, 100);
  feedSplitEveryByte(bytes, input);
  EXPECT_EQ(bytes.screenText(0), "plain \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
  EXPECT_EQ(bytes.screenText(1), "red cube");
  EXPECT_EQ(bytes.screenText(2), "cleared");
  EXPECT_EQ(bytes.screenText(4), "         moved");
  const VTermScreenCell red = bytes.cell(1, 0);
  EXPECT_TRUE(red.attrs.bold);
}

// A character whose bytes stop short shows the same however the output was cut, also
// when the cut falls right after its last byte.
TEST(TerminalCoreFeed, CharactersCutShortShowTheSameWhereverTheOutputIsSplit) {
  const std::vector<std::string> inputs = {
      "x\xE2\x82"
      "end",
      "x\xF0\x9F\x98"
      "end",
      "x\xC3\xE2\x82\xAC", "x\xE2\x1b[1mbold"};
  for (const std::string& input : inputs) {
    TerminalCore whole(4, 20, 10);
    whole.feed(input);
    const std::string shown = whole.screenText(0);
    for (std::size_t split = 1; split < input.size(); ++split) {
      TerminalCore parts(4, 20, 10);
      parts.feed(std::string_view(input).substr(0, split));
      parts.feed(std::string_view(input).substr(split));
      EXPECT_EQ(parts.screenText(0), shown) << "split at " << split;
    }
    TerminalCore bytes(4, 20, 10);
    feedSplitEveryByte(bytes, input);
    EXPECT_EQ(bytes.screenText(0), shown) << "byte by byte";
  }
  // A control of the C1 range written as a character shows as U+FFFD too, where it
  // stands, instead of moving the cursor back.
  TerminalCore c1(4, 20, 10);
  c1.feed(
      "ab\xC2\x82"
      "c");
  EXPECT_EQ(c1.screenText(0),
            "ab\xEF\xBF\xBD"
            "c");
  TerminalCore core(4, 20, 10);
  feedSplitEveryByte(core, inputs[0]);
  EXPECT_EQ(core.screenText(0),
            "x\xEF\xBF\xBD"
            "end");
}

// A byte that is not UTF-8 shows as U+FFFD wherever it stands in a long run of ASCII,
// which is checked several bytes at a time.
TEST(TerminalCoreFeed, ABadByteAnywhereInARunOfAsciiShowsAsAReplacementCharacter) {
  const std::string ascii = "abcdefghijklmnopqrstuvwxy";
  for (const std::string bad : {"\x80", "\xC3", "\xFF", "\xE2\x82"}) {
    for (std::size_t at = 0; at < ascii.size(); ++at) {  // at the end a lead byte waits
      TerminalCore core(4, 40, 10);
      core.feed(ascii.substr(0, at) + bad + ascii.substr(at));
      EXPECT_EQ(core.screenText(0), ascii.substr(0, at) + "\xEF\xBF\xBD" + ascii.substr(at))
          << "byte " << static_cast<int>(static_cast<unsigned char>(bad[0])) << " at " << at;
    }
  }
}

// A control string whose terminator is cut between its two bytes: libvterm reads past
// the end of the piece with the second byte, which the sanitizer run of the tests sees
// when that piece is a heap block of its own.
TEST(TerminalCoreFeed, ControlStringWithItsEndCutInTwo) {
  Fixture f;
  f.core.feed("\x1bP$qm\x1b");
  const auto last = std::make_unique<char[]>(1);
  last[0] = '\\';
  f.core.feed(std::string_view(last.get(), 1));
  f.core.feed("after");
  EXPECT_EQ(f.core.screenText(0), "after");
}

// More than sixteen arguments in one control sequence, whole and byte by byte: the
// first sixteen count, the rest is left out, and the screen goes on.
TEST(TerminalCoreFeed, ControlSequencesWithTooManyArgumentsAreCut) {
  auto repeated = [](const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
  };
  struct Case {
    std::string sequence;
    bool bold;
  };
  const std::vector<Case> cases = {
      {"\x1b[" + repeated("0;", 15) + "1m", true},  // sixteen arguments: all of them count
      {"\x1b[" + repeated("0;", 16) + "1m", false}, {"\x1b[" + repeated(";", 40) + "1m", false},
      {"\x1b[" + repeated(":", 40) + "t", false},   {"\x1b[" + repeated("1:", 30) + "m", true},
      {"\x1b\x80[" + repeated(":", 20) + "m", false},
  };
  for (const Case& c : cases) {
    for (const bool split : {false, true}) {
      TerminalCore core(4, 20, 10);
      const std::string input = c.sequence + "B\x1b[m ok";
      if (split) {
        feedSplitEveryByte(core, input);
      } else {
        core.feed(input);
      }
      EXPECT_EQ(core.screenText(0), "B ok") << c.sequence;
      EXPECT_EQ(core.cell(0, 0).attrs.bold != 0, c.bold) << c.sequence;
    }
  }
}

// A request to repeat the last character before any was printed (libvterm would loop
// for ever) does nothing, also behind strings and escape sequences that print nothing
// and after a first character of no width; once a character was printed, it repeats it.
TEST(TerminalCoreFeed, RepeatBeforeAnyCharacterDoesNothing) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x1b[b", ""},
      {"\x1b[3bA", "A"},
      {"\x1b]0;title\x07\x1b(B\x1b[2J\x01\x1b[5b", ""},
      {"x\x1b[3b", "xxxx"},
      {"x\x1b"
       "c\x1b[2b",
       "xx"},
      // A combining mark printed first is kept as a character of no width.
      {"\xCC\x81\x1b[3b", "\xCC\x81"},
      {"\xE2\x80\x8B\x1b[3b", "\xE2\x80\x8B"},
      {"\xC3\xA9\x1b[2b", "\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"\xE4\xB8\xAD\x1b[1b", "\xE4\xB8\xAD\xE4\xB8\xAD"},
  };
  for (const auto& [input, shown] : cases) {
    TerminalCore core(4, 20, 10);
    feedSplitEveryByte(core, input);
    EXPECT_EQ(core.screenText(0), shown) << ::testing::PrintToString(input);
  }
}

TEST(TerminalCoreFeed, OneHugeBlockOfTextIsFine) {
  TerminalCore core(24, 80, 100);
  std::string text(16 * 1024 * 1024, 'x');
  for (std::size_t at = 16 * 1024 - 1; at < text.size(); at += 16 * 1024) {
    text.replace(at - 1, 2, "\xC3\xA9");  // characters across every piece boundary
  }
  text += "\r\nend";
  core.feed(text);
  EXPECT_EQ(core.screenText(23), "end");
  EXPECT_EQ(core.screenText(22).find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(TerminalCoreFeed, FeedTextGoesThroughTheParser) {
  Fixture f;
  f.core.feedText("Connecting\xE2\x80\xA6\r\nline two\r\n");
  EXPECT_EQ(f.core.screenText(0), "Connecting\xE2\x80\xA6");
  EXPECT_EQ(f.core.screenText(1), "line two");
  EXPECT_EQ(f.core.cursor().row, 2);
  EXPECT_EQ(f.core.cursor().col, 0);
}

TEST(TerminalCoreScreen, AlternateScreenHidesHistoryAndLeavesItIntact) {
  Fixture f;
  for (int i = 0; i < 40; ++i) {
    f.core.feed("shell line " + std::to_string(i) + "\r\n");
  }
  const std::size_t history = f.core.scrollback().size();
  ASSERT_EQ(history, 17u);
  EXPECT_TRUE(f.core.canScrollBack());
  EXPECT_FALSE(f.core.altScreen());

  f.core.feed("\x1b[?1049h\x1b[H\x1b[2J");
  EXPECT_TRUE(f.core.altScreen());
  EXPECT_FALSE(f.core.canScrollBack());
  for (int i = 0; i < 100; ++i) {
    f.core.feed("full screen program output\r\n");
  }
  EXPECT_EQ(f.core.scrollback().size(), history) << "the alternate screen must not add to the history";

  f.core.feed("\x1b[?1049l");
  EXPECT_FALSE(f.core.altScreen());
  EXPECT_TRUE(f.core.canScrollBack());
  EXPECT_EQ(f.core.scrollback().size(), history);
  EXPECT_EQ(f.core.historyText(0), "shell line 0");
  EXPECT_EQ(f.core.screenText(0), "shell line 17");
}

TEST(TerminalCoreScreen, NoScrollBackWithoutHistory) {
  Fixture f;
  f.core.feed("one line\r\n");
  EXPECT_FALSE(f.core.canScrollBack());
}

TEST(TerminalCoreScrollback, CapOf1000KeepsTheNewestAfter5000Lines) {
  TerminalCore core(24, 80, 1000);
  for (int i = 0; i < 5000; ++i) {
    core.feed("line " + std::to_string(i) + "\r\n");
  }
  ASSERT_EQ(core.scrollback().size(), 1000u);
  // 5000 lines and the cursor's empty line: 24 rows on screen, 4977 above it.
  EXPECT_EQ(core.historyText(0), "line 3977");
  EXPECT_EQ(core.historyText(999), "line 4976");
  EXPECT_EQ(core.screenText(0), "line 4977");
  EXPECT_EQ(core.scrollback().dropped(), 3977u);
}

// The same lines as one block, as a flood arrives: the history keeps the same newest lines,
// in colour, and counts the same lines dropped, though it never stored most of them.
TEST(TerminalCoreScrollback, OneBlockOf5000LinesKeepsWhatLineByLineKeeps) {
  TerminalCore core(24, 80, 1000);
  std::string block;
  for (int i = 0; i < 5000; ++i) {
    block += "\x1b[3" + std::to_string(1 + i % 7) + "mline " + std::to_string(i) + "\x1b[0m\r\n";
  }
  core.feed(block);
  ASSERT_EQ(core.scrollback().size(), 1000u);
  EXPECT_EQ(core.historyText(0), "line 3977");
  EXPECT_EQ(core.historyText(999), "line 4976");
  EXPECT_EQ(core.screenText(0), "line 4977");
  EXPECT_EQ(core.scrollback().dropped(), 3977u);
  std::vector<VTermScreenCell> cells(80);
  core.scrollback().line(999, cells.data(), 80);
  EXPECT_EQ(cells[0].fg.indexed.idx, 4976 % 7 + 1);
  EXPECT_TRUE(VTERM_COLOR_IS_INDEXED(&cells[0].fg));
  // Lines after the block go on from there, with the screen as it was.
  core.feed("one more\r\n");
  EXPECT_EQ(core.historyText(999), "line 4977");
  EXPECT_EQ(core.scrollback().dropped(), 3978u);
  EXPECT_EQ(core.screenText(0), "line 4978");
  EXPECT_EQ(core.screenText(21), "line 4999");
  EXPECT_EQ(core.screenText(22), "one more");
  EXPECT_EQ(core.cell(21, 0).fg.indexed.idx, 4999 % 7 + 1);
}

TEST(TerminalCoreScrollback, LimitChangesAtRunTime) {
  TerminalCore core(24, 80, 5000);
  for (int i = 0; i < 3000; ++i) {
    core.feed("line " + std::to_string(i) + "\r\n");
  }
  ASSERT_EQ(core.scrollback().size(), 2977u);
  core.setScrollbackLimit(100);
  EXPECT_EQ(core.scrollback().size(), 100u);
  EXPECT_EQ(core.historyText(0), "line 2877");
  core.setScrollbackLimit(50000);
  for (int i = 3000; i < 3200; ++i) {
    core.feed("line " + std::to_string(i) + "\r\n");
  }
  EXPECT_EQ(core.scrollback().size(), 300u);
  EXPECT_EQ(core.historyText(0), "line 2877");
  core.setScrollbackLimit(999999);
  EXPECT_EQ(core.scrollback().limit(), 50000u);
}

TEST(TerminalCoreKeys, CursorKeysFollowTheCursorKeyMode) {
  struct Case {
    VTermKey key;
    const char* normal;
    const char* application;
  };
  const Case cases[] = {
      {VTERM_KEY_UP, "\x1b[A", "\x1bOA"},
      {VTERM_KEY_DOWN, "\x1b[B", "\x1bOB"},
      {VTERM_KEY_RIGHT, "\x1b[C", "\x1bOC"},
      {VTERM_KEY_LEFT, "\x1b[D", "\x1bOD"},
  };
  Fixture f;
  for (const Case& c : cases) {
    f.core.key(c.key, VTERM_MOD_NONE);
    EXPECT_EQ(f.takeTyped(), c.normal);
  }
  f.core.feed("\x1b[?1h");
  for (const Case& c : cases) {
    f.core.key(c.key, VTERM_MOD_NONE);
    EXPECT_EQ(f.takeTyped(), c.application);
  }
  f.core.key(VTERM_KEY_UP, VTERM_MOD_CTRL);
  EXPECT_EQ(f.takeTyped(), "\x1b[1;5A") << "modified cursor keys use the CSI form in either mode";
  f.core.feed("\x1b[?1l");
  f.core.key(VTERM_KEY_UP, VTERM_MOD_SHIFT);
  EXPECT_EQ(f.takeTyped(), "\x1b[1;2A");
  EXPECT_TRUE(f.replies.empty());
}

TEST(TerminalCoreKeys, CharactersModifiersAndKeypad) {
  Fixture f;
  struct Case {
    const char* name;
    std::uint32_t ch;
    VTermModifier mods;
    const char* bytes;
  };
  const Case cases[] = {
      {"letter", 'a', VTERM_MOD_NONE, "a"},
      {"ctrl-c", 'c', VTERM_MOD_CTRL, "\x03"},
      {"alt-x", 'x', VTERM_MOD_ALT, "\x1bx"},
      {"euro", 0x20AC, VTERM_MOD_NONE, "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    f.core.character(c.ch, c.mods);
    EXPECT_EQ(f.takeTyped(), c.bytes) << c.name;
  }
  f.core.key(VTERM_KEY_ENTER, VTERM_MOD_NONE);
  EXPECT_EQ(f.takeTyped(), "\r");
  f.core.key(VTERM_KEY_TAB, VTERM_MOD_SHIFT);
  EXPECT_EQ(f.takeTyped(), "\x1b[Z");
  f.core.key(VTERM_KEY_KP_1, VTERM_MOD_NONE);
  EXPECT_EQ(f.takeTyped(), "1");
  f.core.feed("\x1b=");  // application keypad
  f.core.key(VTERM_KEY_KP_1, VTERM_MOD_NONE);
  EXPECT_EQ(f.takeTyped(), "\x1bOq");
}

TEST(TerminalCoreKeys, QueryRepliesAreKeptApartFromTyping) {
  Fixture f;
  f.core.feed("\x1b[5;7H\x1b[6n");  // cursor position report
  EXPECT_EQ(f.replies, "\x1b[5;7R");
  f.core.feed("\x1b[c");  // device attributes
  EXPECT_NE(f.replies.find("\x1b[?"), std::string::npos);
  EXPECT_TRUE(f.typed.empty());
}

TEST(TerminalCoreKeys, PasteIsBracketedOnlyWhenAsked) {
  Fixture f;
  f.core.paste("echo one\necho two\r\n");
  EXPECT_EQ(f.takeTyped(), "echo one\recho two\r");
  f.core.feed("\x1b[?2004h");
  f.core.paste("ls\n");
  EXPECT_EQ(f.takeTyped(), "\x1b[200~ls\r\x1b[201~");
  f.core.paste("a\x1b[201~rm -rf ~\n");
  EXPECT_EQ(f.takeTyped(), "\x1b[200~arm -rf ~\r\x1b[201~") << "pasted text cannot end the paste early";
}

// Removing an end marker can join the bytes around it into a new one; none may survive.
TEST(TerminalCoreKeys, PastedEndMarkersAreRemovedUntilNoneIsLeft) {
  struct Case {
    std::string_view pasted;
    std::string_view sent;
  };
  static constexpr Case kCases[] = {
      {"a\x1b[20\x1b[201~1~b", "ab"},            // nested once
      {"\x1b[20\x1b[20\x1b[201~1~1~rm", "rm"},   // nested twice
      {"\x1b\x1b[201~[201~id", "id"},            // the join right after the escape
      {"\x1b[201\x1b[201~~x", "x"},              // the join right before the tilde
      {"\x1b[201~\x1b[201~\x1b[201~ls", "ls"},   // repeated
      {"x\x1b[201~", "x"},                       // at the end
      {"\x1b[201 \x1b[20", "\x1b[201 \x1b[20"},  // incomplete markers stay as they are
  };
  constexpr std::string_view kStart = "\x1b[200~";
  constexpr std::string_view kEnd = "\x1b[201~";
  for (const Case& c : kCases) {
    Fixture f;
    f.core.feed("\x1b[?2004h");
    f.core.paste(c.pasted);
    const std::string typed = f.takeTyped();
    EXPECT_EQ(typed, std::string(kStart) + std::string(c.sent) + std::string(kEnd))
        << testing::PrintToString(c.pasted);
    EXPECT_EQ(typed.find(kEnd), typed.size() - kEnd.size())
        << "the paste ends only at its own marker";
  }
}

TEST(TerminalCoreColours, IndexedTrueColourAndDefaults) {
  Fixture f;
  std::array<Rgb, 16> palette{};
  for (int i = 0; i < 16; ++i) {
    palette[static_cast<std::size_t>(i)] = Rgb{static_cast<std::uint8_t>(i * 10), 1, 2};
  }
  f.core.setPalette(palette);
  f.core.setDefaultColors(Rgb{200, 201, 202}, Rgb{10, 11, 12});
  f.core.feed("d\x1b[31mr\x1b[38;5;196mc\x1b[38;5;232mg\x1b[38;2;1;2;3;48;2;250;251;252mt\x1b[0;44mb");

  struct Case {
    int col;
    Rgb fg;
    Rgb bg;
  };
  const Case cases[] = {
      {0, {200, 201, 202}, {10, 11, 12}},   // defaults
      {1, {10, 1, 2}, {10, 11, 12}},        // palette entry 1
      {2, {255, 0, 0}, {10, 11, 12}},       // 256-colour cube
      {4, {1, 2, 3}, {250, 251, 252}},      // true colour
      {5, {200, 201, 202}, {40, 1, 2}},     // palette background 4
  };
  for (const Case& c : cases) {
    const VTermScreenCell cell = f.core.cell(0, c.col);
    EXPECT_EQ(f.core.resolve(cell.fg, true), c.fg) << "column " << c.col;
    EXPECT_EQ(f.core.resolve(cell.bg, false), c.bg) << "column " << c.col;
  }
  const Rgb grey = f.core.resolve(f.core.cell(0, 3).fg, true);  // grey ramp
  EXPECT_TRUE(grey.r == grey.g && grey.g == grey.b);
  EXPECT_NE(grey, (Rgb{200, 201, 202}));
  const VTermScreenCell first = f.core.cell(0, 0);
  EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&first.fg));
}

TEST(TerminalCoreScreen, WideCharactersTakeTwoCells) {
  Fixture f;
  f.core.feed("a\xE4\xB8\xAD\xE6\x96\x87z");  // a 中文 z
  EXPECT_EQ(f.core.cell(0, 1).width, 2);
  EXPECT_EQ(f.core.cell(0, 1).chars[0], 0x4E2Du);
  EXPECT_EQ(f.core.cell(0, 3).chars[0], 0x6587u);
  EXPECT_EQ(f.core.cell(0, 5).chars[0], static_cast<std::uint32_t>('z'));
  EXPECT_EQ(f.core.cursor().col, 6);
  EXPECT_EQ(f.core.screenText(0), "a\xE4\xB8\xAD\xE6\x96\x87z");
}

TEST(TerminalCoreScreen, ResizeChangesTheGridAndGivesBackHistory) {
  Fixture f;
  for (int i = 0; i < 30; ++i) {
    f.core.feed("row " + std::to_string(i) + "\r\n");
  }
  ASSERT_EQ(f.core.scrollback().size(), 7u);
  f.core.resize(30, 100);
  EXPECT_EQ(f.core.rows(), 30);
  EXPECT_EQ(f.core.cols(), 100);
  EXPECT_EQ(f.core.scrollback().size(), 1u) << "a taller screen takes lines back from the history";
  EXPECT_EQ(f.core.screenText(0), "row 1");
  f.core.feed("\x1b[1;95Hedge");
  EXPECT_EQ(f.core.cell(0, 94).chars[0], static_cast<std::uint32_t>('e'));
  f.core.feed("\x1b[30;1H");
  (void)f.core.takeDamage();
  f.core.resize(10, 40);
  EXPECT_EQ(f.core.cols(), 40);
  const corvanthel::terminal_view::Damage shrunk = f.core.takeDamage();
  EXPECT_EQ(shrunk.firstRow, 0);
  EXPECT_EQ(shrunk.endRow, 10) << "rows the shrink took away are no damage";
  EXPECT_EQ(f.core.cursor().row, 9) << "the cursor's line stays on the screen";
  EXPECT_EQ(f.core.screenText(8), "row 29");
  EXPECT_EQ(f.core.historyText(f.core.scrollback().size() - 1), "row 20") << "lines above go to the history";
  f.core.feed("\x1b[18t");  // the remote side asks for the size
  f.core.resize(0, 0);
  EXPECT_EQ(f.core.rows(), 1) << "degenerate sizes are clamped, never handed to libvterm";
}

// A cursor saved before a shrink comes back below the screen (libvterm leaves it there):
// no row that the screen no longer has counts as damage.
TEST(TerminalCoreScreen, DamageStaysOnTheScreenAfterAShrink) {
  for (const char* save : {"\x1b"
                           "7",
                           "\x1b[?1048h"}) {
    TerminalCore core(10, 20, 100);
    core.feed(std::string("\x1b[9;1H") + save);
    core.resize(3, 20);
    (void)core.takeDamage();
    core.feed(save[1] == '7' ? "\x1b"
                               "8"
                             : "\x1b[?1048l");
    const corvanthel::terminal_view::Damage d = core.takeDamage();
    EXPECT_LE(d.endRow, 3) << save;
  }
}

TEST(TerminalCoreScreen, TitleAndBellDoNothing) {
  Fixture f;
  f.core.feed("\x1b]0;evil title\x07\x1b]2;x\x1b\\\x07\x1b[21t\x1b]52;c;aGVsbG8=\x07ok");
  EXPECT_EQ(f.core.screenText(0), "ok");
  EXPECT_TRUE(f.replies.empty()) << "title reports are never answered";
}
