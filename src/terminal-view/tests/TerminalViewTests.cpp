#include <gtest/gtest.h>

#include <QApplication>
#include <QBackingStore>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <array>
#include <functional>
#include <string>

#include "terminal-view/FrameGuard.h"
#include "terminal-view/TerminalView.h"

using ::corvanthel::terminal_view::TerminalView;

namespace {

QFont testFont(int pixels) {
  QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  f.setPixelSize(pixels);
  return f;
}

// A view with a known font and everything it sends collected.
struct ViewFixture {
  ViewFixture() {
    view.setFont(testFont(14));
    QObject::connect(&view, &TerminalView::bytesTyped, [this](const QByteArray& b) { typed += b; });
    QObject::connect(&view, &TerminalView::replyBytes, [this](const QByteArray& b) { replies += b; });
  }
  QByteArray takeTyped() { return std::exchange(typed, QByteArray()); }
  QPoint cellCentre(int row, int col) const {
    const QSize c = view.cellSize();
    return view.gridOrigin() + QPoint(col * c.width() + c.width() / 2, row * c.height() + c.height() / 2);
  }
  QImage paint() {
    QCoreApplication::processEvents();
    return view.grab().toImage();
  }
  void mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(at), view.mapToGlobal(QPointF(at)), button, buttons, mods);
    QCoreApplication::sendEvent(&view, &e);
  }
  void drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, mods);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, mods);
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, mods);
  }
  void wheel(int dy, qint64 timestampMs = 0) {
    QWheelEvent e(QPointF(20, 20), view.mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, dy), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    e.setTimestamp(static_cast<quint64>(timestampMs));
    QCoreApplication::sendEvent(&view, &e);
  }

  TerminalView view;
  QByteArray typed;
  QByteArray replies;
};

}  // namespace

TEST(TerminalViewGrid, SizeCallbackOnResizeAndFontChange) {
  ViewFixture f;
  QSignalSpy spy(&f.view, &TerminalView::sizeChanged);
  f.view.show();
  const QSize cell = f.view.cellSize();
  f.view.resize(f.view.sizeForGrid(100, 30));
  ASSERT_GE(spy.count(), 1);
  EXPECT_EQ(spy.last().at(0).toInt(), 100);
  EXPECT_EQ(spy.last().at(1).toInt(), 30);
  EXPECT_EQ(f.view.core().cols(), 100);
  EXPECT_EQ(f.view.core().rows(), 30);

  spy.clear();
  f.view.setFont(testFont(28));
  ASSERT_EQ(spy.count(), 1);
  EXPECT_GT(f.view.cellSize().width(), cell.width());
  EXPECT_LT(spy.last().at(0).toInt(), 100);
  EXPECT_EQ(spy.last().at(0).toInt(), f.view.columns());
  EXPECT_EQ(f.view.core().cols(), f.view.columns());

  spy.clear();
  f.view.resize(f.view.size());
  EXPECT_EQ(spy.count(), 0) << "no callback when the grid does not change";
}

TEST(TerminalViewGrid, FrameGuardKeepsTheGridWhileHidden) {
  struct Case {
    const char* name;
    corvanthel::terminal_view::FrameSize current, requested;
    bool shown;
    bool allowed;
  };
  const Case cases[] = {
      {"zero width", {640, 400}, {0, 300}, true, false},
      {"zero height", {640, 400}, {300, 0.5}, true, false},
      {"shown shrink", {640, 400}, {300, 200}, true, true},
      {"hidden shrink", {640, 400}, {300, 400}, false, false},
      {"hidden grow", {640, 400}, {800, 600}, false, true},
      {"hidden from nothing", {1, 1}, {300, 200}, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvanthel::terminal_view::frameChangeAllowed(c.current, c.requested, c.shown), c.allowed) << c.name;
  }

  // Qt holds back the resizes of a hidden widget until it is shown again, in a window.
  ViewFixture f;
  f.view.resize(f.view.sizeForGrid(80, 24));
  f.view.show();
  ASSERT_EQ(f.view.columns(), 80);
  QSignalSpy spy(&f.view, &TerminalView::sizeChanged);
  f.view.resize(0, 0);
  EXPECT_EQ(f.view.columns(), 80) << "a collapsed view keeps its grid";
  EXPECT_EQ(f.view.rows(), 24);
  f.view.hide();
  f.view.resize(f.view.sizeForGrid(40, 10));
  EXPECT_EQ(f.view.columns(), 80) << "a hidden view does not shrink";
  EXPECT_EQ(spy.count(), 0);
  f.view.show();
  EXPECT_EQ(f.view.columns(), 40);
  EXPECT_EQ(f.view.rows(), 10);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(spy.last().at(1).toInt(), 10);
}

