// Feeds arbitrary output of a remote program to the terminal core, on a screen, a
// scrollback and in pieces that the input picks, with a resize half way, and stops when
// the screen, the cursor, the damage or the scrollback break what the view relies on.
// The screen the pieces leave is not held against the one the whole stream leaves:
// libvterm itself drops a device control string whose command is cut from its body, and
// does not join a combining mark written apart from the character at the right margin.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "terminal-view/TerminalCore.h"

namespace {

using terminal::TerminalCore;

void require(bool holds) {
  if (!holds) std::abort();
}

struct Shape {
  int rows;
  int cols;
  std::size_t scrollback;
  int laterRows;
  int laterCols;
};

void checkDamage(TerminalCore& core) {
  const terminal::Damage d = core.takeDamage();
  if (d.firstRow >= 0) require(d.firstRow < d.endRow && d.endRow <= core.rows());
  require(d.linesPushed >= 0);
}

void checkState(const TerminalCore& core, const Shape& shape) {
  const terminal::Cursor c = core.cursor();
  // A shrink that keeps the last written line leaves the cursor above the screen when it
  // stood higher up (libvterm's own screen does the same, and the grid follows it).
  require(c.row < core.rows() && c.col >= 0 && c.col < core.cols());
  require(core.scrollback().size() <= shape.scrollback);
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

// Feeds the stream in pieces of at most `piece` bytes (0: all at once), resizing once
// half way, then reads all the view would.
void run(std::string_view stream, const Shape& shape, std::size_t piece) {
  TerminalCore core(shape.rows, shape.cols, shape.scrollback);
  core.setReplyCallback([](std::string_view bytes) { require(!bytes.empty()); });
  const std::size_t half = stream.size() / 2;
  auto feed = [&](std::string_view part) {
    const std::size_t step = piece == 0 ? std::max<std::size_t>(part.size(), 1) : piece;
    for (std::size_t at = 0; at < part.size(); at += step) {
      core.feed(part.substr(at, step));
      checkDamage(core);
      checkState(core, shape);
    }
  };
  feed(stream.substr(0, half));
  core.resize(shape.laterRows, shape.laterCols);
  require(core.rows() == shape.laterRows && core.cols() == shape.laterCols);
  checkState(core, shape);
  feed(stream.substr(half));
  readAll(core);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Six bytes set the screen, the scrollback, the size after the resize and the pieces;
  // the rest is what the remote program prints.
  if (size < 6) return 0;
  const Shape shape{data[0] % 30 + 1, data[1] % 100 + 1, std::size_t{data[2]} % 40 + 1,
                    data[3] % 30 + 1, data[4] % 100 + 1};
  const std::size_t piece = std::size_t{data[5]} % 32 + 1;
  const std::string_view stream(reinterpret_cast<const char*>(data + 6), size - 6);

  run(stream, shape, piece);
  run(stream, shape, 0);
  return 0;
}
