/*
 * Holds the cells of the primary and alternate screens and changes them as libvterm's state
 * reports glyphs, erasures, scrolls and pen changes. Each buffer has a table from screen row to
 * storage row, so scrolling whole rows turns the table instead of copying cells. Lines leaving the
 * top of the primary screen go to the scrollback, at once or, between beginBurst() and endBurst(),
 * through a queue of storage rows. Changes widen one span of damaged rows until take() collects
 * it. Widths and screen-wide reverse video are not stored but worked out when cells are read.
 */
#include "terminal-view/ScreenGrid.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <utility>

namespace corvanthel::terminal_view {
namespace {

// Marks a column covered by the wide character to its left. No Unicode character has this value,
// so it cannot be mistaken for text.
constexpr std::uint32_t kWideRightHalf = 0xFFFFFFFFu;

// True when no cell of the row holds text. A written space counts as text, so such a row is not
// treated as empty when resize() looks for the last written line.
bool isEndOfLine(const VTermScreenCell* cells, int cols) {
  return std::all_of(cells, cells + cols, [](const VTermScreenCell& c) { return c.chars[0] == 0; });
}

}  // namespace

ScreenGrid::ScreenGrid(int rows, int cols, const VTermState* state, Scrollback& scrollback)
    : state_(state),
      scrollback_(scrollback),
      rows_(rows),
      cols_(cols),
      stateRows_(rows),
      pen_(blankCell()) {
  // The pen must be set before this, since allocate() fills new cells from it.
  allocate(primary_, rows, cols, nullptr, 0, 0);
  allocate(alternate_, rows, cols, nullptr, 0, 0);
}

// A new buffer keeps what fits of `old`; every other cell is blank in the current pen.
void ScreenGrid::allocate(Buffer& b, int rows, int cols, const Buffer* old, int oldRows,
                          int oldCols) const {
  const auto count = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  VTermScreenCell blank = pen_;
  blank.chars[0] = 0;
  std::vector<VTermScreenCell> cells(count, blank);
  std::vector<std::uint8_t> guarded(count, 0);
  if (old) {
    const int keepRows = std::min(rows, oldRows);
    const int keepCols = std::min(cols, oldCols);
    for (int r = 0; r < keepRows; ++r) {
      // Rows are read through the old table and written in screen order. Going from 80 to 100
      // columns, screen row 2 stored at row 5 is copied from cell 400 to cell 200. Storage rows
      // outside the table, waiting or spare, are not carried over.
      const std::size_t from = static_cast<std::size_t>(old->rowAt[static_cast<std::size_t>(r)]) *
                               static_cast<std::size_t>(oldCols);
      const std::size_t to = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols);
      std::copy_n(old->cells.begin() + static_cast<std::ptrdiff_t>(from), keepCols,
                  cells.begin() + static_cast<std::ptrdiff_t>(to));
      std::copy_n(old->guarded.begin() + static_cast<std::ptrdiff_t>(from), keepCols,
                  guarded.begin() + static_cast<std::ptrdiff_t>(to));
    }
  }
  b.cells = std::move(cells);
  b.guarded = std::move(guarded);
  b.rowAt.resize(static_cast<std::size_t>(rows));
  // The cells now lie in screen order, so the table starts out as 0, 1, 2 and so on.
  std::iota(b.rowAt.begin(), b.rowAt.end(), 0);
}

void ScreenGrid::damage(int first, int end) {
  // A negative first row means no damage yet. There is one span with its end excluded: damage to
  // row 2 and then row 10 gives 2 to 11, and the rows between are included too.
  if (damage_.firstRow < 0) {
    damage_.firstRow = first;
    damage_.endRow = end;
  } else {
    damage_.firstRow = std::min(damage_.firstRow, first);
    damage_.endRow = std::max(damage_.endRow, end);
  }
}

GridDamage ScreenGrid::take() { return std::exchange(damage_, GridDamage{}); }