TEST(TerminalViewKeys, KeysBecomeBytes) {
  ViewFixture f;
  struct Case {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    const char* bytes;
  };
  const Case cases[] = {
      {"letter", Qt::Key_A, Qt::NoModifier, "a"},
      {"ctrl-c", Qt::Key_C, Qt::ControlModifier, "\x03"},
      {"ctrl-[", Qt::Key_BracketLeft, Qt::ControlModifier, "\x1b"},
      {"alt-b", Qt::Key_B, Qt::AltModifier, "\x1b" "b"},
      {"return", Qt::Key_Return, Qt::NoModifier, "\r"},
      {"backspace", Qt::Key_Backspace, Qt::NoModifier, "\x7f"},
      {"escape", Qt::Key_Escape, Qt::NoModifier, "\x1b"},
      {"up", Qt::Key_Up, Qt::NoModifier, "\x1b[A"},
      {"ctrl-right", Qt::Key_Right, Qt::ControlModifier, "\x1b[1;5C"},
      {"delete", Qt::Key_Delete, Qt::NoModifier, "\x1b[3~"},
      {"page down", Qt::Key_PageDown, Qt::NoModifier, "\x1b[6~"},
      {"f1", Qt::Key_F1, Qt::NoModifier, "\x1bOP"},
      {"f5", Qt::Key_F5, Qt::NoModifier, "\x1b[15~"},
      {"keypad 5", Qt::Key_5, Qt::KeypadModifier, "5"},
  };
  for (const Case& c : cases) {
    QTest::keyClick(&f.view, static_cast<Qt::Key>(c.key), c.mods);
    EXPECT_EQ(f.takeTyped(), QByteArray(c.bytes)) << c.name;
  }
  QTest::keyClicks(&f.view, "Hi! ");
  QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
  QCoreApplication::sendEvent(&f.view, &accented);
  EXPECT_EQ(f.takeTyped(), QByteArray("Hi! \xC3\xA9"));
  f.view.feed("\x1b[?1h\x1b=");
  QTest::keyClick(&f.view, Qt::Key_Up);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1bOA")) << "application cursor keys";
  QTest::keyClick(&f.view, Qt::Key_5, Qt::KeypadModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1bOu")) << "application keypad";
  f.view.feed("\x1b[6n");
  EXPECT_TRUE(f.typed.isEmpty()) << "answers to queries are not typing";
  EXPECT_EQ(f.replies, QByteArray("\x1b[1;1R"));
}

// Each key as xterm sends it by default, taken from xterm itself (XTerm 379 with its
// default resources, keys given by xdotool); only Alt differs: it puts ESC before the key
// (xterm's metaSendsEscape), where xterm's default sets the eighth bit of the character,
// which reaches UTF-8 programs as another letter instead of a Meta key.
TEST(TerminalViewKeys, WithoutExtendedKeysEveryKeySendsWhatXtermSends) {
  ViewFixture f;
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    QByteArray bytes;
  };
  const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier,
                              alt = Qt::AltModifier, none = Qt::NoModifier;
  const Case cases[] = {
      {Qt::Key_Comma, ctrl, ","},
      {Qt::Key_Period, ctrl, "."},
      {Qt::Key_Semicolon, ctrl, ";"},
      {Qt::Key_1, ctrl, "1"},
      {Qt::Key_2, ctrl, QByteArray(1, '\0')},
      {Qt::Key_3, ctrl, "\x1b"},
      {Qt::Key_4, ctrl, "\x1c"},
      {Qt::Key_5, ctrl, "\x1d"},
      {Qt::Key_6, ctrl, "\x1e"},
      {Qt::Key_7, ctrl, "\x1f"},
      {Qt::Key_8, ctrl, "\x7f"},
      {Qt::Key_9, ctrl, "9"},
      {Qt::Key_0, ctrl, "0"},
      {Qt::Key_Minus, ctrl, "-"},
      {Qt::Key_Equal, ctrl, "="},
      {Qt::Key_Apostrophe, ctrl, "'"},
      {Qt::Key_QuoteLeft, ctrl, QByteArray(1, '\0')},
      {Qt::Key_Slash, ctrl, "\x1f"},
      {Qt::Key_Backslash, ctrl, "\x1c"},
      {Qt::Key_BracketLeft, ctrl, "\x1b"},
      {Qt::Key_BracketRight, ctrl, "\x1d"},
      {Qt::Key_Space, ctrl, QByteArray(1, '\0')},
      {Qt::Key_Space, ctrl | shift, QByteArray(1, '\0')},
      {Qt::Key_Space, shift, " "},
      {Qt::Key_A, ctrl, "\x01"},
      {Qt::Key_At, ctrl | shift, QByteArray(1, '\0')},
      {Qt::Key_AsciiCircum, ctrl | shift, "\x1e"},
      {Qt::Key_Underscore, ctrl | shift, "\x1f"},
      {Qt::Key_Question, ctrl | shift, "\x7f"},
      {Qt::Key_Return, ctrl, "\r"},
      {Qt::Key_Return, shift, "\r"},
      {Qt::Key_Tab, ctrl, "\t"},
      {Qt::Key_Backtab, shift, "\x1b[Z"},
      {Qt::Key_Backtab, ctrl | shift, "\x1b[Z"},
      {Qt::Key_Backspace, none, "\x7f"},
      {Qt::Key_Backspace, ctrl, "\b"},
      {Qt::Key_Backspace, shift, "\x7f"},
      {Qt::Key_Escape, ctrl, "\x1b"},
      {Qt::Key_Escape, shift, "\x1b"},
      {Qt::Key_Up, ctrl, "\x1b[1;5A"},
      {Qt::Key_Up, shift, "\x1b[1;2A"},
      {Qt::Key_Up, alt, "\x1b[1;3A"},
      {Qt::Key_Home, none, "\x1b[H"},
      {Qt::Key_End, none, "\x1b[F"},
      {Qt::Key_Home, shift, "\x1b[1;2H"},
      {Qt::Key_End, ctrl, "\x1b[1;5F"},
      {Qt::Key_Insert, none, "\x1b[2~"},
      {Qt::Key_Delete, ctrl, "\x1b[3;5~"},
      {Qt::Key_Delete, shift, "\x1b[3;2~"},
      {Qt::Key_PageUp, none, "\x1b[5~"},
      {Qt::Key_PageUp, ctrl, "\x1b[5;5~"},
      {Qt::Key_F2, none, "\x1bOQ"},
      {Qt::Key_F12, none, "\x1b[24~"},
      {Qt::Key_F1, shift, "\x1b[1;2P"},
      {Qt::Key_F1, ctrl, "\x1b[1;5P"},
      {Qt::Key_F5, ctrl, "\x1b[15;5~"},
      {Qt::Key_F5, alt, "\x1b[15;3~"},
      {Qt::Key_F12, shift, "\x1b[24;2~"},
      // Alt: ESC before the key.
      {Qt::Key_A, alt, "\x1b" "a"},
      {Qt::Key_A, ctrl | alt, "\x1b\x01"},
      {Qt::Key_Backspace, alt, "\x1b\x7f"},
      {Qt::Key_Return, alt, "\x1b\r"},
  };
  for (const Case& c : cases) {
    QTest::keyClick(&f.view, static_cast<Qt::Key>(c.key), c.mods);
    EXPECT_EQ(f.takeTyped(), c.bytes) << QKeySequence(c.key | c.mods).toString().toStdString();
  }
}

