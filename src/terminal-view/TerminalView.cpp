/*
 * Shows the terminal core in a widget and passes the user's keys, mouse and clipboard to it.
 * Output goes through feed() into the core at once; takeDamage() then marks the changed rows, and
 * a timer turns the marks into one repaint per frame. Three ways of counting rows meet here:
 * display rows in the widget, combined indexes over history and screen, and line ids that stay the
 * same when old history is dropped. offset_ says how many lines the view is scrolled back, 0 being
 * the live screen, and the conversions between the three depend on it. Size changes pass through
 * applyFrame() and regrid(), which keep the core, the text cache and the scroll bar on the same
 * grid.
 */
#include "terminal-view/TerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "terminal-view/FrameGuard.h"
#include "terminal-view/TerminalKeys.h"

namespace corvanthel::terminal_view {
namespace {

// About 60 frames a second.
constexpr int kFrameMs = 16;
// While output keeps coming, frames are put off up to this long: drawing every frame of
// a flood costs more than taking the flood in, and nobody reads text scrolling that fast.
constexpr int kFloodFrameMs = 200;
constexpr int kBlinkMs = 530;
constexpr int kWheelLines = 3;
// Stands in chars[0] of the cell under the right half of a wide character.
constexpr std::uint32_t kWideRightHalf = 0xFFFFFFFFu;

Rgb toRgb(const QColor& c) {
  return Rgb{static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
             static_cast<std::uint8_t>(c.blue())};
}

// The punctuation lets a double click take a path, a host with its user or an address whole.
// isalnum() is reached only below 0x80, so its argument stays in the range it is defined for.
bool isWordChar(std::uint32_t c) {
  if (c == 0 || c == ' ' || c == kWideRightHalf) {
    return false;
  }
  if (c >= 0x80) {
    return true;
  }
  return std::isalnum(static_cast<int>(c)) || c == '_' || c == '-' || c == '.' || c == '/' || c == '~' ||
         c == ':' || c == '@' || c == '+' || c == '%';
}

// 0 stands for a button that is not reported; callers test for it. wheelEvent() uses 4 and 5
// itself.
int vtermButton(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::MiddleButton: return 2;
    case Qt::RightButton: return 3;
    default: return 0;
  }
}

// An empty cell becomes a space so that later text keeps its column, and a right half adds nothing
// because the cell before it holds the character. Combining marks follow their base character, up
// to the first 0 or a full cell.
void appendCell(QString& out, const VTermScreenCell& c) {
  if (c.chars[0] == kWideRightHalf) {
    return;
  }
  if (c.chars[0] == 0) {
    out += QLatin1Char(' ');
    return;
  }
  for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) {
    const char32_t cp = c.chars[k];
    out += QString::fromUcs4(&cp, 1);
  }
}

// Whether every cell from `col` to the end of the line is blank.
bool blankFrom(const std::vector<VTermScreenCell>& cells, int col) {
  // A column past the end gives an empty range, which counts as blank.
  const auto from = std::min(static_cast<std::size_t>(std::max(col, 0)), cells.size());
  return std::all_of(cells.begin() + static_cast<std::ptrdiff_t>(from), cells.end(),
                     [](const VTermScreenCell& c) {
                       // A space that carries a combining mark is not blank.
                       return c.chars[0] == 0 || (c.chars[0] == ' ' && c.chars[1] == 0);
                     });
}

}  // namespace

// The four faces the grid is drawn with, all with the cell width of the regular face.
struct TerminalView::Fonts {
  QFont regular, bold, italic, boldItalic;
  const QFont& pick(bool isBold, bool isItalic) const {
    return isBold ? (isItalic ? boldItalic : bold) : (isItalic ? italic : regular);
  }
};