void ScreenGrid::putGlyph(const VTermGlyphInfo& info, VTermPos pos) {
  if (pos.row < 0 || pos.row >= rows_ || pos.col < 0 || pos.col >= cols_) {
    return;
  }
  const std::size_t at = rowOffset(*active_, pos.row);
  VTermScreenCell* cells = &active_->cells[at];
  VTermScreenCell& c = cells[pos.col];
  int i = 0;
  for (; i < VTERM_MAX_CHARS_PER_CELL && info.chars[i]; ++i) {
    c.chars[i] = info.chars[i];
  }
  // The zero ends a shorter text and hides what the cell held before; a text that fills the array
  // has no end mark.
  if (i < VTERM_MAX_CHARS_PER_CELL) {
    c.chars[i] = 0;
  }
  c.attrs = pen_.attrs;
  c.fg = pen_.fg;
  // The mark goes on the cell's copy of the colour only, so the pen's own colour stays as it was
  // set.
  if (faint_) {
    c.fg.type |= kFaintColour;
  }
  c.bg = pen_.bg;
  c.attrs.dwl = info.dwl;
  c.attrs.dhl = info.dhl;
  // Remembered apart from the cell, for a selective erase to pass over.
  active_->guarded[at + static_cast<std::size_t>(pos.col)] = info.protected_cell;
  // The columns behind a wide glyph get the marker that readers take the width from. In the last
  // column there is no room for it, so the glyph there reads back with width 1.
  for (int col = 1; col < info.width && pos.col + col < cols_; ++col) {
    cells[pos.col + col].chars[0] = kWideRightHalf;
  }
  damage(pos.row, pos.row + 1);
}

// Erased cells take the whole pen and the line's double width and height.
void ScreenGrid::eraseCells(VTermRect rect, bool selective) {
  // Besides the buffer's own size, the row count last given by the state limits the rows, since
  // line information is asked for each of them. Damage is left to the callers.
  const int endRow = std::min({rect.end_row, rows_, stateRows_});
  const int startCol = std::max(rect.start_col, 0);
  const int endCol = std::min(rect.end_col, cols_);
  for (int r = std::max(rect.start_row, 0); r < endRow; ++r) {
    const VTermLineInfo* info = vterm_state_get_lineinfo(state_, r);
    VTermScreenCell* cells = row(r);
    std::uint8_t* guard = guards(r);
    for (int col = startCol; col < endCol; ++col) {
      if (selective && guard[col]) {
        continue;
      }
      VTermScreenCell& c = cells[col];
      c.chars[0] = 0;
      c.attrs = pen_.attrs;
      c.fg = pen_.fg;
      c.bg = pen_.bg;
      c.attrs.dwl = info->doublewidth;
      c.attrs.dhl = info->doubleheight;
      guard[col] = 0;
    }
  }
}

void ScreenGrid::erase(VTermRect rect, bool selective) {
  eraseCells(rect, selective);
  damage(rect.start_row, rect.end_row);
}

void ScreenGrid::pushRow(int r) {
  // Counted for every line, whether it is packed now, waits or is later dropped.
  ++damage_.linesPushed;
  if (!bursting_) {
    // Outside a burst the cells are read out at once and the storage row stays in the table, to be
    // turned round to the bottom and erased by the scroll.
    packRow(primary_.rowAt[static_cast<std::size_t>(r)]);
    return;
  }
  ++pushedInBurst_;
  // A line pushed past the scrollback's limit, counting those that wait, would be
  // dropped right away: it goes unpacked.
  if (waiting_.size() >= scrollback_.limit()) {
    // The oldest line goes first, here and when packing, so the scrollback gets its lines in
    // order.
    spareRows_.push_back(waiting_.front());
    waiting_.pop_front();
    scrollback_.skipLine();
  } else if (waiting_.size() * static_cast<std::size_t>(cols_) >= kBurstCells) {
    packOldestWaiting();
  }
  const int spare = spareRow();  // may move the cells: rows are found again after it
  waiting_.push_back(primary_.rowAt[static_cast<std::size_t>(r)]);
  // The pushed line keeps its storage while a spare row takes its place on the screen. The spare
  // may still hold old text, which the erase at the end of scrollRect() removes.
  primary_.rowAt[static_cast<std::size_t>(r)] = spare;
}

