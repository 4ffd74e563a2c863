/*
 * Runs fixed strings through the terminal text helpers and compares the results exactly, line ends
 * included. The first two tests walk a table of cases and print the case's name on a mismatch, so
 * a failing row can be told from its neighbours. The last one checks whole notices, among them one
 * whose host carries an escape character.
 */
#include <gtest/gtest.h>

#include "corvanthel/terminal/TerminalSource.h"
#include "corvanthel/terminal/TerminalText.h"

namespace {

using namespace corvanthel::terminal;

TEST(TerminalText, OurLinesKeepOnlyCarriageReturnAndLineFeedAsControls) {
  // Only the control characters go, not the printable rest of a sequence: ESC and BEL vanish
  // around "]0;owned", which stays as text. Some literals are split because a hex escape swallows
  // every hex digit after it: "\x9b" directly followed by "31mb" would be read as one oversized
  // escape.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "Connecting to host:22…", "Connecting to host:22…"},
      {"line ends kept", "a\r\nb\n", "a\r\nb\n"},
      {"escape sequence disarmed", "banner \x1b]0;owned\x07 \x1b[2J end",
       "banner ]0;owned [2J end"},
      {"tab, bell, backspace, delete", "x\ty\bz\x7f!", "xyz!"},
      {"C1 controls (CSI, OSC as UTF-8)",
       "a\xc2\x9b"
       "31mb\xc2\x9d"
       "c",
       "a31mbc"},
      {"letters beyond ASCII stay", "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe2\x86\x92 \xf0\x9f\x98\x80"},
      {"broken UTF-8 passes byte for byte",
       "a\xff\xc3"
       "b",
       "a\xff\xc3"
       "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(plainTerminalText(c.in), c.out) << c.name;
}

TEST(TerminalText, InitialCommandsSplitAtEveryLineBreakAndTrimBlanks) {
  // Pieces left empty after trimming yield no command, so the blank line between "ls" and "pwd"
  // and the CRLF after "pwd" add nothing.
  struct Case {
    const char* name;
    std::string in;
    std::vector<std::string> out;
  } cases[] = {
      {"ls, empty line, padded pwd with CRLF", "ls\n\n  pwd \r\n", {"ls", "pwd"}},
      {"empty", "", {}},
      {"only blanks", " \t \xc2\xa0\n\t", {}},
      {"every break",
       "a\rb\vc\fd\xc2\x85"
       "e\xe2\x80\xa8"
       "f\xe2\x80\xa9g",
       {"a", "b", "c", "d", "e", "f", "g"}},
      {"inner blanks stay", "echo  a  b", {"echo  a  b"}},
      {"no-break and ideographic spaces trimmed",
       "\xc2\xa0"
       "top\xe3\x80\x80",
       {"top"}},
  };
  for (const auto& c : cases) EXPECT_EQ(initialCommandLines(c.in), c.out) << c.name;
}

TEST(TerminalText, NoticesEndTheirLinesWithCarriageReturnAndLineFeed) {
  EXPECT_EQ(texts::connecting("example.org", 2222), "Connecting to example.org:2222…\r\n");
  EXPECT_EQ(texts::connecting("evil\x1b[2Jhost", 22), "Connecting to evil[2Jhost:22…\r\n");
  EXPECT_EQ(texts::backoff(8), "\r\n[connection lost — reconnecting in 8s…]\r\n");
  EXPECT_EQ(texts::retrying(4, true), "[reconnecting in 4s…]\r\n");
  EXPECT_EQ(texts::retrying(2, false), "[not connected — trying again in 2s…]\r\n");
}

}  // namespace