TerminalView::TerminalView(QWidget* parent)
    : QWidget(parent), core_(24, 80, 1000), fonts_(std::make_unique<Fonts>()), textCache_(this) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background, so paintEvent() has to fill the insets and the area
  // outside the grid itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  setMouseTracking(false);
  setCursor(Qt::IBeamCursor);
  scrollBar_ = new QScrollBar(Qt::Vertical, this);
  scrollBar_->setCursor(Qt::ArrowCursor);
  scrollBar_->setRange(0, 0);
  connect(scrollBar_, &QScrollBar::valueChanged, this, [this](int value) {
    // Changes made by syncScrollBar() itself come through here too and must not be taken for the
    // user's.
    if (syncingScrollBar_) {
      return;
    }
    // The bar counts from the oldest line, offset_ from the newest: with a maximum of 100, the
    // value 90 means an offset of 10.
    offset_ = std::clamp(scrollBar_->maximum() - value, 0, scrollBar_->maximum());
    markAll();
  });

  core_.setTypedCallback([this](std::string_view b) {
    // QByteArray copies the bytes, so a receiver may keep them after the callback returns.
    emit bytesTyped(QByteArray(b.data(), static_cast<qsizetype>(b.size())));
  });
  core_.setReplyCallback([this](std::string_view b) {
    emit replyBytes(QByteArray(b.data(), static_cast<qsizetype>(b.size())));
  });
  core_.setDefaultColors(toRgb(foreground_), toRgb(background_));

  // Each frame is asked for by scheduleFrame() or paintFrame(); an idle terminal draws nothing but
  // the blinking cursor.
  frameTimer_.setSingleShot(true);
  frameTimer_.setTimerType(Qt::PreciseTimer);
  connect(&frameTimer_, &QTimer::timeout, this, &TerminalView::paintFrame);
  sinceLastFrame_.start();
  blinkTimer_.setInterval(kBlinkMs);
  connect(&blinkTimer_, &QTimer::timeout, this, [this] {
    blinkOn_ = !blinkOn_;
    // The cursor's screen row lies offset_ rows lower in a view that is scrolled back.
    const int row = core_.cursor().row + offset_;
    markRows(row, row + 1);
  });

  // This can send a FontChange at once, and changeEvent() then runs regrid(), so the scroll bar
  // and the fonts have to exist by now.
  setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  updateFontMetrics();
  // regrid() reads appliedFrame_ and not the widget's size, so it is set before the first grid is
  // worked out.
  appliedFrame_ = QSize(640, 400);
  resize(appliedFrame_);
  regrid();
}

// Defined here because destroying fonts_ needs the complete Fonts type.
TerminalView::~TerminalView() = default;

// ---- feeding and colours ----

void TerminalView::feed(std::string_view bytes) {
  // Set before the damage is taken: output that starts a frame's wait is not a flood.
  outputDuringWait_ = true;
  // The core takes the bytes in before this returns; only the drawing waits for the frame timer.
  core_.feed(bytes);
  takeDamage();
}

void TerminalView::feedText(const QString& text) { feed(text.toUtf8()); }

void TerminalView::startNewSession() {
  core_.startNewSession();
  takeDamage();
}

void TerminalView::takeDamage() {
  const Damage d = core_.takeDamage();
  if (!d.any()) {
    return;
  }
  // An offset of 10 becomes 13 when 3 lines are pushed. At the history's size it stops, and the
  // view then rests on the oldest line.
  if (d.linesPushed > 0 && offset_ > 0) {
    // Keep showing the same history lines while new output arrives below them.
    offset_ = std::min<int>(offset_ + d.linesPushed, static_cast<int>(core_.scrollback().size()));
    markAll();
  } else if (d.firstRow >= 0) {
    // In a view scrolled back by 10, screen row 0 is display row 10. markRows() cuts off what lies
    // below the view.
    markRows(d.firstRow + offset_, d.endRow + offset_);
  }
  // The alternate screen has no history to show, so the view returns to the live screen.
  if (core_.altScreen() && offset_ != 0) {
    offset_ = 0;
    markAll();
  }
  // The scroll bar follows the history with the next frame, not with every piece of
  // output: moving it repaints it.
  scrollBarBehind_ = true;
  // Needed even if no visible row was marked, since the scroll bar still has to catch up.
  scheduleFrame();
}

void TerminalView::setAnsiColors(const std::array<QColor, 16>& colours) {
  std::array<Rgb, 16> table{};
  for (std::size_t i = 0; i < table.size(); ++i) {
    table[i] = toRgb(colours[i]);
  }
  core_.setPalette(table);
  textCache_.clearLines();  // the text colours were resolved with the old ones
  markAll();
}

void TerminalView::setBackgroundColor(const QColor& colour) {
  background_ = colour;
  core_.setDefaultColors(toRgb(foreground_), toRgb(background_));
  textCache_.clearLines();  // the text colours were resolved with the old ones
  markAll();
}

void TerminalView::setForegroundColor(const QColor& colour) {
  foreground_ = colour;
  core_.setDefaultColors(toRgb(foreground_), toRgb(background_));
  textCache_.clearLines();  // the text colours were resolved with the old ones
  markAll();
}

void TerminalView::setCaretColor(const QColor& colour) {
  // Cached text does not depend on the caret or selection colour, so here and in the next setter a
  // repaint is enough.
  caret_ = colour;
  markAll();
}

void TerminalView::setSelectedTextBackgroundColor(const QColor& colour) {
  selection_ = colour;
  markAll();
}

void TerminalView::setScrollbackLines(int lines) {
  // Zero and negative values become one line.
  core_.setScrollbackLimit(static_cast<std::size_t>(std::max(lines, 1)));
  // A smaller limit may have cut off the lines the view was showing.
  offset_ = std::min<int>(offset_, static_cast<int>(core_.scrollback().size()));
  syncScrollBar();
  markAll();
}