// Only the cells the scrollback keeps are read out: without screen-wide reverse video a
// trailing blank of the grid is one of the scrollback too.
void ScreenGrid::packRow(int at) {
  // `at` is a storage row, not a screen row, because a waiting line is no longer in the table.
  const VTermScreenCell* cells =
      &primary_.cells[static_cast<std::size_t>(at) * static_cast<std::size_t>(cols_)];
  scratch_.resize(static_cast<std::size_t>(cols_));
  // With reverse video on, trailing blanks are read out reversed and would be visible, so the full
  // width is kept.
  const int kept = reverse_ ? cols_ : StoredLine::storedWidth(cells, cols_);
  readCells(cells, kept, scratch_.data());
  scrollback_.push(scratch_.data(), kept);
}

void ScreenGrid::packOldestWaiting() {
  const int at = waiting_.front();
  waiting_.pop_front();
  // The row becomes spare only after it is packed; a spare may be handed out and overwritten.
  packRow(at);
  spareRows_.push_back(at);
}

void ScreenGrid::packWaiting() {
  while (!waiting_.empty()) {
    packOldestWaiting();
  }
}

int ScreenGrid::spareRow() {
  if (!spareRows_.empty()) {
    const int at = spareRows_.back();
    spareRows_.pop_back();
    return at;
  }
  // With no spare left, storage grows by one row: 24 rows of 80 cells make 1920 / 80 = 24, the
  // index of the new row. Growing may move the cells, so pointers into them do not outlast this
  // call.
  const auto storageRows = primary_.cells.size() / static_cast<std::size_t>(cols_);
  primary_.cells.resize(primary_.cells.size() + static_cast<std::size_t>(cols_), blankCell());
  primary_.guarded.resize(primary_.guarded.size() + static_cast<std::size_t>(cols_), 0);
  return static_cast<int>(storageRows);
}

void ScreenGrid::beginBurst() { bursting_ = true; }

void ScreenGrid::endBurst() {
  // Must come before the storage is rebuilt below, which copies only rows in the table and would
  // lose the waiting ones.
  packWaiting();
  bursting_ = false;
  // While a flood goes on, its bursts keep the rows it took; once a burst pushes fewer
  // lines than the screen has, they go back but for a few for the next lines.
  constexpr std::size_t kKeptSpareRows = 4;
  const std::size_t pushed = std::exchange(pushedInBurst_, 0);
  // On a 24-row screen, ten spares after a burst of 3 lines lead to a rebuild with exactly 24
  // rows; after a burst of 24 lines, or with four spares, the storage stays.
  if (spareRows_.size() <= kKeptSpareRows || pushed >= static_cast<std::size_t>(rows_)) {
    return;
  }
  Buffer compact;
  allocate(compact, rows_, cols_, &primary_, rows_, cols_);
  // Moves the content into the same object, so `active_` still points at the right buffer.
  primary_ = std::move(compact);
  spareRows_.clear();
}

