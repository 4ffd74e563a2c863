#pragma once
// The span of text the user selected with the mouse, in positions that stay put while
// lines scroll into the history: a line number counted from the first line the terminal
// ever showed, and a column.

#include <cstdint>

namespace corvanthel::terminal_view {

struct GridPoint {
  std::int64_t line = 0;
  int col = 0;
  friend bool operator==(const GridPoint&, const GridPoint&) = default;
};

bool operator<(const GridPoint& a, const GridPoint& b);

class Selection {
 public:
  void begin(GridPoint at);
  void extendTo(GridPoint at);
  void select(GridPoint from, GridPoint to);  // both ends included
  void clear();

  // A click without a drag selects nothing.
  bool empty() const { return !active_ || !spans_; }
  // Ordered ends, both cells included.
  GridPoint start() const;
  GridPoint end() const;
  bool contains(std::int64_t line, int col) const;

 private:
  bool active_ = false;
  bool spans_ = false;
  GridPoint anchor_;
  GridPoint extent_;
};

}  // namespace corvanthel::terminal_view