QColor TerminalView::toQColor(const VTermColor& colour, bool foreground) const {
  // Defaults are returned as the QColor they were set with; the way through Rgb would lose an
  // alpha value.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) {
    return foreground ? foreground_ : background_;
  }
  const Rgb c = core_.resolve(colour, foreground);
  return QColor(c.r, c.g, c.b);
}

// ---- geometry ----

void TerminalView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The scroll bar follows the real size of the widget, even when applyFrame() turns the new size
  // down for the grid.
  layoutScrollBar();
  applyFrame(size());
}

void TerminalView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The size is offered again because the decision also depends on the widget being visible.
  applyFrame(size());
  markAll();
}

void TerminalView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    // The cell size comes first, as regrid() divides by it. markAll() is still needed after that,
    // because regrid() returns early when the new font gives the same grid.
    updateFontMetrics();
    regrid();
    markAll();
  }
}

void TerminalView::applyFrame(QSize requested) {
  const FrameSize current{static_cast<double>(appliedFrame_.width()), static_cast<double>(appliedFrame_.height())};
  const FrameSize wanted{static_cast<double>(requested.width()), static_cast<double>(requested.height())};
  // When refused, appliedFrame_ and the grid stay as they were, and no sizeChanged goes out.
  if (!frameChangeAllowed(current, wanted, isVisible())) {
    return;
  }
  appliedFrame_ = requested;
  regrid();
}

void TerminalView::updateFontMetrics() {
  QFont base = font();
  base.setStyleHint(QFont::TypeWriter);
  base.setKerning(false);
  const QFontMetricsF metrics(base);
  const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
  // An advance of 8.4 gives a cell of 8 pixels and a letter spacing of -0.4. At least 1 keeps the
  // divisions by the cell size valid.
  cellWidth_ = std::max(1, static_cast<int>(std::lround(advance)));
  // Every glyph is spaced out (or in) to the whole-pixel cell width so runs stay on the grid.
  base.setLetterSpacing(QFont::AbsoluteSpacing, cellWidth_ - advance);
  // Rounded up so that lines do not overlap: 17.2 becomes 18.
  cellHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.height())));
  ascent_ = static_cast<int>(std::lround(metrics.ascent()));
  fonts_->regular = base;
  fonts_->bold = base;
  fonts_->bold.setBold(true);
  fonts_->italic = base;
  fonts_->italic.setItalic(true);
  fonts_->boldItalic = fonts_->bold;
  fonts_->boldItalic.setItalic(true);
  // The order of the faces matches the number lookOf() works out in paintRow(): 1 for bold plus 2
  // for italic.
  textCache_.setGeometry(
      TextGeometry{{fonts_->regular, fonts_->bold, fonts_->italic, fonts_->boldItalic}, cellWidth_, ascent_});
}

void TerminalView::regrid() {
  const int usableWidth = appliedFrame_.width() - scrollBar_->sizeHint().width() - kTextInsetLeft;
  // Only whole cells count: 635 usable pixels at 8 per cell give 79 columns, and the 3 left over
  // show the background.
  const int cols = std::max(0, usableWidth / cellWidth_);
  const int rows = std::max(0, (appliedFrame_.height() - kTextInsetTop) / cellHeight_);
  // With the same grid nothing is emitted, and the selection and the cached lines are kept.
  if (cols == gridCols_ && rows == gridRows_) {
    return;
  }
  gridCols_ = cols;
  gridRows_ = rows;
  // A very small widget can have a grid of 0, which gridCols_, gridRows_ and sizeChanged carry as
  // it is; the core gets at least 1.
  core_.resize(std::max(rows, 1), std::max(cols, 1));
  textCache_.clearLines();
  // Room for two pages, and at least 16 lines: 24 rows give 48, 5 rows give 16.
  textCache_.setCapacity(static_cast<std::size_t>(2 * std::max(rows, 8)));
  // Its points are lines and columns of the old grid.
  selectionRange_.clear();
  takeDamage();
  syncScrollBar();  // a new grid shows a new page at once, not with the next frame
  markAll();
  // Sent last, so that a receiver finds the core and the view already on the new grid.
  emit sizeChanged(cols, rows);
}

// The reverse of regrid(), which divides this size back into the same columns and rows.
QSize TerminalView::sizeForGrid(int columns, int rows) const {
  return QSize(kTextInsetLeft + columns * cellWidth_ + scrollBar_->sizeHint().width(),
               kTextInsetTop + rows * cellHeight_);
}

void TerminalView::layoutScrollBar() {
  const int w = scrollBar_->sizeHint().width();
  scrollBar_->setGeometry(width() - w, 0, w, height());
}