// Moves `src` onto `dest` (same size). Lines moved off the top of the primary screen
// across its whole width go to the scrollback first.
void ScreenGrid::moveRect(VTermRect dest, VTermRect src) {
  // Positive when the content moves up: with `src` starting at row 3 and `dest` at row 0 it is 3.
  const int downward = src.start_row - dest.start_row;
  if (dest.start_row == 0 && dest.start_col == 0 && dest.end_col == cols_ && onPrimary()) {
    // Lines are pushed top first and before the table turns, since pushRow() finds them by their
    // screen row. Only the top of the region matters, so a region that ends above the screen's
    // bottom feeds the scrollback too.
    for (int r = 0; r < src.start_row; ++r) {
      pushRow(r);
    }
  }
  if (dest.start_col == 0 && dest.end_col == cols_ && src.start_col == 0) {
    // Whole rows: turn the row table of the region; the rows that come round are
    // erased by the caller.
    auto& rowAt = active_->rowAt;
    const int first = std::min(dest.start_row, src.start_row);
    const int end = std::max(dest.end_row, src.end_row);
    const auto begin = rowAt.begin() + first;
    // For a table of 0 1 2 3 4, moving up by 2 gives 2 3 4 0 1 and moving down by 1 gives 4 0 1 2
    // 3. Protection flags follow, as they are stored by the same row index.
    if (downward > 0) {
      std::rotate(begin, begin + downward, rowAt.begin() + end);
    } else if (downward < 0) {
      std::rotate(begin, rowAt.begin() + end + downward, rowAt.begin() + end);
    }
    return;
  }
  const int cols = src.end_col - src.start_col;
  // Moving up copies the top row first and moving down the bottom row first, so no row is
  // overwritten before it has been read.
  const bool up = downward >= 0;
  for (int i = 0; i < dest.end_row - dest.start_row; ++i) {
    const int r = up ? dest.start_row + i : dest.end_row - 1 - i;
    VTermScreenCell* to = row(r) + dest.start_col;
    const VTermScreenCell* from = row(r + downward) + src.start_col;
    // Goes by way of the scratch row because a sideways move has source and target overlapping in
    // one row. scrollRect() has made it wide enough.
    std::copy_n(from, cols, scratch_.begin());
    std::copy_n(scratch_.begin(), cols, to);
    const std::uint8_t* guardFrom = guards(r + downward) + src.start_col;
    guardScratch_.assign(guardFrom, guardFrom + cols);
    std::copy(guardScratch_.begin(), guardScratch_.end(), guards(r) + dest.start_col);
  }
}

void ScreenGrid::scrollRect(VTermRect rect, int downward, int rightward) {
  damage(rect.start_row, rect.end_row);
  scratch_.resize(static_cast<std::size_t>(cols_));
  // Nothing of the region would stay, so it is erased without a move, and no line goes to the
  // scrollback.
  if (std::abs(downward) >= rect.end_row - rect.start_row ||
      std::abs(rightward) >= rect.end_col - rect.start_col) {
    eraseCells(rect, false);
    return;
  }
  VTermRect src = rect;
  VTermRect dest = rect;
  if (rightward >= 0) {
    dest.end_col = rect.end_col - rightward;
    src.start_col = rect.start_col + rightward;
  } else {
    dest.start_col = rect.start_col - rightward;
    src.end_col = rect.end_col + rightward;
  }
  // Scrolling rows 0 to 24 by 3 takes rows 3 to 24 as source and 0 to 21 as target, and leaves 21
  // to 24 to clear. By -1 the source is 0 to 23, the target 1 to 24, and row 0 is cleared.
  if (downward >= 0) {
    dest.end_row = rect.end_row - downward;
    src.start_row = rect.start_row + downward;
  } else {
    dest.start_row = rect.start_row - downward;
    src.end_row = rect.end_row + downward;
  }
  moveRect(dest, src);
  VTermRect cleared = rect;
  if (downward > 0) {
    cleared.start_row = rect.end_row - downward;
  } else if (downward < 0) {
    cleared.end_row = rect.start_row - downward;
  }
  if (rightward > 0) {
    cleared.start_col = rect.end_col - rightward;
  } else if (rightward < 0) {
    cleared.end_col = rect.start_col - rightward;
  }
  eraseCells(cleared, false);
}

