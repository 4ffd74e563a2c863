#pragma once
// The cells of the primary and the alternate screen, written by libvterm's state layer.
//
// Rows are reached through a table of row indexes, so scrolling a whole-width region
// turns the table instead of moving every cell: a stream of output that scrolls a line
// per newline costs one table turn and one line handed to the scrollback, not a copy of
// the screen. Lines that leave the top of the primary screen go to the scrollback as
// they are, and come back from it when the screen grows taller.

#include <vterm.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "terminal-view/Scrollback.h"

namespace corvanthel::terminal_view {

// Faint text (SGR 2), which libvterm 0.1.4 does not keep: a flag in the type byte of the
// cell's foreground colour, whose upper bits libvterm leaves unused, so the scrollback
// keeps it with the colour.
inline constexpr std::uint8_t kFaintColour = 0x80;
inline bool isFaint(const VTermScreenCell& c) { return (c.fg.type & kFaintColour) != 0; }

// Rows changed since the last take(), plus how many lines went into the scrollback.
struct GridDamage {
  int firstRow = -1;  // -1: no row changed
  int endRow = -1;
  int linesPushed = 0;
};

class ScreenGrid {
 public:
  // `state` is read for the double width and height of lines.
  ScreenGrid(int rows, int cols, const VTermState* state, Scrollback& scrollback);

  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // What libvterm's state layer asks for.
  void putGlyph(const VTermGlyphInfo& info, VTermPos pos);
  void scrollRect(VTermRect rect, int downward, int rightward);
  void erase(VTermRect rect, bool selective);
  void setPenAttr(VTermAttr attr, const VTermValue& value);
  void setLineInfo(int row, const VTermLineInfo& now, const VTermLineInfo& before);
  // The state's own row count is already the new one; `delta` moves its cursor.
  void resize(int rows, int cols, VTermPos cursor, VTermPos& delta);
  void setAltScreen(bool on);
  void setReverse(bool on);
  // Characters printed from now on are faint or not.
  void setFaint(bool on) { faint_ = on; }

  // Row `row` as libvterm's screen would give it: the width of wide characters filled in
  // and the screen-wide reverse video applied. `out` holds cols() cells.
  void readRow(int row, VTermScreenCell* out) const;
  VTermScreenCell cell(int row, int col) const;

  GridDamage take();

  // While a burst lasts (a block of output going in), a line leaving the top of the
  // screen hands its row over as it is and the screen takes a spare row; the rows handed
  // over go to the scrollback when the burst ends. A flood thus packs only the lines the
  // scrollback still keeps by then, not every line it scrolled through. At most
  // kBurstCells cells wait; the oldest waiting line goes to the scrollback beyond that.
  void beginBurst();
  void endBurst();
  static constexpr std::size_t kBurstCells = std::size_t{1} << 17;

 private:
  struct Buffer {
    std::vector<VTermScreenCell> cells;
    std::vector<std::uint8_t> guarded;  // protected against selective erase, per cell
    std::vector<int> rowAt;             // storage row of each screen row
  };

  VTermScreenCell* row(int r) { return &active_->cells[rowOffset(*active_, r)]; }
  const VTermScreenCell* row(int r) const { return &active_->cells[rowOffset(*active_, r)]; }
  std::uint8_t* guards(int r) { return &active_->guarded[rowOffset(*active_, r)]; }
  std::size_t rowOffset(const Buffer& b, int r) const {
    return static_cast<std::size_t>(b.rowAt[static_cast<std::size_t>(r)]) *
           static_cast<std::size_t>(cols_);
  }
  bool onPrimary() const { return active_ == &primary_; }

  void allocate(Buffer& b, int rows, int cols, const Buffer* old, int oldRows, int oldCols) const;
  void eraseCells(VTermRect rect, bool selective);
  void moveRect(VTermRect dest, VTermRect src);
  void pushRow(int r);
  // Row storage `at` of the primary screen to the scrollback.
  void packRow(int at);
  void packOldestWaiting();
  void packWaiting();
  // A storage row of the primary screen no screen row uses.
  int spareRow();
  // The first `count` cells of `cells` (one row), as readRow gives them.
  void readCells(const VTermScreenCell* cells, int count, VTermScreenCell* out) const;
  void damage(int first, int end);

  const VTermState* state_;
  Scrollback& scrollback_;
  int rows_;
  int cols_;
  // The rows libvterm's state has; differs from rows_ only while a resize is under way.
  int stateRows_;
  Buffer primary_;
  Buffer alternate_;
  Buffer* active_ = &primary_;
  VTermScreenCell pen_;
  bool reverse_ = false;
  bool faint_ = false;
  GridDamage damage_;
  bool bursting_ = false;
  std::deque<int> waiting_;      // storage rows handed over during the burst, oldest first
  std::vector<int> spareRows_;   // storage rows of the primary screen in no use
  std::size_t pushedInBurst_ = 0;
  std::vector<VTermScreenCell> scratch_;
  std::vector<std::uint8_t> guardScratch_;
};

}  // namespace corvanthel::terminal_view