void TerminalView::syncScrollBar() {
  scrollBarBehind_ = false;
  // On the alternate screen the range is empty, even if the main screen has history.
  const int history = core_.altScreen() ? 0 : static_cast<int>(core_.scrollback().size());
  offset_ = std::min(offset_, history);
  // The flag covers setRange() as well, since a smaller range can change the value and emit
  // valueChanged before setValue() runs.
  syncingScrollBar_ = true;
  scrollBar_->setRange(0, history);
  scrollBar_->setPageStep(std::max(1, gridRows_));
  // With 200 lines of history the live screen is 200, the bottom of the bar, and an offset of 50
  // is 150.
  scrollBar_->setValue(history - offset_);
  syncingScrollBar_ = false;
}

void TerminalView::scrollBy(int lines) {
  const int history = core_.altScreen() ? 0 : static_cast<int>(core_.scrollback().size());
  // Positive counts go back into history. From offset 2, -5 stops at 0.
  const int next = std::clamp(offset_ + lines, 0, history);
  if (next != offset_) {
    offset_ = next;
    syncScrollBar();
    markAll();
  }
}

void TerminalView::scrollToBottom() { scrollBy(-offset_); }

// ---- repainting ----

void TerminalView::markRows(int first, int end) {
  // Takes display rows, with `end` one past the last. Rows outside the grid are cut off, and a
  // range with nothing left asks for no frame.
  first = std::max(first, 0);
  end = std::min(end, std::max(gridRows_, 1));
  if (first >= end) {
    return;
  }
  // -1 means nothing is marked. There is a single range, so marking row 2 and then row 10 repaints
  // the rows between them too.
  if (dirtyFirst_ < 0) {
    dirtyFirst_ = first;
    dirtyEnd_ = end;
  } else {
    dirtyFirst_ = std::min(dirtyFirst_, first);
    dirtyEnd_ = std::max(dirtyEnd_, end);
  }
  scheduleFrame();
}

void TerminalView::scheduleFrame() {
  // A timer already running is left alone, so a stream of marks cannot keep pushing the frame
  // back.
  if (!frameTimer_.isActive()) {
    // 10 ms after the last frame the wait is 6 ms; after a longer pause it is 0, and the frame
    // comes with the next turn of the event loop.
    const int wait = std::max<qint64>(0, kFrameMs - sinceLastFrame_.elapsed());
    outputDuringWait_ = false;
    frameTimer_.start(wait);
  }
}

// markRows() cuts the end to the grid, which is enough for paintFrame() to repaint down to the
// widget's lower edge.
void TerminalView::markAll() { markRows(0, std::max(gridRows_, 1) + 1); }

// A frame is drawn once output has paused for a frame's time, or once a flood has gone
// on for kFloodFrameMs since the last frame; the screen as the output left it is always
// drawn, since the wait only ends in a frame.
void TerminalView::paintFrame() {
  if (dirtyFirst_ < 0 && !scrollBarBehind_) {
    return;
  }
  // The flag is cleared for each new wait of 16 ms. If feed() sets it again the frame is put off
  // once more, until 200 ms have passed since the last one.
  if (outputDuringWait_ && sinceLastFrame_.elapsed() < kFloodFrameMs) {
    outputDuringWait_ = false;
    frameTimer_.start(kFrameMs);
    return;
  }
  if (scrollBarBehind_) {
    syncScrollBar();
  }
  sinceLastFrame_.restart();
  if (dirtyFirst_ < 0) {
    return;
  }
  const int first = kTextInsetTop + dirtyFirst_ * cellHeight_;
  // The strip below the last row belongs to no row, so it is repainted along with that row.
  const int last = dirtyEnd_ >= gridRows_ ? height() : kTextInsetTop + dirtyEnd_ * cellHeight_;
  // This only asks Qt for a paintEvent(). The scroll bar is left out because it repaints itself.
  update(QRect(0, first, width() - scrollBar_->width(), last - first));
  // Marks made from here on belong to the next frame.
  dirtyFirst_ = dirtyEnd_ = -1;
}

// Index 0 is the oldest line kept, and the screen follows the history. With 100 lines of history
// and an offset of 10, display row 0 is index 90 and display row 10 is index 100, the first row of
// the screen.
std::int64_t TerminalView::combinedIndexOfRow(int displayRow) const {
  const auto history = static_cast<std::int64_t>(core_.scrollback().size());
  return history - offset_ + displayRow;
}

std::int64_t TerminalView::firstLineId() const { return static_cast<std::int64_t>(core_.scrollback().dropped()); }