void ScreenGrid::setPenAttr(VTermAttr attr, const VTermValue& value) {
  // Changes the pen only: cells already written keep their look, and later glyphs and erasures
  // take the new one. Attributes not listed are ignored.
  switch (attr) {
    case VTERM_ATTR_BOLD:
      pen_.attrs.bold = value.boolean ? 1 : 0;
      break;
    case VTERM_ATTR_UNDERLINE:
      // Keeps the two low bits, so the value fits a range of 0 to 3; the font below is cut to 0 to
      // 15 in the same way.
      pen_.attrs.underline = static_cast<unsigned>(value.number) & 3;
      break;
    case VTERM_ATTR_ITALIC:
      pen_.attrs.italic = value.boolean ? 1 : 0;
      break;
    case VTERM_ATTR_BLINK:
      pen_.attrs.blink = value.boolean ? 1 : 0;
      break;
    case VTERM_ATTR_REVERSE:
      pen_.attrs.reverse = value.boolean ? 1 : 0;
      break;
    case VTERM_ATTR_STRIKE:
      pen_.attrs.strike = value.boolean ? 1 : 0;
      break;
    case VTERM_ATTR_FONT:
      pen_.attrs.font = static_cast<unsigned>(value.number) & 15;
      break;
    case VTERM_ATTR_FOREGROUND:
      pen_.fg = value.color;
      break;
    case VTERM_ATTR_BACKGROUND:
      pen_.bg = value.color;
      break;
    default:
      break;
  }
}

void ScreenGrid::setLineInfo(int r, const VTermLineInfo& now, const VTermLineInfo& before) {
  if (r < 0 || r >= rows_ ||
      (now.doublewidth == before.doublewidth && now.doubleheight == before.doubleheight)) {
    return;
  }
  VTermScreenCell* cells = row(r);
  // Double width and height are stamped on every cell of the row, because readers get cells and
  // not the line's information.
  for (int col = 0; col < cols_; ++col) {
    cells[col].attrs.dwl = now.doublewidth;
    cells[col].attrs.dhl = now.doubleheight;
  }
  damage(r, r + 1);
  if (now.doublewidth) {
    // Each character now takes two columns, so of 80 only the first 40 can show and columns 40 to
    // 79 are emptied.
    eraseCells(VTermRect{r, r + 1, cols_ / 2, cols_}, false);  // off the screen now
  }
}

void ScreenGrid::setAltScreen(bool on) {
  // Each buffer keeps its content while the other is shown; coming back, the whole primary screen
  // has to be drawn again.
  active_ = on ? &alternate_ : &primary_;
  if (!on) {
    damage(0, rows_);
  }
}

void ScreenGrid::setReverse(bool on) {
  packWaiting();  // the lines waiting were written before the change
  // Stored cells stay as they are: the flip happens when they are read, so switching costs no pass
  // over the grid.
  reverse_ = on;
  damage(0, rows_);
}

