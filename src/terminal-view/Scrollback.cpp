#include "terminal-view/Scrollback.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace corvanthel::terminal_view {
namespace {

// Layout of a stored line's block:
//   u16 width, u16 run count, u8 layout kind,
//   runs (Run each),
//   for a complex layout one byte per cell (code point count in bits 0-2, 7 meaning the
//   right half of a wide character, cell width in bits 3-4),
//   then the cells' code points as UTF-8.
// A simple layout has one code point of width 1 in every cell, which is what nearly all
// lines are; it needs no per-cell bytes.
constexpr std::size_t kHeader = 5;
constexpr std::uint8_t kSimple = 0;
constexpr std::uint8_t kComplex = 1;
constexpr std::uint8_t kContinuation = 7;
constexpr std::uint8_t kSingleCodePoint = 1 | (1 << 3);  // one code point, width 1
constexpr std::uint32_t kWideRightHalf = 0xFFFFFFFFu;

struct Run {
  std::uint16_t start;
  std::uint16_t attrs;
  std::uint8_t fg[4];
  std::uint8_t bg[4];
};
static_assert(sizeof(Run) == 12);

std::uint16_t packAttrs(const VTermScreenCellAttrs& a) {
  return static_cast<std::uint16_t>(a.bold | (a.underline << 1) | (a.italic << 3) | (a.blink << 4) |
                                    (a.reverse << 5) | (a.strike << 6) | (a.font << 7) | (a.dwl << 11) |
                                    (a.dhl << 12));
}

VTermScreenCellAttrs unpackAttrs(std::uint16_t v) {
  VTermScreenCellAttrs a{};
  a.bold = v & 1;
  a.underline = (v >> 1) & 3;
  a.italic = (v >> 3) & 1;
  a.blink = (v >> 4) & 1;
  a.reverse = (v >> 5) & 1;
  a.strike = (v >> 6) & 1;
  a.font = (v >> 7) & 15;
  a.dwl = (v >> 11) & 1;
  a.dhl = (v >> 12) & 3;
  return a;
}

// The colour's meaningful bytes only: an indexed colour leaves two bytes unused.
void packColor(const VTermColor& c, std::uint8_t out[4]) {
  std::memcpy(out, &c, 4);
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out[2] = out[3] = 0;
  }
}

VTermColor unpackColor(const std::uint8_t in[4]) {
  VTermColor c;
  std::memcpy(&c, in, 4);
  return c;
}

Run runOf(const VTermScreenCell& cell, std::uint16_t start) {
  Run r{};
  r.start = start;
  r.attrs = packAttrs(cell.attrs);
  packColor(cell.fg, r.fg);
  packColor(cell.bg, r.bg);
  return r;
}


std::uint8_t* putUtf8(std::uint8_t* out, std::uint32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<std::uint8_t>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<std::uint8_t>(0xC0 | (cp >> 6));
    *out++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<std::uint8_t>(0xE0 | (cp >> 12));
    *out++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  } else {
    cp = std::min<std::uint32_t>(cp, 0x10FFFF);
    *out++ = static_cast<std::uint8_t>(0xF0 | (cp >> 18));
    *out++ = static_cast<std::uint8_t>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<std::uint8_t>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<std::uint8_t>(0x80 | (cp & 0x3F));
  }
  return out;
}

// The cell attributes and colours as plain integers, for a quick "same look" check.
std::uint32_t rawBits(const VTermScreenCellAttrs& a) {
  static_assert(sizeof(VTermScreenCellAttrs) == sizeof(std::uint32_t));
  std::uint32_t v;
  std::memcpy(&v, &a, sizeof v);
  return v & 0x3FFFu;  // the 14 bits of the attribute fields
}

std::uint32_t colourBits(const VTermColor& c) {
  std::uint8_t b[4];
  packColor(c, b);
  std::uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

std::uint32_t word(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The same bytes of attributes and colours (which follow one another): certainly the same look.
bool sameLookBytes(const VTermScreenCell& a, const VTermScreenCell& b) {
  static_assert(sizeof(VTermColor) == sizeof(std::uint32_t));
  static_assert(offsetof(VTermScreenCell, fg) == offsetof(VTermScreenCell, attrs) + 4);
  std::uint64_t lookA, lookB;
  std::memcpy(&lookA, &a.attrs, sizeof lookA);
  std::memcpy(&lookB, &b.attrs, sizeof lookB);
  return lookA == lookB && word(&a.bg) == word(&b.bg);
}

bool isDefaultBlank(const VTermScreenCell& c) {
  return c.chars[0] == 0 && rawBits(c.attrs) == 0 && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) &&
         VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
}

// The same look as stored: bytes nothing reads (unused bits, an indexed colour's
// spare bytes) may differ.
bool sameLook(const VTermScreenCell& a, const VTermScreenCell& b) {
  return rawBits(a.attrs) == rawBits(b.attrs) && colourBits(a.fg) == colourBits(b.fg) &&
         colourBits(a.bg) == colourBits(b.bg);
}

// Reads one code point of text we wrote ourselves (always well-formed).
std::uint32_t takeUtf8(const std::uint8_t*& p) {
  const std::uint8_t b = *p++;
  if (b < 0x80) {
    return b;
  }
  if (b < 0xE0) {
    return ((b & 0x1Fu) << 6) | (*p++ & 0x3Fu);
  }
  if (b < 0xF0) {
    std::uint32_t cp = (b & 0x0Fu) << 12;
    cp |= (*p++ & 0x3Fu) << 6;
    return cp | (*p++ & 0x3Fu);
  }
  std::uint32_t cp = (b & 0x07u) << 18;
  cp |= (*p++ & 0x3Fu) << 12;
  cp |= (*p++ & 0x3Fu) << 6;
  return cp | (*p++ & 0x3Fu);
}

std::uint16_t read16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void write16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }

int codePointCount(const VTermScreenCell& c) {
  int n = 0;
  while (n < VTERM_MAX_CHARS_PER_CELL && c.chars[n] != 0) {
    ++n;
  }
  return n;
}

bool isSimpleCell(const VTermScreenCell& c) {
  if (c.chars[0] == 0) {
    return c.width == 1;  // stored as a space
  }
  return c.chars[0] != kWideRightHalf && c.chars[1] == 0 && c.width == 1;
}

// The layout byte of a cell: code point count in bits 0-2, the width in bits 3-4.
std::uint8_t layoutByte(const VTermScreenCell& c) {
  // A never-written cell goes into the text as one space, so it holds one code point there.
  const int count = c.chars[0] == kWideRightHalf           ? kContinuation
                    : (c.chars[0] == 0 && c.width == 1) ? 1
                                                         : codePointCount(c);
  return static_cast<std::uint8_t>(count | ((c.width & 3) << 3));
}

}  // namespace

VTermScreenCell blankCell() {
  VTermScreenCell c{};
  c.width = 1;
  c.fg.type = VTERM_COLOR_RGB | VTERM_COLOR_DEFAULT_FG;
  c.bg.type = VTERM_COLOR_RGB | VTERM_COLOR_DEFAULT_BG;
  return c;
}

int StoredLine::storedWidth(const VTermScreenCell* cells, int cols) {
  int width = cols;
  while (width > 0 && isDefaultBlank(cells[width - 1])) {
    --width;
  }
  return width;
}

// One pass over the cells: a cell whose attribute and colour bytes are those of the cell
// before it continues its run without being packed, and a single-width ASCII cell, what
// nearly every cell is, costs one text byte and one layout byte.
StoredLine StoredLine::encode(const VTermScreenCell* cells, int cols) {
  const int width = std::min(storedWidth(cells, cols), 0xFFFF);

  // Scratch buffers are per thread so that pushing a line allocates only its own block.
  thread_local std::vector<Run> runs;
  thread_local std::vector<std::uint8_t> layout;
  thread_local std::vector<std::uint8_t> text;
  runs.clear();
  layout.resize(static_cast<std::size_t>(width));
  text.resize(static_cast<std::size_t>(width) * VTERM_MAX_CHARS_PER_CELL * 4);
  std::uint8_t* out = text.data();
  std::uint8_t* cellLayout = layout.data();
  bool simple = true;
  const VTermScreenCell* previous = nullptr;
  for (int i = 0; i < width; ++i) {
    const VTermScreenCell& c = cells[i];
    if (!previous || !sameLookBytes(c, *previous)) {
      if (!previous || !sameLook(c, *previous)) {
        runs.push_back(runOf(c, static_cast<std::uint16_t>(i)));
      }
      previous = &c;
    }
    const std::uint32_t first = c.chars[0];
    if (first < 0x80 && c.width == 1 && (first == 0 || c.chars[1] == 0)) {
      *out++ = first == 0 ? ' ' : static_cast<std::uint8_t>(first);
      *cellLayout++ = kSingleCodePoint;
      continue;
    }
    simple = simple && isSimpleCell(c);
    *cellLayout++ = layoutByte(c);
    if (first != kWideRightHalf) {
      for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) {
        out = putUtf8(out, c.chars[k]);
      }
    }
  }
  const std::size_t textBytes = static_cast<std::size_t>(out - text.data());
  const std::size_t layoutBytes = simple ? 0 : static_cast<std::size_t>(width);
  StoredLine line;
  line.size_ = static_cast<std::uint32_t>(kHeader + runs.size() * sizeof(Run) + layoutBytes + textBytes);
  line.data_ = std::make_unique_for_overwrite<std::uint8_t[]>(line.size_);
  std::uint8_t* p = line.data_.get();
  write16(p, static_cast<std::uint16_t>(width));
  write16(p + 2, static_cast<std::uint16_t>(runs.size()));
  p[4] = simple ? kSimple : kComplex;
  p += kHeader;
  if (!runs.empty()) {  // a line of no cells has no runs nor text: memcpy takes no null
    std::memcpy(p, runs.data(), runs.size() * sizeof(Run));
  }
  p += runs.size() * sizeof(Run);
  if (layoutBytes > 0) {
    std::memcpy(p, layout.data(), layoutBytes);
    p += layoutBytes;
  }
  if (textBytes > 0) {
    std::memcpy(p, text.data(), textBytes);
  }
  return line;
}