// Fills one row from the history or the screen, always cols() cells wide. An index before the
// oldest line or past the screen gives blanks, so callers need not check it.
void TerminalView::lineCells(std::int64_t combined, std::vector<VTermScreenCell>& cells) const {
  const int cols = core_.cols();
  cells.resize(static_cast<std::size_t>(cols));
  const auto history = static_cast<std::int64_t>(core_.scrollback().size());
  if (combined < 0) {
    std::fill(cells.begin(), cells.end(), blankCell());
  } else if (combined < history) {
    core_.scrollback().line(static_cast<std::size_t>(combined), cells.data(), cols);
  } else if (combined - history < core_.rows()) {
    core_.screenLine(static_cast<int>(combined - history), cells.data());
  } else {
    std::fill(cells.begin(), cells.end(), blankCell());
  }
}

void TerminalView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const int textWidth = width() - scrollBar_->width();
  // The inset above and left of the grid shows the background.
  painter.fillRect(QRect(0, 0, kTextInsetLeft, height()), background_);
  painter.fillRect(QRect(0, 0, textWidth, kTextInsetTop), background_);
  // From here on the grid's first cell is the origin.
  painter.translate(gridOrigin());
  // The rectangle Qt wants repainted, in the grid's coordinates like everything drawn below.
  const QRect area = event->rect().translated(-gridOrigin());
  const int gridWidth = textWidth - kTextInsetLeft;
  const int gridHeight = height() - kTextInsetTop;
  const int gridRight = std::min(core_.cols() * cellWidth_, gridWidth);
  const int firstRow = std::max(0, area.top() / cellHeight_);
  // bottom() is the last pixel inside the area: with cells 18 high, an area from 36 to 71 gives
  // rows 2 and 3, not 4.
  const int lastRow = std::min(std::min(gridRows_, core_.rows()) - 1, area.bottom() / cellHeight_);
  for (int row = firstRow; row <= lastRow; ++row) {
    paintRow(painter, row);
  }
  // Whatever lies outside the grid shows the background.
  const int gridBottom = std::min(gridRows_, core_.rows()) * cellHeight_;
  painter.fillRect(QRect(gridRight, 0, gridWidth - gridRight, gridHeight), background_);
  painter.fillRect(QRect(0, gridBottom, gridRight, gridHeight - gridBottom), background_);
  // Drawn after the rows, as it covers the cell it stands on.
  paintCursor(painter);
}

void TerminalView::paintRow(QPainter& painter, int displayRow) {
  const std::int64_t combined = combinedIndexOfRow(displayRow);
  lineCells(combined, rowCells_);
  const int cols = core_.cols();
  const int y = displayRow * cellHeight_;
  const std::int64_t lineId = firstLineId() + combined;

  // A double-width line is drawn twice as wide, a double-height one twice as high as
  // well, its top or its bottom half in this row.
  painter.save();
  // The first cell speaks for the whole line. The clip is set before the scaling, so it is in
  // normal coordinates and cuts off the other half of a double-height line.
  if (cols > 0 && rowCells_[0].attrs.dwl) {
    painter.setClipRect(QRect(0, y, cols * cellWidth_, cellHeight_), Qt::IntersectClip);
    const int half = rowCells_[0].attrs.dhl;
    const qreal high = half == 0 ? 1 : 2;
    // Doubling also doubles y, and the shift takes that back. For a row at y = 54 with cells 18
    // high, the top half starts at 108 - 54 = 54; the bottom half starts at 108 - 54 - 18 = 36,
    // which puts its lower part at 54.
    const qreal shift = half == 0 ? 0 : half == 1 ? -y : -y - cellHeight_;
    painter.setTransform(QTransform(2, 0, 0, high, 0, shift), true);
  }

  // Backgrounds, in runs of one colour.
  int runStart = 0;
  QColor runColour;
  // Goes one step past the last column so that the last run is filled too.
  for (int col = 0; col <= cols; ++col) {
    QColor colour;
    if (col < cols) {
      const VTermScreenCell& c = rowCells_[static_cast<std::size_t>(col)];
      colour = c.attrs.reverse ? toQColor(c.fg, true) : toQColor(c.bg, false);
    }
    if (col == cols || (col > runStart && colour != runColour)) {
      painter.fillRect(QRect(runStart * cellWidth_, y, (col - runStart) * cellWidth_, cellHeight_), runColour);
      runStart = col;
    }
    runColour = colour;
  }
  // The selection over it.
  if (!selectionRange_.empty()) {
    for (int col = 0; col < cols; ++col) {
      // The inner loop moves `col` to the first cell outside the run; the outer step may skip that
      // cell, since it was just found unselected.
      int from = col;
      while (col < cols && selectionRange_.contains(lineId, col)) {
        ++col;
      }
      if (col > from) {
        painter.fillRect(QRect(from * cellWidth_, y, (col - from) * cellWidth_, cellHeight_), selection_);
      }
    }
  }
  // Text over it: faint text halfway to its background, blinking text in the bold face.
  const auto lookOf = [this](const VTermScreenCell& c) {
    QColor colour = c.attrs.reverse ? toQColor(c.bg, false) : toQColor(c.fg, true);
    if (isFaint(c)) {
      const QColor behind = c.attrs.reverse ? toQColor(c.fg, true) : toQColor(c.bg, false);
      colour = QColor((colour.red() + behind.red()) / 2, (colour.green() + behind.green()) / 2,
                      (colour.blue() + behind.blue()) / 2);
    }
    // Bold italic is 1 + 2 = 3, the last of the four faces given to the cache.
    const bool bold = c.attrs.bold || c.attrs.blink;
    return CellLook{colour, (bold ? 1 : 0) + (c.attrs.italic ? 2 : 0), c.attrs.underline != 0,
                    c.attrs.strike != 0};
  };
  if (textDrawing_ == TextDrawing::CellByCell) {
    textCache_.drawCellByCell(painter, y, rowCells_.data(), cols, lookOf);
  } else {
    textCache_.draw(painter, y, rowCells_.data(), cols, lookOf);
  }
  // Takes back the clip and the scaling, which would otherwise apply to the next row.
  painter.restore();
}

