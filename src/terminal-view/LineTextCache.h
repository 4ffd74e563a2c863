#pragma once
// The text of grid lines made ready for drawing, kept so that a line that did not change
// is drawn again without shaping or measuring anything.
//
// The text each cell holds (a character with its combining marks, a wide character) is
// shaped once per face and kept; a line is put together from those as glyph runs of one
// colour and one font, every glyph placed on its own cell, so wide and combining cells
// are drawn with their neighbours instead of one at a time. Prepared lines are kept by
// their cells' content and look: a changed cell makes another line. Both stores are
// bounded; the owner empties them when the fonts, the cell geometry or the colours the
// looks were resolved with change.

#include <QColor>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QRect>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include <vterm.h>

class QPaintDevice;
class QPainter;

namespace corvanthel::terminal_view {

// How a cell's text is drawn: its colour, one of the four faces, its lines.
struct CellLook {
  QColor colour;
  int face = 0;  // index into the faces: regular, bold, italic, bold italic
  bool underline = false;
  bool strike = false;
  friend bool operator==(const CellLook&, const CellLook&) = default;
};

// The faces and the cell geometry lines are laid out with.
struct TextGeometry {
  std::array<QFont, 4> faces;
  int cellWidth = 8;
  int ascent = 12;
};

class LineTextCache {
 public:
  using LookOf = std::function<CellLook(const VTermScreenCell&)>;

  // `device` gives the resolution fonts are measured at (the widget that draws).
  explicit LineTextCache(const QPaintDevice* device = nullptr) : device_(device) {}

  // New faces or cell geometry: everything kept is dropped.
  void setGeometry(const TextGeometry& geometry);
  const TextGeometry& geometry() const { return geometry_; }
  // Drops the prepared lines (their colours were resolved with colours that changed).
  void clearLines();
  // How many prepared lines are kept at most (the owner gives a few screens' worth).
  void setCapacity(std::size_t lines) { capacity_ = std::max<std::size_t>(lines, 1); }

  // Draws the text of a line of `cols` cells whose top is at `y`.
  void draw(QPainter& painter, int y, const VTermScreenCell* cells, int cols, const LookOf& lookOf);
  // The same text shaped and drawn cell by cell, as the reference for the prepared runs.
  void drawCellByCell(QPainter& painter, int y, const VTermScreenCell* cells, int cols,
                      const LookOf& lookOf) const;

 private:
  // A cell's text shaped in one face: glyphs per font, positions from the cell's origin
  // on the baseline.
  struct Shaped {
    std::vector<QGlyphRun> runs;
  };
  struct Decoration {
    QRect rect;  // from the line's top left
    QColor colour;
  };
  struct Prepared {
    // A second, independent hash of the cells it was made from and their count, to tell
    // two lines apart whose first hashes are the same.
    std::uint64_t check = 0;
    int cols = 0;
    std::vector<std::pair<QColor, QGlyphRun>> runs;
    std::vector<Decoration> decorations;
  };

  const Shaped& shaped(int face, const QString& text);
  Prepared prepare(const VTermScreenCell* cells, int cols, const LookOf& lookOf);
  void decorate(const CellLook& look, int col, int cells, std::vector<Decoration>& out) const;

  const QPaintDevice* device_;
  TextGeometry geometry_;
  std::size_t capacity_ = 128;
  std::array<QHash<QString, Shaped>, 4> shapes_;
  std::unordered_multimap<std::uint64_t, Prepared> lines_;
};

}  // namespace corvanthel::terminal_view