void ScreenGrid::resize(int rows, int cols, VTermPos cursor, VTermPos& delta) {
  packWaiting();  // the new buffers keep only the screen's own rows
  spareRows_.clear();
  const bool alt = !onPrimary();
  const int oldRows = rows_;
  const int oldCols = cols_;
  // Set ahead of `rows_`, so that an erase during the scroll below does not ask for line
  // information beyond the new row count while the buffers still have the old size.
  stateRows_ = rows;
  scratch_.resize(static_cast<std::size_t>(std::max(cols, oldCols)));
  if (!alt && rows < oldRows) {
    // Fewer rows: the lines above the cursor's (or the last written) line go to the
    // scrollback so that line stays on the screen.
    int r = oldRows - 1;
    // Walks up from the bottom over empty rows, which can simply be cut off. Going from 24 to 20
    // rows with the cursor on row 21, it stops there, two lines are scrolled off, and the cursor's
    // line ends up on row 19 with `delta.row` lowered by 2.
    for (; r >= rows; --r) {
      if (!isEndOfLine(row(r), oldCols) || cursor.row == r) {
        break;
      }
    }
    const int firstBlank = r + 1;
    if (firstBlank > rows) {
      scrollRect(VTermRect{0, oldRows, 0, oldCols}, firstBlank - rows, 0);
      delta.row -= firstBlank - rows;
    }
  }
  Buffer freshPrimary;
  Buffer freshAlternate;
  // Both buffers are remade from the old sizes, the hidden one included, and only then do `rows_`
  // and `cols_` change.
  allocate(freshPrimary, rows, cols, &primary_, oldRows, oldCols);
  allocate(freshAlternate, rows, cols, &alternate_, oldRows, oldCols);
  primary_ = std::move(freshPrimary);
  alternate_ = std::move(freshAlternate);
  active_ = alt ? &alternate_ : &primary_;
  rows_ = rows;
  cols_ = cols;
  scratch_.resize(static_cast<std::size_t>(std::max(cols, oldCols)));
  if (rows > oldRows) {
    if (!alt) {
      // New rows at the bottom are filled by bringing lines back from the scrollback, newest
      // first. Growing by four with enough lines kept, the first one popped ends on row 3, the
      // fourth on row 0, and `delta.row` rises by 4.
      for (int more = rows - oldRows; more > 0; --more) {
        if (!scrollback_.pop(scratch_.data(), cols_)) {
          break;
        }
        const std::vector<VTermScreenCell> line(scratch_.begin(), scratch_.begin() + cols_);
        // The row that comes round from the bottom is one of the blank rows just added, so no text
        // is lost. Moving down pushes nothing, so the popped line does not go back to the
        // scrollback.
        scrollRect(VTermRect{0, rows_, 0, cols_}, -1, 0);
        VTermScreenCell* cells = row(0);
        // Steps over the right column of a wide character, whose marker is set from its left cell
        // below.
        for (int col = 0; col < cols_;
             col += std::max<int>(line[static_cast<std::size_t>(col)].width, 1)) {
          const VTermScreenCell& from = line[static_cast<std::size_t>(col)];
          VTermScreenCell& to = cells[col];
          for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL; ++k) {
            to.chars[k] = from.chars[k];
            if (!from.chars[k]) {
              break;
            }
          }
          // The line's double width and height stay those of the screen row.
          const unsigned dwl = to.attrs.dwl;
          const unsigned dhl = to.attrs.dhl;
          to.attrs = from.attrs;
          // A line was packed with reverse video already applied. Taking it out here keeps the
          // reader from applying it twice: with reverse on, a stored 1 becomes 0 and reads as 1
          // again.
          to.attrs.reverse = from.attrs.reverse ^ (reverse_ ? 1 : 0);
          to.attrs.dwl = dwl;
          to.attrs.dhl = dhl;
          to.fg = from.fg;
          to.bg = from.bg;
          if (from.width == 2 && col + 1 < cols_) {
            cells[col + 1].chars[0] = kWideRightHalf;
          }
        }
        ++delta.row;
      }
    }
  }
  // Every row is drawn again, and rows that a shrink took away are no longer damage.
  damage_.firstRow = 0;
  damage_.endRow = rows_;
}

void ScreenGrid::readRow(int r, VTermScreenCell* out) const { readCells(row(r), cols_, out); }

void ScreenGrid::readCells(const VTermScreenCell* cells, int count, VTermScreenCell* out) const {
  for (int col = 0; col < count; ++col) {
    VTermScreenCell& c = out[col];
    c = cells[col];
    // The neighbour is tested against the full row width rather than `count`, so the last cell
    // packRow() keeps can still see its right half.
    c.width = col + 1 < cols_ && cells[col + 1].chars[0] == kWideRightHalf ? 2 : 1;
    if (reverse_) {
      c.attrs.reverse ^= 1;
    }
  }
}

VTermScreenCell ScreenGrid::cell(int r, int col) const {
  VTermScreenCell c = blankCell();
  // A position outside the grid gives a blank cell, so callers need not check the range first.
  if (r < 0 || r >= rows_ || col < 0 || col >= cols_) {
    return c;
  }
  const VTermScreenCell* cells = row(r);
  c = cells[col];
  c.width = col + 1 < cols_ && cells[col + 1].chars[0] == kWideRightHalf ? 2 : 1;
  if (reverse_) {
    c.attrs.reverse ^= 1;
  }
  return c;
}

}  // namespace corvanthel::terminal_view