void TerminalView::paintCursor(QPainter& painter) {
  const Cursor cursor = core_.cursor();
  // Scrolling back moves the cursor down with its screen row, until it leaves the view and is not
  // drawn.
  const int displayRow = cursor.row + offset_;
  if (!cursor.visible || displayRow >= gridRows_ || displayRow >= core_.rows()) {
    return;
  }
  const bool focused = hasFocus();
  // Without focus the outline below is drawn in either phase of the blinking.
  if (focused && cursor.blink && !blinkOn_) {
    return;
  }
  const VTermScreenCell cell = core_.cell(cursor.row, cursor.col);
  const int across = cell.attrs.dwl ? 2 : 1;  // a double-width line's cells are twice as wide
  // A wide character on a double-width line covers 2 * 2 = 4 normal cells, and column 5 of such a
  // line starts at cell 10.
  const int cells = std::max<int>(cell.width, 1) * across;
  const QRect box(cursor.col * across * cellWidth_, displayRow * cellHeight_, cells * cellWidth_,
                  cellHeight_);
  if (!focused) {
    painter.setPen(caret_);
    painter.setBrush(Qt::NoBrush);
    // drawRect() with this pen reaches one pixel beyond the rectangle to the right and below,
    // hence the -1.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    return;
  }
  switch (cursor.shape) {
    case CursorShape::Block: {
      // The block hides the character, so it is drawn again on top in the cell's background
      // colour.
      painter.fillRect(box, caret_);
      QString text;
      appendCell(text, cell);
      painter.setPen(cell.attrs.reverse ? toQColor(cell.fg, true) : toQColor(cell.bg, false));
      painter.setFont(fonts_->pick(cell.attrs.bold, cell.attrs.italic));
      painter.drawText(QPoint(box.left(), box.top() + ascent_), text);
      break;
    }
    case CursorShape::Underline:
      // bottom() is the last pixel row inside the box, so a bar of 2 starting one above it stays
      // within the cell.
      painter.fillRect(QRect(box.left(), box.bottom() - 1, box.width(), 2), caret_);
      break;
    case CursorShape::Bar:
      painter.fillRect(QRect(box.left(), box.top(), 2, box.height()), caret_);
      break;
  }
}

void TerminalView::setTextDrawing(TextDrawing drawing) {
  textDrawing_ = drawing;
  markAll();
}

void TerminalView::restartBlink() {
  // After a key press or a focus change the cursor shows at once and, with focus, stays for a full
  // interval, because start() begins the interval again.
  blinkOn_ = true;
  if (hasFocus()) {
    blinkTimer_.start();
  } else {
    blinkTimer_.stop();
  }
  const int row = core_.cursor().row + offset_;
  markRows(row, row + 1);
}

// ---- keyboard and focus ----

bool TerminalView::event(QEvent* event) {
  // Accepting this event makes Qt deliver the key as a normal key press instead of running a
  // shortcut bound to it.
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (viewOwnsShortcut(key->key(), key->modifiers())) {
      event->accept();
      return true;
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // QWidget::event() would try to move the focus with these keys before keyPressEvent() saw
    // them.
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
      keyPressEvent(key);  // Tab belongs to the terminal, not to focus navigation
      return true;
    }
  }
  return QWidget::event(event);
}

bool TerminalView::focusNextPrevChild(bool) { return false; }

