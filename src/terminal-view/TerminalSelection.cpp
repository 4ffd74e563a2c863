/*
 * Keeps a selection as a fixed anchor and a moving extent, which are put in order only when read,
 * so a drag may run either way.
 */
#include "terminal-view/TerminalSelection.h"

namespace corvanthel::terminal_view {

bool operator<(const GridPoint& a, const GridPoint& b) {
  return a.line < b.line || (a.line == b.line && a.col < b.col);
}

void Selection::begin(GridPoint at) {
  active_ = true;
  spans_ = false;
  anchor_ = extent_ = at;
}

void Selection::extendTo(GridPoint at) {
  if (active_) {
    extent_ = at;
    // Once set it stays: dragging back to the anchor leaves that one cell selected.
    spans_ = spans_ || !(at == anchor_);
  }
}

void Selection::select(GridPoint from, GridPoint to) {
  active_ = true;
  spans_ = true;
  anchor_ = from;
  extent_ = to;
}

// empty() tests active_, so the old points may stay.
void Selection::clear() { active_ = false; }

GridPoint Selection::start() const { return extent_ < anchor_ ? extent_ : anchor_; }

GridPoint Selection::end() const { return extent_ < anchor_ ? anchor_ : extent_; }

bool Selection::contains(std::int64_t line, int col) const {
  if (empty()) {
    return false;
  }
  const GridPoint p{line, col};
  return !(p < start()) && !(end() < p);
}

}  // namespace corvanthel::terminal_view
