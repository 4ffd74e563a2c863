/*
 * Drives a real TerminalView from both sides: Qt key, mouse and wheel events stand for the user,
 * and feed() stands for the remote program. The checks look at the bytes sent, grid size,
 * selection, clipboard, scroll offset and painted pixels. ViewFixture collects typed bytes apart
 * from replies, and most tests take or clear what was collected between steps so that each check
 * sees only the latest one. Widgets and the clipboard need a running QApplication.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QImage>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "terminal-view/FrameGuard.h"
#include "terminal-view/TerminalView.h"

using ::terminal::TerminalView;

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
  // Empties the buffer as it reads it, so the next check sees only newer bytes.
  QByteArray takeTyped() { return std::exchange(typed, QByteArray()); }
  // Aims at the middle of a cell, away from the borders where rounding could pick a neighbour.
  // With cells of 8 by 16 pixels, row 1, column 5 gives x 44 and y 24.
  QPoint cellCentre(int row, int col) const {
    const QSize c = view.cellSize();
    return QPoint(col * c.width() + c.width() / 2, row * c.height() + c.height() / 2);
  }
  QImage paint() {
    // Lets pending events, such as a resize or an update, take effect before the picture is taken.
    QCoreApplication::processEvents();
    return view.grab().toImage();
  }
  // As in Qt, button is the one that caused the event and buttons are those held after it. A press
  // therefore has left in both, a move has it only in buttons, and a release only in button.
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
  // Only the angle delta is set; 120 is one notch, and a positive value turns the wheel up,
  // towards older lines.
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
  // The widget keeps its size while the glyphs double, so fewer columns fit and the grid must be
  // reported anew.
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
    terminal::FrameSize current, requested;
    bool shown;
    bool allowed;
  };
  // While hidden, one smaller side is enough to refuse a change: 640 by 400 to 300 by 400 is
  // refused though the height stays. A side below one is refused even when shown. A current size
  // of 1 by 1 grows to 300 by 200, so a hidden view can still get its first real size.
  const Case cases[] = {
      {"zero width", {640, 400}, {0, 300}, true, false},
      {"zero height", {640, 400}, {300, 0.5}, true, false},
      {"shown shrink", {640, 400}, {300, 200}, true, true},
      {"hidden shrink", {640, 400}, {300, 400}, false, false},
      {"hidden grow", {640, 400}, {800, 600}, false, true},
      {"hidden from nothing", {1, 1}, {300, 200}, false, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(terminal::frameChangeAllowed(c.current, c.requested, c.shown), c.allowed) << c.name;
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
  // Showing the view applies the held size of 40 by 10, and the spy, silent until now, gets
  // exactly one report for it.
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
  // Control keeps the low five bits of the character: 'c' is 0x63 and gives 0x03, '[' is 0x5b and
  // gives 0x1b. The alt-b string is split in two because b is a hex digit and would otherwise be
  // read as part of the escape. In the ctrl-right sequence, 5 is one plus 4 for Control.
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
  // The event has no key code, so the bytes can come only from its text, as UTF-8.
  QKeyEvent accented(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("\xC3\xA9"));
  QCoreApplication::sendEvent(&f.view, &accented);
  EXPECT_EQ(f.takeTyped(), QByteArray("Hi! \xC3\xA9"));
  // Turns on application cursor keys and then the application keypad, which changes what the same
  // two keys send.
  f.view.feed("\x1b[?1h\x1b=");
  QTest::keyClick(&f.view, Qt::Key_Up);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1bOA")) << "application cursor keys";
  QTest::keyClick(&f.view, Qt::Key_5, Qt::KeypadModifier);
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1bOu")) << "application keypad";
  // Asks for the cursor position. The answer is row 1, column 1, because keys typed earlier are
  // sent out and not echoed on the screen.
  f.view.feed("\x1b[6n");
  EXPECT_TRUE(f.typed.isEmpty()) << "answers to queries are not typing";
  EXPECT_EQ(f.replies, QByteArray("\x1b[1;1R"));
}

TEST(TerminalViewKeys, TabAndBacktabStayInTheTerminal) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* view = new TerminalView;
  // Gives Tab somewhere to go: without a second focusable widget the focus check would prove
  // nothing.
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
  // Both end cells belong to the selection: it runs from the w in column 6 to the d in column 5 of
  // the next row. The unused cells after "world" add no blanks to the text.
  f.drag(f.cellCentre(0, 6), f.cellCentre(1, 5));
  EXPECT_EQ(f.view.selectedText(), QString("world\nsecond"));
  // Cleared so that text left from before cannot pass for a copy.
  QApplication::clipboard()->clear();
  QTest::keyClick(&f.view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("world\nsecond"));
  EXPECT_TRUE(f.typed.isEmpty()) << "copying sends nothing to the remote side";

  f.drag(f.cellCentre(1, 3), f.cellCentre(1, 3));
  EXPECT_TRUE(f.view.selectedText().isEmpty()) << "a click clears the selection";
  f.mouse(QEvent::MouseButtonDblClick, f.cellCentre(0, 8), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(f.view.selectedText(), QString("world"));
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
  // The line feed is sent as a carriage return, the byte the Return key sends.
  EXPECT_EQ(f.takeTyped(), QByteArray("ls -l\rwhoami"));
  // Mode 2004 makes the view wrap pasted text in start and end markers, whichever shortcut pastes
  // it; the reset further down must bring back the plain form.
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
  // Entries 1 and 4 get colours unlike the filler, so a wrong palette index shows up in the
  // sampled pixels.
  palette[1] = QColor(200, 0, 0);
  palette[4] = QColor(0, 0, 190);
  f.view.setAnsiColors(palette);
  f.view.setBackgroundColor(background);
  f.view.setForegroundColor(foreground);
  f.view.setCaretColor(QColor(0, 255, 0));
  f.view.setSelectedTextBackgroundColor(QColor(255, 255, 0, 179));
  // Single blanks separate the coloured runs: red fills columns 0 to 2, blue 4 and 5, reverse
  // video 7 and 8, true colour 10 and 11. The samples below rely on these positions.
  f.view.feed("\x1b[41m   \x1b[0m \x1b[44m  \x1b[0m \x1b[7m  \x1b[0m \x1b[48;2;1;200;3m  \x1b[0m");
  f.view.feed("\x1b[5;1H\x1b[38;5;1m\xE2\x96\x88\xE2\x96\x88\x1b[0m");  // full blocks in palette red
  // Moves the cursor to row index 8, so the green caret covers none of the sampled cells.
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
  // At alpha 179 of 255 the yellow has about 70 percent of the weight: red comes to about 182 and
  // blue to about 9 over the background of 10, 20, 30.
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
  // One notch scrolls three lines.
  EXPECT_EQ(f.view.scrollOffset(), 3);
  f.view.feed("new output\r\n");
  // The new line pushes one more into the history, so the offset must grow by one to show the same
  // text.
  EXPECT_EQ(f.view.scrollOffset(), 4) << "the view stays on the lines the user scrolled to";
  QTest::keyClick(&f.view, Qt::Key_A);
  EXPECT_EQ(f.view.scrollOffset(), 0) << "typing goes back to the live screen";
  f.takeTyped();
  EXPECT_EQ(futile.count(), 0);

  // The alternate screen has no history to scroll, so from here a wheel turn counts as futile.
  f.view.feed("\x1b[?1049h");
  EXPECT_FALSE(f.view.canScrollBack());
  EXPECT_TRUE(f.view.isAlternateScreen());
  f.wheel(-120, 2500);
  ASSERT_EQ(futile.count(), 1);
  // The signal carries the event's time in seconds: 2500 ms becomes 2.5.
  EXPECT_DOUBLE_EQ(futile.last().at(0).toDouble(), 2.5);
  EXPECT_EQ(f.view.scrollOffset(), 0);
  f.wheel(0);
  EXPECT_EQ(futile.count(), 1) << "no vertical movement, no signal";

  f.view.feed("\x1b[?1000h");  // the program wants the mouse
  f.wheel(120);
  EXPECT_EQ(futile.count(), 2);
  // Checks only the prefix, since the bytes after it encode the button and the position. The turn
  // is sent to the program and still counts as futile.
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
  // Mode 1006 reports the button, then column and row counted from one: row 2, column 4 becomes
  // 5;3 with button 0 for left. The final M marks the press and m the release.
  EXPECT_EQ(f.takeTyped(), QByteArray("\x1b[<0;5;3M\x1b[<0;5;3m"));
  EXPECT_TRUE(f.view.selectedText().isEmpty());
  f.view.feed("text");
  // Mouse reporting is still on here, so only the modifier makes this drag select instead of
  // sending bytes.
  f.drag(f.cellCentre(0, 0), f.cellCentre(0, 3), Qt::ShiftModifier);
  EXPECT_TRUE(f.typed.isEmpty()) << "Shift keeps the mouse for selecting";
  EXPECT_EQ(f.view.selectedText(), QString("text"));
}