void TerminalView::keyPressEvent(QKeyEvent* event) {
  const KeyAction action = translateKey(event->key(), event->modifiers(), event->text());
  switch (action.kind) {
    case KeyAction::Kind::Ignore:
      // Lets the event go on to the parent widget.
      QWidget::keyPressEvent(event);
      return;
    case KeyAction::Kind::Command:
      switch (action.command) {
        case ViewCommand::Copy: copySelection(); break;
        case ViewCommand::Paste: pasteClipboard(); break;
        // One line less than a page, so that a line of the old page stays in view: 23 of 24 rows.
        case ViewCommand::PageUp: scrollBy(std::max(1, gridRows_ - 1)); break;
        case ViewCommand::PageDown: scrollBy(-std::max(1, gridRows_ - 1)); break;
        case ViewCommand::None: break;
      }
      event->accept();
      // Commands return here, before scrollToBottom(), which would undo PageUp at once.
      return;
    case KeyAction::Kind::Key:
      core_.key(action.key, action.mods);
      break;
    case KeyAction::Kind::Character:
      core_.character(action.character, action.mods);
      break;
    case KeyAction::Kind::Bytes:
      core_.typeBytes(action.bytes);
      break;
  }
  event->accept();
  // Typing brings a view that is scrolled back to the live screen, where the echo appears.
  scrollToBottom();
  restartBlink();
}

void TerminalView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  core_.focusIn();
  restartBlink();
}

void TerminalView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  core_.focusOut();
  // Stops the timer, since hasFocus() is now false, and marks the cursor's row to be redrawn as an
  // outline.
  restartBlink();
}

// ---- selection, copy and paste ----

GridPoint TerminalView::pointAt(QPointF widgetPos) const {
  const QPointF pos = widgetPos - gridOrigin();
  // Positions outside the grid give the nearest edge cell, so a drag may leave the widget.
  const int col = std::clamp(static_cast<int>(pos.x()) / cellWidth_, 0, std::max(0, core_.cols() - 1));
  const int row = std::clamp(static_cast<int>(pos.y()) / cellHeight_, 0, std::max(0, core_.rows() - 1));
  // The row becomes a line id, so the point stays on its text while output scrolls.
  return GridPoint{firstLineId() + combinedIndexOfRow(row), col};
}

QString TerminalView::selectedText() const {
  if (selectionRange_.empty()) {
    return QString();
  }
  const GridPoint from = selectionRange_.start();
  const GridPoint to = selectionRange_.end();
  QString out;
  std::vector<VTermScreenCell> cells;
  // Lines already dropped from the history are left out; if the first selected line is among them,
  // the text begins at column 0 of the oldest line kept.
  for (std::int64_t line = std::max(from.line, firstLineId()); line <= to.line; ++line) {
    lineCells(line - firstLineId(), cells);
    const int first = line == from.line ? from.col : 0;
    // The end is one past the last cell: a selection up to column 4 takes cells up to 4 and ends
    // at 5.
    const int end = line == to.line ? to.col + 1 : static_cast<int>(cells.size());
    QString text;
    for (int col = first; col < end && col < static_cast<int>(cells.size()); ++col) {
      appendCell(text, cells[static_cast<std::size_t>(col)]);
    }
    // Blanks at the end of a line are no part of its text, also where the selection ends
    // among them; a blank between words the selection ends on stays.
    if (blankFrom(cells, end)) {
      while (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
      }
    }
    out += text;
    // Line breaks stand between lines, not after the last one.
    if (line != to.line) {
      out += QLatin1Char('\n');
    }
  }
  return out;
}

void TerminalView::copySelection() {
  const QString text = selectedText();
  // Copying with nothing selected leaves the clipboard as it was.
  if (!text.isEmpty()) {
    QApplication::clipboard()->setText(text, QClipboard::Clipboard);
  }
}

void TerminalView::pasteClipboard() {
  const QString text = QApplication::clipboard()->text(QClipboard::Clipboard);
  if (!text.isEmpty()) {
    // Goes through paste() and not typeBytes(), so that a program which asked for bracketed paste
    // gets it.
    core_.paste(text.toStdString());
    scrollToBottom();
  }
}

void TerminalView::selectWordAt(GridPoint p) {
  std::vector<VTermScreenCell> cells;
  lineCells(p.line - firstLineId(), cells);
  const int cols = static_cast<int>(cells.size());
  // A double click on a blank or on other punctuation leaves the selection unchanged.
  if (p.col >= cols || !isWordChar(cells[static_cast<std::size_t>(p.col)].chars[0])) {
    return;
  }
  auto wordAt = [&](int col) {
    const std::uint32_t c = cells[static_cast<std::size_t>(col)].chars[0];
    // Right halves count as part of the word; otherwise it would end inside the first wide
    // character.
    return isWordChar(c) || (c == kWideRightHalf);
  };
  int from = p.col;
  while (from > 0 && wordAt(from - 1)) {
    --from;
  }
  int to = p.col;
  while (to + 1 < cols && wordAt(to + 1)) {
    ++to;
  }
  selectionRange_.select(GridPoint{p.line, from}, GridPoint{p.line, to});
  markAll();
}

