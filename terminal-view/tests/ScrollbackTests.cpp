/*
 * Checks that lines survive the trip from screen cells to stored history and back. A TerminalCore
 * turns escape sequences into real cells, which the tests then store either directly, through
 * StoredLine and Scrollback, or by letting the core scroll and resize. The cells that come back
 * are compared by what they show, not by their raw bytes.
 */
#include <gtest/gtest.h>

#include <vector>

#include "terminal-view/Scrollback.h"
#include "terminal-view/TerminalCore.h"

using terminal::Scrollback;
using terminal::TerminalCore;

namespace {

std::vector<VTermScreenCell> rowOf(const TerminalCore& core, int row) {
  std::vector<VTermScreenCell> cells(static_cast<std::size_t>(core.cols()));
  core.screenLine(row, cells.data());
  return cells;
}

void expectSameCells(const std::vector<VTermScreenCell>& a, const std::vector<VTermScreenCell>& b,
                     const TerminalCore& core) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    // A cell never written holds 0 and a typed blank holds a space; they look alike, so either may
    // come back for the other. Width, attributes and colours are still compared for such cells.
    const bool blankA = a[i].chars[0] == 0 || a[i].chars[0] == ' ';
    const bool blankB = b[i].chars[0] == 0 || b[i].chars[0] == ' ';
    if (!(blankA && blankB)) {
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL; ++k) {
        EXPECT_EQ(a[i].chars[k], b[i].chars[k]);
        // The characters of a cell end at the first 0, so what follows it has no meaning.
        if (a[i].chars[k] == 0) {
          break;
        }
      }
    }
    EXPECT_EQ(a[i].width, b[i].width);
    EXPECT_EQ(a[i].attrs.bold, b[i].attrs.bold);
    EXPECT_EQ(a[i].attrs.underline, b[i].attrs.underline);
    EXPECT_EQ(a[i].attrs.italic, b[i].attrs.italic);
    EXPECT_EQ(a[i].attrs.reverse, b[i].attrs.reverse);
    EXPECT_EQ(a[i].attrs.strike, b[i].attrs.strike);
    // Compares the resolved colours, so two encodings of the same colour count as equal.
    EXPECT_EQ(core.resolve(a[i].fg, true), core.resolve(b[i].fg, true));
    EXPECT_EQ(core.resolve(a[i].bg, false), core.resolve(b[i].bg, false));
  }
}

}  // namespace

TEST(ScrollbackStorage, LinesComeBackCellForCell) {
  const char* lines[] = {
      "plain ascii text",
      "\x1b[1mbold\x1b[0m \x1b[4;3munder italic\x1b[0m \x1b[7mrev\x1b[9mstrike\x1b[0m",
      "\x1b[38;5;123;48;5;17mcube\x1b[38;2;9;8;7mtrue\x1b[0m tail",
      "wide \xE4\xB8\xAD\xE6\x96\x87 and e\xCC\x81 combining",
      "\x1b[44m    blue blank tail    \x1b[0m",
      "\xE4\xB8\xAD\tafter tab",
      "",
  };
  for (const char* text : lines) {
    SCOPED_TRACE(text);
    // At 60 columns each sample fits on one row, so row 0 holds the whole line.
    TerminalCore core(4, 60, 10);
    core.feed(text);
    const std::vector<VTermScreenCell> original = rowOf(core, 0);
    const terminal::StoredLine stored = terminal::StoredLine::encode(original.data(), core.cols());
    std::vector<VTermScreenCell> back(original.size());
    stored.decode(back.data(), core.cols());
    expectSameCells(original, back, core);
  }
}

TEST(ScrollbackStorage, PushAndPopThroughLibvterm) {
  TerminalCore core(5, 40, 100);
  core.feed("\x1b[31mred line\x1b[0m\r\n\xE4\xB8\xAD wide\r\nthird\r\nfourth\r\nfifth\r\nsixth\r\nseventh");
  // Seven lines on five rows push the first two into the history.
  ASSERT_EQ(core.scrollback().size(), 2u);
  EXPECT_EQ(core.historyText(0), "red line");
  EXPECT_EQ(core.historyText(1), "\xE4\xB8\xAD wide");
  // Two more rows make room for both stored lines, which leave the history and return to the top
  // of the screen.
  core.resize(7, 40);
  EXPECT_EQ(core.scrollback().size(), 0u);
  EXPECT_EQ(core.screenText(0), "red line");
  EXPECT_EQ(core.screenText(1), "\xE4\xB8\xAD wide");
  EXPECT_EQ(core.cell(1, 0).width, 2);
  TerminalCore reference(1, 40, 10);
  reference.feed("\x1b[31mr");
  EXPECT_EQ(core.resolve(core.cell(0, 0).fg, true), reference.resolve(reference.cell(0, 0).fg, true))
      << "the line comes back in palette red";
  VTermScreenCell red = core.cell(0, 0);
  EXPECT_FALSE(VTERM_COLOR_IS_DEFAULT_FG(&red.fg));
}

TEST(ScrollbackStorage, LinesAreStoredCompactly) {
  TerminalCore core(2, 200, 10);
  std::string wide(200, 'x');
  core.feed("\x1b[32m" + wide + "\x1b[0m");
  const std::vector<VTermScreenCell> cells = rowOf(core, 0);
  const terminal::StoredLine stored = terminal::StoredLine::encode(cells.data(), 200);
  EXPECT_LT(stored.bytes(), 240u) << "a 200-column ASCII line with one colour should take about 200 bytes";
}

TEST(ScrollbackRing, PopTakesTheNewestAndLimitDropsTheOldest) {
  Scrollback sb(3);
  TerminalCore core(1, 10, 10);
  auto pushText = [&](const char* text) {
    // Goes home and erases the row, so the single-row core can be used again without scrolling.
    core.feed("\x1b[H\x1b[2K");
    core.feed(text);
    std::vector<VTermScreenCell> cells = rowOf(core, 0);
    sb.push(cells.data(), 10);
  };
  pushText("a");
  pushText("b");
  pushText("c");
  pushText("d");
  EXPECT_EQ(sb.size(), 3u);
  EXPECT_EQ(sb.dropped(), 1u);
  std::vector<VTermScreenCell> out(10);
  ASSERT_TRUE(sb.pop(out.data(), 10));
  EXPECT_EQ(out[0].chars[0], static_cast<std::uint32_t>('d'));
  pushText("e");
  pushText("f");
  sb.line(0, out.data(), 10);
  EXPECT_EQ(out[0].chars[0], static_cast<std::uint32_t>('c'));
  sb.setLimit(5);
  pushText("g");
  EXPECT_EQ(sb.size(), 4u);
  sb.line(3, out.data(), 10);
  EXPECT_EQ(out[0].chars[0], static_cast<std::uint32_t>('g'));
  sb.clear();
  EXPECT_FALSE(sb.pop(out.data(), 10));
}
