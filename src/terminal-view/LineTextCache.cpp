/*
 * Draws a grid line's text from glyph runs looked up by a hash of its cells. On a miss, draw() has
 * prepare() build the runs, and prepare() takes each cell's glyphs from shaped(), which lays a
 * text out once per face. Shaped texts depend on the fonts alone, prepared lines also on cell
 * width, ascent and colours, so clearLines() can leave the shapes in place. The look function is
 * asked only while a line is prepared, so its answer must follow from the cell's content until the
 * lines are cleared.
 */
#include "terminal-view/LineTextCache.h"

#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cstring>

namespace corvanthel::terminal_view {
namespace {

// Stands in the first character of the column a wide character covers with its right half; such a
// column is skipped, as its left neighbour draws both.
constexpr std::uint32_t kWideRightHalf = 0xFFFFFFFFu;
// Distinct cell texts per face; far more than mixed output uses.
constexpr qsizetype kMaxShapes = 4096;

// The list ends at the first zero, or at the array's end when every place is used.
int charCount(const VTermScreenCell& c) {
  int n = 0;
  while (n < VTERM_MAX_CHARS_PER_CELL && c.chars[n] != 0) {
    ++n;
  }
  return n;
}

// A cell that shows no glyph: never written, or a space.
bool isBlank(const VTermScreenCell& c) { return c.chars[0] == 0 || (c.chars[0] == ' ' && c.chars[1] == 0); }

QString cellText(const VTermScreenCell& c) {
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(c.chars), charCount(c));
}

// Copies the first four bytes out, so that bit fields and colours can be hashed as plain numbers
// without breaking aliasing rules.
std::uint32_t word(const void* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A hash of what a line's drawing depends on: every cell's text, width, attributes and
// colours, each word put in by `mix`.
template <typename Mix>
std::uint64_t hashCells(const VTermScreenCell* cells, int cols, std::uint64_t h, Mix mix) {
  for (int i = 0; i < cols; ++i) {
    const VTermScreenCell& c = cells[i];
    for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) {
      h = mix(h, c.chars[k]);
    }
    // The width takes the low byte and 14 attribute bits sit above it: width 2 with attribute word
    // 1 gives 2 | 256 = 258.
    h = mix(h, static_cast<std::uint32_t>(c.width) | ((word(&c.attrs) & 0x3FFFu) << 8));
    h = mix(h, word(&c.fg));
    h = mix(h, word(&c.bg));
  }
  return h;
}

// Two unrelated hashes: the first finds a prepared line, the second tells it is the one.
std::uint64_t keyOf(const VTermScreenCell* cells, int cols) {
  return hashCells(cells, cols, 0xcbf29ce484222325ull,
                   [](std::uint64_t h, std::uint32_t v) { return (h ^ v) * 0x100000001b3ull; });
}

std::uint64_t checkOf(const VTermScreenCell* cells, int cols) {
  return hashCells(cells, cols, 0x9e3779b97f4a7c15ull, [](std::uint64_t h, std::uint32_t v) {
    h += v * 0xc2b2ae3d27d4eb4full;
    h = (h << 31) | (h >> 33);
    return h * 0x9e3779b97f4a7c15ull;
  });
}

// A width of 0 still counts as one column, so lines under or through the cell keep a visible
// length.
int cellSpan(const VTermScreenCell& c) { return std::max<int>(c.width, 1); }

}  // namespace

void LineTextCache::setGeometry(const TextGeometry& geometry) {
  geometry_ = geometry;
  for (auto& shapes : shapes_) {
    shapes.clear();
  }
  lines_.clear();
}

void LineTextCache::clearLines() { lines_.clear(); }

// The text laid out as QPainter::drawText lays it out, so the glyphs and their places are
// those drawing the cell on its own gives; positions are taken from the baseline.
const LineTextCache::Shaped& LineTextCache::shaped(int face, const QString& text) {
  // The reference returned points into this store and holds only until the next call, which may
  // clear or grow it. prepare() has copied the glyphs before it asks for the next cell.
  auto& shapes = shapes_[static_cast<std::size_t>(face)];
  if (const auto it = shapes.constFind(text); it != shapes.constEnd()) {
    return *it;
  }
  if (shapes.size() >= kMaxShapes) {
    shapes.clear();
  }
  QTextLayout layout(text, geometry_.faces[static_cast<std::size_t>(face)],
                     const_cast<QPaintDevice*>(device_));
  layout.beginLayout();
  QTextLine line = layout.createLine();
  layout.endLayout();
  Shaped result;
  if (line.isValid()) {
    const QPointF baseline(0, line.ascent());
    for (QGlyphRun run : layout.glyphRuns()) {
      QList<QPointF> positions = run.positions();
      for (QPointF& p : positions) {
        // A glyph on the baseline ends up at y = 0, so prepare() can place it by adding the cell's
        // origin.
        p -= baseline;
      }
      run.setPositions(positions);
      result.runs.push_back(std::move(run));
    }
  }
  return *shapes.insert(text, std::move(result));
}