// ---- mouse ----

bool TerminalView::reportsMouse(Qt::KeyboardModifiers mods) const {
  // Shift keeps the mouse for the view, so text can be selected while a program tracks the mouse.
  return core_.mouseMode() != MouseMode::None && !(mods & Qt::ShiftModifier);
}

void TerminalView::reportMousePosition(QPointF pos, Qt::KeyboardModifiers mods) {
  // The remote side knows only the screen, so the row is counted without offset_. Above the grid
  // it becomes 0.
  const int y = static_cast<int>(pos.y()) - kTextInsetTop;
  const int row = std::clamp(y / cellHeight_, 0, core_.rows() - 1);
  core_.mouseMove(row, pointAt(pos).col, toVTermMods(mods));
}

void TerminalView::mousePressEvent(QMouseEvent* event) {
  setFocus(Qt::MouseFocusReason);
  const GridPoint p = pointAt(event->position());
  if (reportsMouse(event->modifiers())) {
    // mouseButton() takes no position, so the core has to be told the place before the button.
    reportMousePosition(event->position(), event->modifiers());
    if (const int button = vtermButton(event->button())) {
      core_.mouseButton(button, true, toVTermMods(event->modifiers()));
    }
    return;
  }
  if (event->button() == Qt::LeftButton) {
    // Selects nothing until the mouse moves to another cell, so a plain click removes the old
    // selection.
    selectionRange_.begin(p);
    selecting_ = true;
    markAll();
  } else if (event->button() == Qt::MiddleButton) {
    // Pastes the text last selected with the mouse, which is kept apart from the clipboard that
    // Ctrl+Shift+V uses.
    const QString text = QApplication::clipboard()->text(QClipboard::Selection);
    if (!text.isEmpty()) {
      core_.paste(text.toStdString());
    }
  }
}

void TerminalView::mouseMoveEvent(QMouseEvent* event) {
  if (reportsMouse(event->modifiers())) {
    reportMousePosition(event->position(), event->modifiers());
    return;
  }
  if (selecting_) {
    selectionRange_.extendTo(pointAt(event->position()));
    markAll();
  }
}

void TerminalView::mouseReleaseEvent(QMouseEvent* event) {
  if (reportsMouse(event->modifiers())) {
    if (const int button = vtermButton(event->button())) {
      core_.mouseButton(button, false, toVTermMods(event->modifiers()));
    }
    return;
  }
  // After a double click selecting_ is false, so its release does not copy the word again.
  if (event->button() == Qt::LeftButton && selecting_) {
    selecting_ = false;
    QClipboard* clipboard = QApplication::clipboard();
    // The test for an empty selection keeps a plain click from replacing what was selected before.
    if (clipboard->supportsSelection() && !selectionRange_.empty()) {
      clipboard->setText(selectedText(), QClipboard::Selection);
    }
  }
}

void TerminalView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (reportsMouse(event->modifiers()) || event->button() != Qt::LeftButton) {
    // Qt sends a double click in place of the second press, so a program tracking the mouse gets
    // it as a press.
    mousePressEvent(event);
    return;
  }
  // Moves that follow must not change the word just selected.
  selecting_ = false;
  selectWordAt(pointAt(event->position()));
  QClipboard* clipboard = QApplication::clipboard();
  if (clipboard->supportsSelection() && !selectionRange_.empty()) {
    clipboard->setText(selectedText(), QClipboard::Selection);
  }
}

void TerminalView::wheelEvent(QWheelEvent* event) {
  const int dy = event->angleDelta().y();
  // Sent on the alternate screen, even when the wheel is also reported to the program below. The
  // timestamp goes from milliseconds to seconds.
  if (dy != 0 && !core_.canScrollBack() && core_.altScreen()) {
    emit futileScroll(static_cast<double>(event->timestamp()) / 1000.0);
  }
  if (dy == 0) {
    // A purely horizontal scroll is left to the parent widget.
    event->ignore();
    return;
  }
  if (reportsMouse(event->modifiers())) {
    reportMousePosition(event->position(), event->modifiers());
    // Wheel steps are buttons 4 (up) and 5 (down), sent as a press with no release.
    core_.mouseButton(dy > 0 ? 4 : 5, true, toVTermMods(event->modifiers()));
  } else if (!core_.altScreen()) {
    // One notch is 120: a delta of 240 scrolls 2 * 3 = 6 lines. Smaller deltas count as one full
    // notch, so 30 scrolls 3 lines.
    const int notches = dy / 120 != 0 ? dy / 120 : (dy > 0 ? 1 : -1);
    scrollBy(notches * kWheelLines);
  }
  event->accept();
}

}  // namespace corvanthel::terminal_view
