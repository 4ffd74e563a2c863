// Feeds arbitrary output of a remote program to the terminal core, on a screen and a
// scrollback of sizes the input picks and in pieces it picks, and stops when the screen,
// the cursor, the damage or the scrollback break what the view relies on.
//
// The screen keeps its size: libvterm 0.1.4 breaks on what a shrink leaves below the
// screen (a scroll region, a saved cursor, double-width lines), its own screen as well,
// so resizes would only find that again. The screen pieces leave is not held against the
// one the whole stream leaves either: libvterm drops a device control string whose
// command is cut from its body, and does not join a combining mark written apart from
// the character at the right margin.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "terminal-view/TerminalCore.h"

namespace {

using corvanthel::terminal_view::TerminalCore;

void require(bool holds) {
  if (!holds) std::abort();
}

void checkDamage(TerminalCore& core) {
  const corvanthel::terminal_view::Damage d = core.takeDamage();
  if (d.firstRow >= 0) require(d.firstRow < d.endRow && d.endRow <= core.rows());
  require(d.linesPushed >= 0);
}

void checkState(const TerminalCore& core, std::size_t scrollback) {
  const corvanthel::terminal_view::Cursor c = core.cursor();
  require(c.row >= 0 && c.row < core.rows() && c.col >= 0 && c.col < core.cols());
  require(core.scrollback().size() <= scrollback);
  require(!core.altScreen() || !core.canScrollBack());
}

// Everything the view reads: every cell of the screen and every line of the history.
void readAll(const TerminalCore& core) {
  std::vector<VTermScreenCell> cells(static_cast<std::size_t>(core.cols()));
  for (int row = 0; row < core.rows(); ++row) {
    core.screenLine(row, cells.data());
    for (const VTermScreenCell& cell : cells) require(cell.width >= 1 && cell.width <= 2);
    (void)core.screenText(row);
  }
  for (std::size_t i = 0; i < core.scrollback().size(); ++i) (void)core.historyText(i);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Four bytes set the screen, the scrollback and the pieces; the rest is what the remote
  // program prints.
  if (size < 4) return 0;
  // At least two columns: on one, libvterm puts the cursor of a double-width line at
  // column -1.
  const int rows = data[0] % 30 + 1;
  const int cols = data[1] % 99 + 2;
  const std::size_t scrollback = std::size_t{data[2]} % 40 + 1;
  const std::size_t piece = std::size_t{data[3]} % 32 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 4), size - 4);

  TerminalCore core(rows, cols, scrollback);
  core.setReplyCallback([](std::string_view bytes) { require(!bytes.empty()); });
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    core.feed(stream.substr(at, piece));
    checkDamage(core);
    checkState(core, scrollback);
  }
  readAll(core);
  return 0;
}
