/*
 * Checks that a line of terminal cells can be packed for the history and unpacked again without
 * losing text, width, attributes or colour, and that the history hands lines back in the right
 * order. Cells come from two sources: escape sequences fed to a TerminalCore and read off its
 * screen, or cells built by hand for values a feed may not produce. They pass through StoredLine
 * directly or through a Scrollback, and the result is compared with the input. Both comparisons
 * accept a space where a never-written cell went in, so blanks need not keep their exact form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "terminal-view/Scrollback.h"
#include "terminal-view/TerminalCore.h"

using corvanthel::terminal_view::Scrollback;
using corvanthel::terminal_view::TerminalCore;

namespace {

// screenLine gets a bare pointer with no length, so the buffer must already hold core.cols()
// cells.
std::vector<VTermScreenCell> rowOf(const TerminalCore& core, int row) {
  std::vector<VTermScreenCell> cells(static_cast<std::size_t>(core.cols()));
  core.screenLine(row, cells.data());
  return cells;
}

// Colours are compared after core.resolve, so two encodings that give the same RGB count as equal;
// sameColour below is stricter. Blink, font and the double-size attributes are not compared here.
void expectSameCells(const std::vector<VTermScreenCell>& a, const std::vector<VTermScreenCell>& b,
                     const TerminalCore& core) {
  // A failed ASSERT returns from this helper only, which keeps the loop from indexing past the end
  // of b; the calling test goes on.
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("column " + std::to_string(i));
    // If only one side is blank the code points are still compared, so 0 against 'x' fails at k =
    // 0.
    const bool blankA = a[i].chars[0] == 0 || a[i].chars[0] == ' ';
    const bool blankB = b[i].chars[0] == 0 || b[i].chars[0] == ' ';
    if (!(blankA && blankB)) {
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL; ++k) {
        EXPECT_EQ(a[i].chars[k], b[i].chars[k]);
        // Entries after the terminating zero are not compared. A cell with every slot in use has
        // no zero, and there the loop bound ends the walk.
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
    EXPECT_EQ(core.resolve(a[i].fg, true), core.resolve(b[i].fg, true));
    EXPECT_EQ(core.resolve(a[i].bg, false), core.resolve(b[i].bg, false));
  }
}

}  // namespace

TEST(ScrollbackStorage, LinesComeBackCellForCell) {
  // The tab case leaves a gap inside the text: the wide character fills columns 0 and 1, then the
  // tab moves the cursor from column 2 to 8 without writing the cells between. The empty string
  // gives a row that was never written at all.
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
    TerminalCore core(4, 60, 10);
    core.feed(text);
    const std::vector<VTermScreenCell> original = rowOf(core, 0);
    const corvanthel::terminal_view::StoredLine stored = corvanthel::terminal_view::StoredLine::encode(original.data(), core.cols());
    // These cells start zeroed, with width 0, so one that decode failed to write is caught by the
    // width check even where the original is blank.
    std::vector<VTermScreenCell> back(original.size());
    stored.decode(back.data(), core.cols());
    expectSameCells(original, back, core);
  }
}

TEST(ScrollbackStorage, PushAndPopThroughLibvterm) {
  TerminalCore core(5, 40, 100);
  core.feed("\x1b[31mred line\x1b[0m\r\n\xE4\xB8\xAD wide\r\nthird\r\nfourth\r\nfifth\r\nsixth\r\nseventh");
  // Seven lines on five rows, with no newline after the last, push 7 - 5 = 2 lines into the
  // history.
  ASSERT_EQ(core.scrollback().size(), 2u);
  EXPECT_EQ(core.historyText(0), "red line");
  EXPECT_EQ(core.historyText(1), "\xE4\xB8\xAD wide");
  // Two more rows make libvterm ask for two lines back. The newest comes first and goes to row 1,
  // then "red line" goes to row 0, which empties the history.
  core.resize(7, 40);
  EXPECT_EQ(core.scrollback().size(), 0u);
  EXPECT_EQ(core.screenText(0), "red line");
  EXPECT_EQ(core.screenText(1), "\xE4\xB8\xAD wide");
  EXPECT_EQ(core.cell(1, 0).width, 2);
  // A second core supplies the expected red, so the test does not depend on the RGB value the
  // palette gives it.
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
  const corvanthel::terminal_view::StoredLine stored = corvanthel::terminal_view::StoredLine::encode(cells.data(), 200);
  // At most 239 bytes are allowed: one for each of the 200 letters and 39 for everything else.
  // Unpacked, the code points alone would take 200 * 6 * 4 = 4800 bytes.
  EXPECT_LT(stored.bytes(), 240u) << "a 200-column ASCII line with one colour should take about 200 bytes";
}

TEST(ScrollbackRing, PopTakesTheNewestAndLimitDropsTheOldest) {
  Scrollback sb(3);
  TerminalCore core(1, 10, 10);
  // The one-row core only turns text into cells; the lines enter sb through push, not by
  // scrolling.
  auto pushText = [&](const char* text) {
    // Homing and erasing first puts each letter in column 0. Without this, "b" would land beside
    // "a" and the checks on out[0] would keep seeing 'a'.
    core.feed("\x1b[H\x1b[2K");
    core.feed(text);
    std::vector<VTermScreenCell> cells = rowOf(core, 0);
    sb.push(cells.data(), 10);
  };
  pushText("a");
  pushText("b");
  pushText("c");
  pushText("d");
  // With a limit of 3, pushing "d" drops "a" and leaves b, c, d.
  EXPECT_EQ(sb.size(), 3u);
  EXPECT_EQ(sb.dropped(), 1u);
  std::vector<VTermScreenCell> out(10);
  ASSERT_TRUE(sb.pop(out.data(), 10));
  EXPECT_EQ(out[0].chars[0], static_cast<std::uint32_t>('d'));
  pushText("e");
  pushText("f");
  // The pop left b, c; "e" fills the ring again and "f" pushes out "b", leaving c, e, f. Index 0
  // is the oldest line.
  sb.line(0, out.data(), 10);
  EXPECT_EQ(out[0].chars[0], static_cast<std::uint32_t>('c'));
  // Raising the limit after the ring has wrapped must keep the held lines in order: "g" joins them
  // as c, e, f, g, so index 3 is the newest.
  sb.setLimit(5);
  pushText("g");
  EXPECT_EQ(sb.size(), 4u);
  sb.line(3, out.data(), 10);
  EXPECT_EQ(out[0].chars[0], static_cast<std::uint32_t>('g'));
  sb.clear();
  EXPECT_FALSE(sb.pop(out.data(), 10));
}

namespace {

// Cells made by hand, so that every field the storage keeps can be set, not only those
// a feed happens to produce.
struct CellMaker {
  VTermScreenCell cell = corvanthel::terminal_view::blankCell();

  // Clearing the whole array first leaves a zero after a short list. The copy has no bound of its
  // own, so the list must not exceed VTERM_MAX_CHARS_PER_CELL entries.
  CellMaker& text(std::initializer_list<std::uint32_t> chars) {
    std::fill(std::begin(cell.chars), std::end(cell.chars), 0u);
    std::copy(chars.begin(), chars.end(), cell.chars);
    return *this;
  }
  // Sets the width only; line() adds the right half that must follow.
  CellMaker& wide() {
    cell.width = 2;
    return *this;
  }
  // The attributes are bit-fields, which no pointer or plain reference can name, so a function
  // sets them. It is a plain function pointer, so the lambdas passed in cannot capture.
  CellMaker& attrs(void (*set)(VTermScreenCellAttrs&)) {
    set(cell.attrs);
    return *this;
  }
  CellMaker& fg(VTermColor c) {
    cell.fg = c;
    return *this;
  }
  CellMaker& bg(VTermColor c) {
    cell.bg = c;
    return *this;
  }
};

// The value libvterm puts in chars[0] of the cell that a wide character's right half covers.
constexpr std::uint32_t kRightHalf = 0xFFFFFFFFu;

VTermColor indexed(std::uint8_t i) {
  VTermColor c;
  vterm_color_indexed(&c, i);
  return c;
}

VTermColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  VTermColor c;
  vterm_color_rgb(&c, r, g, b);
  return c;
}

// The right half of a wide character, in the look of its left half.
VTermScreenCell rightHalfOf(const VTermScreenCell& left) {
  VTermScreenCell c = left;
  // Only the first entry changes, so a combining mark of the left half stays in chars[1]; the
  // round-trip comparison therefore stops at this marker.
  c.chars[0] = kRightHalf;
  c.width = 1;
  return c;
}

// A wide maker yields two cells, so 'a' followed by two wide characters gives five.
std::vector<VTermScreenCell> line(std::initializer_list<CellMaker> makers) {
  std::vector<VTermScreenCell> cells;
  for (const CellMaker& m : makers) {
    cells.push_back(m.cell);
    if (m.cell.width == 2) {
      cells.push_back(rightHalfOf(m.cell));
    }
  }
  return cells;
}

// Each field gets bits of its own, so one comparison covers them all: underline takes bits 1 and
// 2, which is why italic starts at 3, and font takes bits 7 to 10. A font of 9 alone gives 9 << 7
// = 1152.
std::uint32_t attrBits(const VTermScreenCellAttrs& a) {
  return a.bold | a.underline << 1 | a.italic << 3 | a.blink << 4 | a.reverse << 5 | a.strike << 6 | a.font << 7 |
         a.dwl << 11 | a.dhl << 12;
}

// The type byte also carries the default-colour flags, so a default colour differs from an
// explicit one of the same value. For indexed colours only the index counts, as the other bytes
// may hold anything.
bool sameColour(const VTermColor& a, const VTermColor& b) {
  if (a.type != b.type) {
    return false;
  }
  return VTERM_COLOR_IS_INDEXED(&a) ? a.indexed.idx == b.indexed.idx
                                    : a.rgb.red == b.rgb.red && a.rgb.green == b.rgb.green && a.rgb.blue == b.rgb.blue;
}

}  // namespace

// Every kind of cell goes through the storage and comes back with the same text (combining
// characters included), width, attributes and colours, wherever it sits in the line.
TEST(ScrollbackStorage, EveryKindOfCellRoundTrips) {
  VTermScreenCell garbled = corvanthel::terminal_view::blankCell();
  // The index shares its byte with rgb.red, so the writes to green and blue below leave it at 3.
  garbled.fg = indexed(3);
  garbled.fg.rgb.green = 0x55;  // the spare bytes of an indexed colour say nothing
  garbled.fg.rgb.blue = 0x66;
  const struct Case {
    const char* name;
    std::vector<VTermScreenCell> cells;
  } cases[] = {
      {"plain ASCII", line({CellMaker().text({'a'}), CellMaker().text({'b'}), CellMaker().text({'~'})})},
      {"never-written cells between text", line({CellMaker().text({'a'}), CellMaker(), CellMaker().text({'b'})})},
      {"coloured blanks at the end", line({CellMaker().text({'x'}), CellMaker().bg(indexed(4)), CellMaker().bg(rgb(1, 2, 3))})},
      {"precomposed accents (simple, multi-byte text)",
       line({CellMaker().text({0xE9}), CellMaker().text({0x153}), CellMaker().text({'z'})})},
      {"ASCII with a combining mark", line({CellMaker().text({'e', 0x301}), CellMaker().text({'f'})})},
      {"as many combining marks as a cell holds",
       line({CellMaker().text({'a', 0x300, 0x301, 0x302, 0x303, 0x304}), CellMaker().text({0xE9, 0x323})})},
      {"wide characters and their right halves",
       line({CellMaker().text({'a'}), CellMaker().text({0x4E2D}).wide(), CellMaker().text({0xD55C}).wide()})},
      {"a wide character with a combining mark", line({CellMaker().text({0x65E5, 0x3099}).wide()})},
      {"four-byte characters", line({CellMaker().text({0x1F600}).wide(), CellMaker().text({0x10348})})},
      {"a wide character last after a run of ASCII",
       line({CellMaker().text({'l'}), CellMaker().text({'o'}), CellMaker().text({'n'}), CellMaker().text({0x6F22}).wide()})},
      {"every attribute",
       line({CellMaker().text({'b'}).attrs([](VTermScreenCellAttrs& a) { a.bold = 1; }),
             CellMaker().text({'u'}).attrs([](VTermScreenCellAttrs& a) { a.underline = 1; }),
             CellMaker().text({'d'}).attrs([](VTermScreenCellAttrs& a) { a.underline = 2; }),
             CellMaker().text({'c'}).attrs([](VTermScreenCellAttrs& a) { a.underline = 3; }),
             CellMaker().text({'i'}).attrs([](VTermScreenCellAttrs& a) { a.italic = 1; }),
             CellMaker().text({'k'}).attrs([](VTermScreenCellAttrs& a) { a.blink = 1; }),
             CellMaker().text({'r'}).attrs([](VTermScreenCellAttrs& a) { a.reverse = 1; }),
             CellMaker().text({'s'}).attrs([](VTermScreenCellAttrs& a) { a.strike = 1; }),
             CellMaker().text({'f'}).attrs([](VTermScreenCellAttrs& a) { a.font = 9; }),
             CellMaker().text({'w'}).attrs([](VTermScreenCellAttrs& a) { a.dwl = 1; }),
             CellMaker().text({'h'}).attrs([](VTermScreenCellAttrs& a) { a.dwl = 1, a.dhl = 2; }),
             CellMaker().text({'a'}).attrs([](VTermScreenCellAttrs& a) {
               // Setting neighbouring fields together, with more than one bit set in underline and
               // font, would show a value spilling into the next field.
               a.bold = a.italic = a.blink = a.reverse = a.strike = 1;
               a.underline = 3;
               a.font = 7;
               a.dhl = 1;
             })})},
      {"default, indexed and true colours",
       line({CellMaker().text({'d'}), CellMaker().text({'1'}).fg(indexed(1)).bg(indexed(232)),
             CellMaker().text({'t'}).fg(rgb(9, 8, 7)).bg(rgb(250, 251, 252)),
             CellMaker().text({'m'}).fg(indexed(15)).bg(rgb(0, 0, 0)), CellMaker().text({'e'})})},
      {"one look kept across bytes that mean nothing",
       {garbled, CellMaker().text({'q'}).fg(indexed(3)).cell, garbled}},
      {"a run changing inside wide and combining cells",
       line({CellMaker().text({0x4E2D}).wide().fg(indexed(2)), CellMaker().text({'o', 0x308}).fg(rgb(4, 5, 6)),
             CellMaker().text({0x6587}).wide().attrs([](VTermScreenCellAttrs& a) { a.bold = 1; })})},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three blank cells follow every case, so each line has an untouched tail and the empty case
    // still stores three columns.
    const int cols = static_cast<int>(c.cells.size()) + 3;
    std::vector<VTermScreenCell> cells = c.cells;
    cells.resize(static_cast<std::size_t>(cols), corvanthel::terminal_view::blankCell());
    Scrollback sb(4);
    sb.push(cells.data(), cols);
    std::vector<VTermScreenCell> back(static_cast<std::size_t>(cols));
    // line() has to come before the pop below, which removes the only stored line.
    sb.line(0, back.data(), cols);
    for (int i = 0; i < cols; ++i) {
      SCOPED_TRACE("column " + std::to_string(i));
      const VTermScreenCell& a = cells[static_cast<std::size_t>(i)];
      const VTermScreenCell& b = back[static_cast<std::size_t>(i)];
      if (a.chars[0] == 0) {
        // The second entry must be zero as well, or a space carrying a combining mark would pass
        // as blank.
        EXPECT_TRUE(b.chars[0] == 0 || (b.chars[0] == ' ' && b.chars[1] == 0)) << "a blank stays blank";
      } else {
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL; ++k) {
          // In the test body a failed ASSERT ends the whole test, so the cases after it do not
          // run.
          ASSERT_EQ(a.chars[k], b.chars[k]) << "code point " << k;
          if (a.chars[k] == 0 || a.chars[k] == kRightHalf) {
            break;
          }
        }
      }
      EXPECT_EQ(a.width, b.width);
      EXPECT_EQ(attrBits(a.attrs), attrBits(b.attrs));
      EXPECT_TRUE(sameColour(a.fg, b.fg));
      EXPECT_TRUE(sameColour(a.bg, b.bg));
    }
    std::vector<VTermScreenCell> popped(static_cast<std::size_t>(cols));
    ASSERT_TRUE(sb.pop(popped.data(), cols));
    for (int i = 0; i < cols; ++i) {
      // This compares the whole array, including entries past the terminator, so line and pop must
      // fill unused slots alike and choose the same form for a blank.
      EXPECT_EQ(std::memcmp(popped[static_cast<std::size_t>(i)].chars, back[static_cast<std::size_t>(i)].chars,
                            sizeof popped[0].chars),
                0)
          << "pop gives what line gave, column " << i;
    }
  }
}
