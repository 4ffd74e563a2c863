#pragma once
// The lines that scrolled off the top of the primary screen, oldest first.
//
// The screen grid hands every line that leaves the top of the primary screen to
// Scrollback::push and takes lines back with Scrollback::pop when the screen grows.
// Lines are stored compactly (UTF-8 text plus attribute runs), not as raw cells, so a
// long history of wide lines stays small.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <vterm.h>

namespace corvanthel::terminal_view {

// One stored line: a single heap block holding the cell layout, the attribute runs and
// the text.
class StoredLine {
 public:
  StoredLine() = default;
  static StoredLine encode(const VTermScreenCell* cells, int cols);
  // How many of the cells a line stores: all but its trailing default blanks.
  static int storedWidth(const VTermScreenCell* cells, int cols);

  // Writes `cols` cells; cells past the stored line's end are blank default cells.
  void decode(VTermScreenCell* cells, int cols) const;
  // Number of cells held (trailing default blanks are not stored).
  int width() const;
  // Heap bytes this line holds.
  std::size_t bytes() const { return size_; }
  bool empty() const { return !data_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::uint32_t size_ = 0;
};

class Scrollback {
 public:
  static constexpr std::size_t kMaxLines = 50000;

  explicit Scrollback(std::size_t limit);

  // Changes how many lines are kept (1 to kMaxLines); the oldest lines go first.
  void setLimit(std::size_t limit);
  std::size_t limit() const { return limit_; }
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  // How many lines were ever dropped from the top because the limit was reached.
  std::uint64_t dropped() const { return dropped_; }

  void push(const VTermScreenCell* cells, int cols);
  // A line that would be pushed and dropped at once, the limit's worth of newer lines
  // being on their way: it only counts as dropped.
  void skipLine() { ++dropped_; }
  // Takes the newest line back into `cells`; false when there is none.
  bool pop(VTermScreenCell* cells, int cols);
  // Line `index` (0 = oldest) decoded into `cells`.
  void line(std::size_t index, VTermScreenCell* cells, int cols) const;
  void clear();

  // Heap bytes held by the stored lines and the ring itself.
  std::size_t memoryBytes() const;

 private:
  std::size_t slot(std::size_t index) const { return (head_ + index) % ring_.size(); }

  std::vector<StoredLine> ring_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::size_t limit_ = 0;
  std::uint64_t dropped_ = 0;
};

// A blank cell in the default colours, as libvterm fills an erased screen.
VTermScreenCell blankCell();

}  // namespace corvanthel::terminal_view