int StoredLine::width() const { return data_ ? read16(data_.get()) : 0; }

void StoredLine::decode(VTermScreenCell* cells, int cols) const {
  const int width = std::min(this->width(), cols);
  int i = 0;
  if (data_) {
    const std::uint8_t* base = data_.get();
    const int runCount = read16(base + 2);
    const bool simple = base[4] == kSimple;
    const std::uint8_t* runBytes = base + kHeader;
    const std::uint8_t* layout = runBytes + runCount * sizeof(Run);
    const std::uint8_t* text = layout + (simple ? 0 : read16(base));
    Run run{};
    int nextRun = 0;
    int nextStart = 0;
    VTermScreenCell look = blankCell();
    for (; i < width; ++i) {
      if (nextRun < runCount && i == nextStart) {
        std::memcpy(&run, runBytes + nextRun * sizeof(Run), sizeof(Run));
        look.attrs = unpackAttrs(run.attrs);
        look.fg = unpackColor(run.fg);
        look.bg = unpackColor(run.bg);
        ++nextRun;
        if (nextRun < runCount) {
          nextStart = read16(runBytes + nextRun * sizeof(Run));
        }
      }
      VTermScreenCell& c = cells[i];
      c.attrs = look.attrs;
      c.fg = look.fg;
      c.bg = look.bg;
      if (simple) {
        c.chars[0] = takeUtf8(text);
        c.chars[1] = 0;
        c.width = 1;
        continue;
      }
      const int count = layout[i] & 7;
      c.width = static_cast<char>((layout[i] >> 3) & 3);
      if (count == kContinuation) {
        c.chars[0] = kWideRightHalf;
        continue;
      }
      for (int k = 0; k < count; ++k) {
        c.chars[k] = takeUtf8(text);
      }
      if (count < VTERM_MAX_CHARS_PER_CELL) {
        c.chars[count] = 0;
      }
    }
  }
  const VTermScreenCell blank = blankCell();
  for (; i < cols; ++i) {
    cells[i] = blank;
  }
}

Scrollback::Scrollback(std::size_t limit) { setLimit(limit); }

void Scrollback::setLimit(std::size_t limit) {
  limit = std::clamp<std::size_t>(limit, 1, kMaxLines);
  if (limit == limit_) {
    return;
  }
  const std::size_t keep = std::min(count_, limit);
  std::vector<StoredLine> fresh;
  fresh.reserve(keep);
  for (std::size_t i = count_ - keep; i < count_; ++i) {
    fresh.push_back(std::move(ring_[slot(i)]));
  }
  dropped_ += count_ - keep;
  ring_ = std::move(fresh);
  head_ = 0;
  count_ = keep;
  limit_ = limit;
}

void Scrollback::push(const VTermScreenCell* cells, int cols) {
  StoredLine line = StoredLine::encode(cells, cols);
  if (count_ < ring_.size()) {
    ring_[slot(count_)] = std::move(line);
    ++count_;
  } else if (ring_.size() < limit_) {
    // Only reached while the ring has never wrapped since it was last rebuilt: head_ is 0.
    ring_.push_back(std::move(line));
    ++count_;
  } else {
    ring_[head_] = std::move(line);
    head_ = (head_ + 1) % ring_.size();
    ++dropped_;
  }
}

bool Scrollback::pop(VTermScreenCell* cells, int cols) {
  if (count_ == 0) {
    return false;
  }
  StoredLine& newest = ring_[slot(count_ - 1)];
  newest.decode(cells, cols);
  newest = StoredLine();
  --count_;
  return true;
}

void Scrollback::line(std::size_t index, VTermScreenCell* cells, int cols) const {
  if (index >= count_) {
    StoredLine().decode(cells, cols);
    return;
  }
  ring_[slot(index)].decode(cells, cols);
}

void Scrollback::clear() {
  dropped_ += count_;
  ring_.clear();
  head_ = 0;
  count_ = 0;
}

std::size_t Scrollback::memoryBytes() const {
  std::size_t total = ring_.capacity() * sizeof(StoredLine);
  for (std::size_t i = 0; i < count_; ++i) {
    total += ring_[slot(i)].bytes();
  }
  return total;
}

}  // namespace corvanthel::terminal_view
