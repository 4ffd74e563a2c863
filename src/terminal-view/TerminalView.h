#pragma once
// The terminal emulator view: draws a TerminalCore, keeps its grid in step with the
// widget's size and font, and turns keys, mouse and paste into bytes for the remote side.
//
// Signals stand in for the delegate: a receiver that goes away is simply disconnected.
//   sizeChanged(columns, rows)  - the grid changed (resize or font change)
//   bytesTyped(bytes)           - what the user typed, pasted or did with the mouse
//   replyBytes(bytes)           - the terminal's own answers to queries of the remote side
//   futileScroll(seconds)       - a wheel scroll over a full-screen program with no history

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>
#include <string_view>
#include <vector>

#include "terminal-view/LineTextCache.h"
#include "terminal-view/TerminalCore.h"
#include "terminal-view/TerminalSelection.h"

class QScrollBar;

namespace corvanthel::terminal_view {

// How the text of the grid is drawn: from prepared glyph runs kept per line, or every
// cell shaped and drawn on its own (slow; the reference the prepared runs must match).
enum class TextDrawing { PreparedRuns, CellByCell };

class TerminalView : public QWidget {
  Q_OBJECT

 public:
  explicit TerminalView(QWidget* parent = nullptr);
  ~TerminalView() override;

  void feed(std::string_view bytes);
  void feed(const QByteArray& bytes) { feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))); }
  void feed(const char* bytes) { feed(std::string_view(bytes)); }
  void feed(const std::string& bytes) { feed(std::string_view(bytes)); }
  void feedText(const QString& text);
  // A new connection takes over the terminal: see TerminalCore::startNewSession.
  void startNewSession();

  void setAnsiColors(const std::array<QColor, 16>& colours);
  void setBackgroundColor(const QColor& colour);
  void setForegroundColor(const QColor& colour);
  void setCaretColor(const QColor& colour);
  void setSelectedTextBackgroundColor(const QColor& colour);  // its alpha is kept
  void setScrollbackLines(int lines);

  bool canScrollBack() const { return core_.canScrollBack(); }
  bool isAlternateScreen() const { return core_.altScreen(); }
  int columns() const { return gridCols_; }
  int rows() const { return gridRows_; }
  QSize cellSize() const { return QSize(cellWidth_, cellHeight_); }
  // The text keeps this much room from the view's left and top edges, so the first column
  // does not touch the window's edge; the room shows the background colour.
  static constexpr int kTextInsetLeft = 8;
  static constexpr int kTextInsetTop = 4;
  // Where the cell of the first column on the first row starts, in widget coordinates.
  QPoint gridOrigin() const { return QPoint(kTextInsetLeft, kTextInsetTop); }
  // The widget size that holds a grid of this many columns and rows.
  QSize sizeForGrid(int columns, int rows) const;
  // Lines scrolled back into the history (0: the live screen is shown).
  int scrollOffset() const { return offset_; }
  void scrollToBottom();

  QString selectedText() const;
  void copySelection();
  void pasteClipboard();

  void setTextDrawing(TextDrawing drawing);

  TerminalCore& core() { return core_; }
  const TerminalCore& core() const { return core_; }

 signals:
  void sizeChanged(int columns, int rows);
  void bytesTyped(const QByteArray& bytes);
  void replyBytes(const QByteArray& bytes);
  void futileScroll(double timestampSeconds);

 protected:
  bool event(QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  struct Fonts;

  void applyFrame(QSize requested);
  void updateFontMetrics();
  void regrid();
  void layoutScrollBar();
  void syncScrollBar();
  void takeDamage();
  void markRows(int first, int end);
  void markAll();
  void scheduleFrame();
  void paintFrame();
  void paintRow(QPainter& painter, int displayRow);
  void paintCursor(QPainter& painter);
  void lineCells(std::int64_t combined, std::vector<VTermScreenCell>& cells) const;
  std::int64_t combinedIndexOfRow(int displayRow) const;
  GridPoint pointAt(QPointF pos) const;
  std::int64_t firstLineId() const;
  bool reportsMouse(Qt::KeyboardModifiers mods) const;
  // Tells the remote side where the pointer is, in screen rows and columns.
  void reportMousePosition(QPointF pos, Qt::KeyboardModifiers mods);
  void scrollBy(int lines);
  void selectWordAt(GridPoint p);
  void sendKey(QKeyEvent* event);
  QColor toQColor(const VTermColor& colour, bool foreground) const;
  void restartBlink();

  TerminalCore core_;
  std::unique_ptr<Fonts> fonts_;
  LineTextCache textCache_;
  TextDrawing textDrawing_ = TextDrawing::PreparedRuns;
  QScrollBar* scrollBar_ = nullptr;
  QSize appliedFrame_;
  int cellWidth_ = 8;
  int cellHeight_ = 16;
  int ascent_ = 12;
  int gridCols_ = 0;
  int gridRows_ = 0;
  int offset_ = 0;
  bool syncingScrollBar_ = false;

  QColor background_{0, 0, 0};
  QColor foreground_{0xE0, 0xE0, 0xE0};
  QColor caret_{0xE0, 0xE0, 0xE0};
  QColor selection_{0x44, 0x66, 0xAA, 179};

  Selection selectionRange_;
  bool selecting_ = false;

  // Repaints are gathered and done at most once a frame, and fewer while output floods in.
  QTimer frameTimer_;
  QElapsedTimer sinceLastFrame_;
  bool outputDuringWait_ = false;  // output came in while the frame timer ran
  bool scrollBarBehind_ = false;   // the history changed since the scroll bar was set
  int dirtyFirst_ = -1;
  int dirtyEnd_ = -1;

  QTimer blinkTimer_;
  bool blinkOn_ = true;
  std::vector<VTermScreenCell> rowCells_;
};

}  // namespace corvanthel::terminal_view