// A program that asks for extended keys (modifyOtherKeys, as vim does) gets them until it
// ends the mode, or the terminal is reset.
TEST(TerminalViewKeys, ExtendedKeysOnlyWhileAProgramAsks) {
  ViewFixture f;
  f.view.feed("\x1b[>4;2m");
  QTest::keyClick(&f.view, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1b[44;5u"));
  QTest::keyClick(&f.view, Qt::Key_Return, Qt::ControlModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1b[13;5u"));
  QTest::keyClick(&f.view, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x01"));
  f.view.feed("\x1b[>4m");
  QTest::keyClick(&f.view, Qt::Key_Comma, Qt::ControlModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray(","));
  f.view.feed("\x1b[>4;1m\x1b" "c");
  QTest::keyClick(&f.view, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("\r")) << "a reset ends the mode";
}

TEST(TerminalViewKeys, TabAndBacktabStayInTheTerminal) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new TerminalView;
  auto* other = new QLineEdit;
  layout->addWidget(view);
  layout->addWidget(other);
  window.show();
  QApplication::setActiveWindow(&window);
  view->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), view);
  QByteArray typed;
  QObject::connect(view, &TerminalView::bytesTyped, [&](const QByteArray& b) { typed += b; });
  QTest::keyClick(view, Qt::Key_Tab);
  QTest::keyClick(view, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(typed, QByteArray("\t\x1b[Z"));
  EXPECT_EQ(QApplication::focusWidget(), view);
}

TEST(TerminalViewSelection, DragSelectsAndCopyPutsItOnTheClipboard) {
  ViewFixture f;
  f.view.show();
  f.view.feed("hello world\r\nsecond line here\r\n");
  f.drag(f.cellCentre(0, 6), f.cellCentre(1, 5));
  EXPECT_EQ(f.view.selectedText(), QString("world\nsecond"));
  QApplication::clipboard()->clear();
  QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("world\nsecond"));
  EXPECT_TRUE(f.typed.isEmpty()) << "copying sends nothing to the remote side";

  f.drag(f.cellCentre(1, 3), f.cellCentre(1, 3));
  EXPECT_TRUE(f.view.selectedText().isEmpty()) << "a click clears the selection";
  f.mouse(QEvent::MouseButtonDblClick, f.cellCentre(0, 8), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(f.view.selectedText(), QString("world"));
}

// Blanks at the end of a line are no part of what is copied, on the selection's last
// line too; a blank between words where the selection ends stays.
TEST(TerminalViewSelection, CopiedLinesLoseTheirTrailingBlanks) {
  ViewFixture f;
  f.view.show();
  f.view.feed("top   \r\nlast  \x1b[44m  \x1b[0m\r\nfoo bar");
  f.drag(f.cellCentre(0, 0), f.cellCentre(1, 9));
  EXPECT_EQ(f.view.selectedText(), QString("top\nlast"));
  f.drag(f.cellCentre(1, 0), f.cellCentre(1, 5));
  EXPECT_EQ(f.view.selectedText(), QString("last"));
  f.drag(f.cellCentre(2, 0), f.cellCentre(2, 3));
  EXPECT_EQ(f.view.selectedText(), QString("foo "));
}

TEST(TerminalViewSelection, SelectionFollowsTextIntoTheHistory) {
  ViewFixture f;
  f.view.show();
  f.view.feed("keep me\r\n");
  f.drag(f.cellCentre(0, 0), f.cellCentre(0, 6));
  for (int i = 0; i < 5; ++i) {
    f.view.feed("more output\r\n");
  }
  EXPECT_EQ(f.view.selectedText(), QString("keep me"));
}

TEST(TerminalViewPaste, BracketedOnlyWhenTheApplicationAsks) {
  ViewFixture f;
  QApplication::clipboard()->setText("ls -l\nwhoami");
  QTest::keyClick(&f.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("ls -l\rwhoami"));
  f.view.feed("\x1b[?2004h");
  QTest::keyClick(&f.view, Qt::Key_Insert, Qt::ShiftModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1b[200~ls -l\rwhoami\x1b[201~"));
  f.view.feed("\x1b[?2004l");
  QTest::keyClick(&f.view, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("ls -l\rwhoami"));
}

TEST(TerminalViewPaint, PaletteAndDefaultColoursShowInThePaintedImage) {
  ViewFixture f;
  // Half a row to spare, so a strip below the grid is left outside it.
  f.view.resize(f.view.sizeForGrid(40, 10) + QSize(0, f.view.cellSize().height() / 2));
  f.view.show();
  const QColor background(10, 20, 30);
  const QColor foreground(220, 221, 222);
  std::array<QColor, 16> palette;
  for (int i = 0; i < 16; ++i) {
    palette[static_cast<std::size_t>(i)] = QColor(i * 8, 100, 150);
  }
  palette[1] = QColor(200, 0, 0);
  palette[4] = QColor(0, 0, 190);
  f.view.setAnsiColors(palette);
  f.view.setBackgroundColor(background);
  f.view.setForegroundColor(foreground);
  f.view.setCaretColor(QColor(0, 255, 0));
  f.view.setSelectedTextBackgroundColor(QColor(255, 255, 0, 179));
  f.view.feed("\x1b[41m   \x1b[0m \x1b[44m  \x1b[0m \x1b[7m  \x1b[0m \x1b[48;2;1;200;3m  \x1b[0m");
  f.view.feed("\x1b[5;1H\x1b[38;5;1m\xE2\x96\x88\xE2\x96\x88\x1b[0m");  // full blocks in palette red
  f.view.feed("\x1b[9;1H");
  const QImage image = f.paint();
  auto at = [&](int row, int col) { return QColor(image.pixel(f.cellCentre(row, col))); };

  EXPECT_EQ(at(0, 1), QColor(200, 0, 0)) << "palette entry 1 as background";
  EXPECT_EQ(at(0, 4), QColor(0, 0, 190)) << "palette entry 4 as background";
  EXPECT_EQ(at(0, 8), foreground) << "reverse video shows the default foreground as background";
  EXPECT_EQ(at(0, 11), QColor(1, 200, 3)) << "true colour background";
  EXPECT_EQ(at(2, 20), background) << "empty cells show the default background";
  EXPECT_EQ(at(4, 0), QColor(200, 0, 0)) << "text in palette red";
  EXPECT_EQ(QColor(image.pixel(f.cellCentre(0, 20).x(), image.height() - 2)), background)
      << "the strip below the grid shows the default background";

  f.drag(f.cellCentre(2, 2), f.cellCentre(2, 10));
  const QImage selected = f.paint();
  const QColor sel(selected.pixel(f.cellCentre(2, 5)));
  EXPECT_NE(sel, background) << "the selection is drawn over the background";
  EXPECT_GT(sel.red(), 150);
  EXPECT_LT(sel.blue(), 100) << "the selection colour is blended at its alpha";
}

TEST(TerminalViewScroll, WheelMovesThroughHistoryAndFutileScrollsAreSignalled) {
  ViewFixture f;
  f.view.show();
  QSignalSpy futile(&f.view, &TerminalView::futileScroll);
  f.wheel(120);
  EXPECT_EQ(futile.count(), 0) << "normal screen, no history";
  for (int i = 0; i < 100; ++i) {
    f.view.feed("line " + std::to_string(i) + "\r\n");
  }
  ASSERT_TRUE(f.view.canScrollBack());
  f.wheel(120);
  EXPECT_EQ(f.view.scrollOffset(), 3);
  f.view.feed("new output\r\n");
  EXPECT_EQ(f.view.scrollOffset(), 4) << "the view stays on the lines the user scrolled to";
  QTest::keyClick(&f.view, Qt::Key_A);
  EXPECT_EQ(f.view.scrollOffset(), 0) << "typing goes back to the live screen";
  f.takeTyped();
  EXPECT_EQ(futile.count(), 0);

  f.view.feed("\x1b[?1049h");
  EXPECT_FALSE(f.view.canScrollBack());
  EXPECT_TRUE(f.view.isAlternateScreen());
  f.wheel(-120, 2500);
  ASSERT_EQ(futile.count(), 1);
  EXPECT_DOUBLE_EQ(futile.last().at(0).toDouble(), 2.5);
  EXPECT_EQ(f.view.scrollOffset(), 0);
  f.wheel(0);
  EXPECT_EQ(futile.count(), 1) << "no vertical movement, no signal";

  f.view.feed("\x1b[?1000h");  // the program wants the mouse
  f.wheel(120);
  EXPECT_EQ(futile.count(), 2);
  EXPECT_EQ(f.takeTyped().left(3), QByteArray("\x1b[M")) << "the wheel is reported to the program";
  f.view.feed("\x1b[?1000l\x1b[?1049l");
  EXPECT_TRUE(f.view.canScrollBack());
}

TEST(TerminalViewMouse, ClicksAreReportedWhenTheProgramAsks) {
  ViewFixture f;
  f.view.show();
  f.view.feed("\x1b[?1000h\x1b[?1006h");
  f.mouse(QEvent::MouseButtonPress, f.cellCentre(2, 4), Qt::LeftButton, Qt::LeftButton);
  f.mouse(QEvent::MouseButtonRelease, f.cellCentre(2, 4), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1b[<0;5;3M\x1b[<0;5;3m"));
  EXPECT_TRUE(f.view.selectedText().isEmpty());
  f.view.feed("text");
  f.drag(f.cellCentre(0, 0), f.cellCentre(0, 3), Qt::ShiftModifier);
  EXPECT_TRUE(f.typed.isEmpty()) << "Shift keeps the mouse for selecting";
  EXPECT_EQ(f.view.selectedText(), QString("text"));
}

namespace {

// Lines with every kind of cell the view draws: wide and combining characters, accents,
// bold, italic, underlined and struck runs in the 16, 256 and true colours, reverse video,
// coloured backgrounds, a wide character cut by the right edge.
constexpr const char* kMixedLines =
    "plain \x1b[1mbold\x1b[0m \x1b[3mitalic\x1b[0m \x1b[4munder\x1b[0m \x1b[9mstrike\x1b[0m "
    "\x1b[1;3;4mall\x1b[0m\r\n"
    "caf\xC3\xA9 na\xC3\xAFve e\xCC\x81t\xC3\xA9 a\xCC\x80\xCC\x81\xCC\x82 \xC5\x93uvre "
    "\x1b[31mgar\xC3\xA7on\x1b[0m\r\n"
    "\xE4\xB8\xAD\xE6\x96\x87 \x1b[4m\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\x1b[0m "
    "\x1b[38;5;202m\xED\x95\x9C\xEA\xB8\x80\x1b[0m x\xE6\xBC\xA2y \xE6\x97\xA5\xE3\x82\x99\r\n"
    "\x1b[38;2;10;200;90mtrue\x1b[0m \x1b[48;5;17;38;5;229mcube\x1b[0m \x1b[7mreverse\x1b[0m "
    "\x1b[44;33mblue\xE4\xB8\xAD" "back\x1b[0m \x1b[1;38;5;9mbright\x1b[0m\r\n"
    "\x1b[4m\xE4\xB8\xAD  gap  \x1b[0m|\x1b[9m\xC3\xA9\xCC\xA3\x1b[0m|\x1b[3;4mg\xE6\x96\x87j\x1b[0m\r\n"
    "\x1b[6;37H\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5";

QImage paintedAs(ViewFixture& f, corvanthel::terminal_view::TextDrawing drawing) {
  f.view.setTextDrawing(drawing);
  const QImage image = f.paint();
  f.view.setTextDrawing(corvanthel::terminal_view::TextDrawing::PreparedRuns);
  return image;
}

// How many pixels of `image` differ from the default background inside a cell's box.
int inkIn(const QImage& image, QRect box, QColor background) {
  int ink = 0;
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      ink += QColor(image.pixel(x, y)) != background ? 1 : 0;
    }
  }
  return ink;
}

}  // namespace

// The text drawn from prepared glyph runs is the text drawn cell by cell, pixel for pixel,
// with a selection across it and the cursor on a wide character; the prepared runs drawn
// again from the cache are the same too.
// Double-width and double-height lines are drawn twice as wide (and high), faint text
// halfway to its background, and blinking text in the bold face.
TEST(TerminalViewPaint, LineAttributesFaintAndBlinkingTextAreDrawn) {
  ViewFixture f;
  f.view.resize(f.view.sizeForGrid(40, 10));
  f.view.show();
  f.view.setBackgroundColor(QColor(0, 0, 0));
  f.view.setForegroundColor(QColor(200, 200, 200));
  const std::string block = "\xE2\x96\x88";  // a full block fills its cell
  f.view.feed("\x1b[1;1H" + block + "\x1b[2;1H\x1b#6" + block + "\x1b[3;1H\x1b#3" + block +
              "\x1b[4;1H\x1b#4" + block + "\x1b[5;1H\x1b[2m" + block + "\x1b[m\x1b[9;1H");
  const QImage image = f.paint();
  auto at = [&](int row, int col, int dx = 0, int dy = 0) {
    return QColor(image.pixel(f.cellCentre(row, col) + QPoint(dx, dy)));
  };
  EXPECT_EQ(at(0, 1), QColor(0, 0, 0)) << "a single-width block stays in its cell";
  EXPECT_EQ(at(1, 1), QColor(200, 200, 200)) << "a double-width block covers two cells";
  EXPECT_EQ(at(2, 1), QColor(200, 200, 200)) << "the top half of a double-height block";
  EXPECT_EQ(at(3, 1), QColor(200, 200, 200)) << "the bottom half of a double-height block";
  EXPECT_EQ(at(0, 0).red(), 200);
  const QColor faint = at(4, 0);
  EXPECT_LT(faint.red(), 150) << "faint text is dimmed";
  EXPECT_GT(faint.red(), 50);

  // Blinking text is drawn as bold text is.
  ViewFixture bold;
  ViewFixture blink;
  for (ViewFixture* v : {&bold, &blink}) {
    v->view.resize(v->view.sizeForGrid(20, 3));
    v->view.show();
  }
  bold.view.feed("\x1b[1mBlink\x1b[m\x1b[3;1H");
  blink.view.feed("\x1b[5mBlink\x1b[m\x1b[3;1H");
  // The first row only: the cursor below is drawn as the focus lies.
  const QRect firstRow(QPoint(0, 0), QSize(bold.view.width(), bold.view.gridOrigin().y() +
                                                                 bold.view.cellSize().height()));
  EXPECT_EQ(bold.paint().copy(firstRow), blink.paint().copy(firstRow));
}

TEST(TerminalViewPaint, PreparedRunsPaintTheSamePixelsAsCellByCell) {
  ViewFixture f;
  f.view.resize(f.view.sizeForGrid(40, 8));
  f.view.show();
  f.view.clearFocus();  // the cursor is drawn as a box that does not blink
  f.view.feed(kMixedLines);
  f.view.feed("\x1b[3;1H");  // the cursor on a wide character
  f.drag(f.cellCentre(1, 3), f.cellCentre(3, 12));

  const QImage reference = paintedAs(f, corvanthel::terminal_view::TextDrawing::CellByCell);
  const QImage prepared = paintedAs(f, corvanthel::terminal_view::TextDrawing::PreparedRuns);
  const QImage again = paintedAs(f, corvanthel::terminal_view::TextDrawing::PreparedRuns);
  const QSize cell = f.view.cellSize();
  ASSERT_GT(inkIn(reference, QRect(f.view.gridOrigin() + QPoint(0, 2 * cell.height()), QSize(2 * cell.width(), cell.height())),
                  QColor(0, 0, 0)), 20)
      << "the wide character is drawn";
  EXPECT_TRUE(prepared == reference) << "the prepared runs paint what cell by cell paints";
  EXPECT_TRUE(again == reference) << "the kept runs paint the same";
}

// Whatever the prepared text was made with changes: the next frame shows the change, as
// drawing cell by cell does, and no glyph of before is left.
TEST(TerminalViewPaint, PreparedTextFollowsCellsFontColoursAndSize) {
  ViewFixture f;
  f.view.resize(f.view.sizeForGrid(40, 8));
  f.view.show();
  std::array<QColor, 16> palette;
  for (int i = 0; i < 16; ++i) {
    palette[static_cast<std::size_t>(i)] = QColor(40 + i * 10, 90, 160);
  }
  const struct Change {
    const char* name;
    std::function<void()> apply;
  } changes[] = {
      {"a cell is overwritten", [&] { f.view.feed("\x1b[3;1H\xE6\x97\xA5\x1b[2;2Hx\x1b[1;1H\x1b[1mQ\x1b[0m"); }},
      {"a combining mark is added", [&] { f.view.feed("\x1b[1;3H\xCC\x81"); }},
      {"the palette changes", [&] { f.view.setAnsiColors(palette); }},
      {"the foreground changes", [&] { f.view.setForegroundColor(QColor(250, 120, 0)); }},
      {"the background changes", [&] { f.view.setBackgroundColor(QColor(20, 30, 40)); }},
      {"the font changes", [&] { f.view.setFont(testFont(19)); }},
      {"the view is resized", [&] { f.view.resize(f.view.sizeForGrid(30, 6)); }},
  };
  f.view.clearFocus();
  f.view.feed(kMixedLines);
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    const QImage before = paintedAs(f, corvanthel::terminal_view::TextDrawing::PreparedRuns);
    change.apply();
    const QImage prepared = paintedAs(f, corvanthel::terminal_view::TextDrawing::PreparedRuns);
    const QImage reference = paintedAs(f, corvanthel::terminal_view::TextDrawing::CellByCell);
    EXPECT_FALSE(before == reference) << "the change shows";
    EXPECT_TRUE(prepared == reference);
  }
}

// A flood of output, fed as a pseudo-terminal delivers it with the event loop turning in
// between, ends with the screen the output left drawn: what the window holds once the
// output stops is the final screen, not a frame skipped on the way.
TEST(TerminalViewPaint, TheFinalScreenIsDrawnWhenAFloodStops) {
  ViewFixture f;
  f.view.resize(f.view.sizeForGrid(60, 12));
  f.view.show();
  QElapsedTimer flood;
  flood.start();
  for (int n = 0; flood.elapsed() < 700 || n < 2000; ++n) {
    f.view.feed("line " + std::to_string(n) + " \x1b[3" + std::to_string(n % 8) + "m" + std::string(n % 40, 'x') +
                " \xE4\xB8\xAD\xE6\x96\x87 e\xCC\x81\x1b[0m\r\n");
    QCoreApplication::processEvents();
  }
  // The last output comes in two pieces while a frame is being waited for.
  f.view.feed("\x1b[1;1Hthe last");
  f.view.feed(" words\x1b[?25l");  // no cursor, whose blinking would change the frame
  QTest::qWait(600);  // longer than the longest a frame is put off
  QBackingStore* store = f.view.backingStore();
  ASSERT_NE(store, nullptr);
  ASSERT_EQ(store->paintDevice()->devType(), QInternal::Image);
  const QImage shown = static_cast<QImage*>(store->paintDevice())->copy();
  const QImage final = f.view.grab().toImage().convertToFormat(shown.format());
  const QRect grid(f.view.gridOrigin(), QSize(60 * f.view.cellSize().width(), 12 * f.view.cellSize().height()));
  EXPECT_EQ(f.view.core().screenText(0).rfind("the last words", 0), 0u);
  EXPECT_TRUE(shown.copy(grid) == final.copy(grid)) << "the window shows the final screen";
}

// Output that arrives in many small pieces moves the scroll bar with the frames, not with
// each piece (each move repaints it); once the output stops, the bar shows all the history.
TEST(TerminalViewPaint, TheScrollBarFollowsTheHistoryAtTheFramesPace) {
  ViewFixture f;
  f.view.resize(f.view.sizeForGrid(60, 12));
  f.view.show();
  QScrollBar* bar = f.view.findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);
  QTest::qWait(100);
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  bar->installEventFilter(&counter);
  constexpr int kPieces = 400;
  QElapsedTimer spent;
  spent.start();
  for (int n = 0; n < kPieces; ++n) {
    f.view.feed("piece " + std::to_string(n) + "\r\n");
    QCoreApplication::processEvents();
  }
  const qint64 elapsed = spent.elapsed();
  QTest::qWait(600);  // longer than the longest a frame is put off
  bar->removeEventFilter(&counter);
  // At most one repaint a frame while the output came, and the last one after it.
  EXPECT_LE(counter.paints, static_cast<int>(elapsed / 16) + 3);
  EXPECT_GE(counter.paints, 1);
  const int history = static_cast<int>(f.view.core().scrollback().size());
  EXPECT_GT(history, kPieces - 20);
  EXPECT_EQ(bar->maximum(), history);
  EXPECT_EQ(bar->value(), history);
  EXPECT_EQ(f.view.scrollOffset(), 0);
}

// The text keeps its distance from the view's left and top edges: the inset shows the
// background, the first column starts right after it, and a click maps to the cell drawn
// under the pointer.
TEST(TerminalViewPaint, TextStartsAfterTheInsetAndClicksFindItsCells) {
  ViewFixture f;
  f.view.resize(f.view.sizeForGrid(20, 4));
  f.view.show();
  f.view.clearFocus();
  ASSERT_EQ(f.view.columns(), 20) << "the inset is part of the size a grid needs";
  ASSERT_EQ(f.view.rows(), 4);
  f.view.feed("\x1b[?25lMMMM\r\nline two");
  const QImage image = f.paint();
  const QSize cell = f.view.cellSize();
  const QPoint origin = f.view.gridOrigin();
  ASSERT_GT(origin.x(), 0);
  EXPECT_EQ(inkIn(image, QRect(0, 0, origin.x(), image.height()), QColor(0, 0, 0)), 0) << "the left inset is bare";
  const int gridRight = origin.x() + 20 * cell.width();  // the scroll bar lies beyond it
  EXPECT_EQ(inkIn(image, QRect(0, 0, gridRight, origin.y()), QColor(0, 0, 0)), 0) << "the top inset is bare";
  EXPECT_GT(inkIn(image, QRect(origin, cell), QColor(0, 0, 0)), 10) << "the first cell is drawn after the inset";

  f.drag(f.cellCentre(1, 0), f.cellCentre(1, 3));
  EXPECT_EQ(f.view.selectedText(), "line") << "the cells under the pointer are selected";
}