void LineTextCache::decorate(const CellLook& look, int col, int cells, std::vector<Decoration>& out) const {
  // With cells 8 wide and an ascent of 12, a wide cell at column 3 gives x = 24 and w = 16, an
  // underline at y = 13 and a strike line at y = 8.
  const int x = col * geometry_.cellWidth;
  const int w = cells * geometry_.cellWidth;
  if (look.underline) {
    out.push_back({QRect(x, geometry_.ascent + 1, w, 1), look.colour});
  }
  if (look.strike) {
    out.push_back({QRect(x, geometry_.ascent * 2 / 3, w, 1), look.colour});
  }
}

// Consecutive glyphs of one colour and one font become one run, in the order of the cells.
LineTextCache::Prepared LineTextCache::prepare(const VTermScreenCell* cells, int cols, const LookOf& lookOf) {
  Prepared out;
  out.check = checkOf(cells, cols);
  out.cols = cols;
  QColor runColour;
  QRawFont runFont;
  QList<quint32> glyphs;
  QList<QPointF> positions;
  // Closes the run being gathered. Indexes and positions are filled and cleared together, since a
  // run pairs them by place; with no glyphs gathered, as before the first one, nothing is added.
  auto flush = [&] {
    if (!glyphs.isEmpty()) {
      QGlyphRun run;
      run.setRawFont(runFont);
      run.setGlyphIndexes(glyphs);
      run.setPositions(positions);
      out.runs.emplace_back(runColour, std::move(run));
      glyphs.clear();
      positions.clear();
    }
  };
  for (int col = 0; col < cols; ++col) {
    const VTermScreenCell& c = cells[col];
    if (c.chars[0] == kWideRightHalf) {
      continue;
    }
    const CellLook look = lookOf(c);
    // Comes before the blank test, so that underlined or struck spaces get their lines though they
    // have no glyph.
    decorate(look, col, cellSpan(c), out.decorations);
    if (isBlank(c)) {
      continue;
    }
    const QPointF origin(col * geometry_.cellWidth, geometry_.ascent);
    for (const QGlyphRun& piece : shaped(look.face, cellText(c)).runs) {
      if (look.colour != runColour || piece.rawFont() != runFont) {
        flush();
        runColour = look.colour;
        runFont = piece.rawFont();
      }
      glyphs += piece.glyphIndexes();
      for (const QPointF& p : piece.positions()) {
        positions.push_back(origin + p);
      }
    }
  }
  flush();
  return out;
}

void LineTextCache::draw(QPainter& painter, int y, const VTermScreenCell* cells, int cols, const LookOf& lookOf) {
  const std::uint64_t key = keyOf(cells, cols);
  const Prepared* prepared = nullptr;
  const auto [first, end] = lines_.equal_range(key);
  if (first != end) {
    // The second hash is worked out only when the first finds something, so a miss does not pay
    // for it here.
    const std::uint64_t check = checkOf(cells, cols);
    for (auto it = first; it != end && !prepared; ++it) {
      if (it->second.cols == cols && it->second.check == check) {
        prepared = &it->second;
      }
    }
  }
  if (!prepared) {
    // Emptying comes before the new line is added; afterwards it would leave `prepared` pointing
    // at a destroyed entry.
    if (lines_.size() >= capacity_) {
      lines_.clear();
    }
    prepared = &lines_.emplace(key, prepare(cells, cols, lookOf))->second;
  }
  // Runs and decorations are stored relative to the line's top, so one prepared line serves at
  // whatever height the same cells appear.
  const QPointF top(0, y);
  for (const auto& [colour, run] : prepared->runs) {
    painter.setPen(colour);
    painter.drawGlyphRun(top, run);
  }
  for (const Decoration& d : prepared->decorations) {
    painter.fillRect(d.rect.translated(0, y), d.colour);
  }
}

void LineTextCache::drawCellByCell(QPainter& painter, int y, const VTermScreenCell* cells, int cols,
                                   const LookOf& lookOf) const {
  // Uses neither store, so its result does not depend on what was kept before.
  std::vector<Decoration> decorations;
  for (int col = 0; col < cols; ++col) {
    const VTermScreenCell& c = cells[col];
    if (c.chars[0] == kWideRightHalf) {
      continue;
    }
    const CellLook look = lookOf(c);
    if (!isBlank(c)) {
      painter.setPen(look.colour);
      painter.setFont(geometry_.faces[static_cast<std::size_t>(look.face)]);
      painter.drawText(QPoint(col * geometry_.cellWidth, y + geometry_.ascent), cellText(c));
    }
    decorations.clear();
    decorate(look, col, cellSpan(c), decorations);
    for (const Decoration& d : decorations) {
      painter.fillRect(d.rect.translated(0, y), d.colour);
    }
  }
}

}  // namespace corvanthel::terminal_view
