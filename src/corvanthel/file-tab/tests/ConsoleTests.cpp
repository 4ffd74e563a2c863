// The tab console: levels of the engine's lines, the 1000-line bound, the time column,
// clearing, and its view's empty state and single scroll after a burst.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "corvanthel/file-tab/ConsoleView.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

// Only a tick or a cross in the very first place changes the level. The warning sign, a tick after
// a space and an empty line all stay at info.
TEST(Console, EngineLinesTakeTheirLevelFromTheirFirstCharacter) {
  struct Case {
    const char* line;
    ConsoleLevel level;
  } cases[] = {
      {"\u2713 report.pdf", ConsoleLevel::success},
      {"\u2717 report.pdf: Permission denied", ConsoleLevel::error},
      {"Uploading report.pdf \u2192 /home", ConsoleLevel::info},
      {"\u26A0\uFE0E big.bin: connection lost \u2014 Reconnect & retry to resume",
       ConsoleLevel::info},
      {" \u2713 not first", ConsoleLevel::info},
      {"", ConsoleLevel::info},
  };
  for (const auto& c : cases) EXPECT_EQ(engineLineLevel(c.line), c.level) << c.line;

  SFTPConsole console;
  // The byte 0xFF never occurs in valid UTF-8. It becomes the replacement character U+FFFD, while
  // the rest of the line and its level are kept. The space after it also ends the hex escape in
  // the literal.
  console.logEngineLine("\u2717 bad \xFF name");
  ASSERT_EQ(console.lines().size(), 1u);
  EXPECT_EQ(console.lines().front().level, ConsoleLevel::error);
  EXPECT_EQ(console.lines().front().text, QString::fromUtf8("\u2717 bad \uFFFD name"));
}

TEST(Console, KeepsTheNewestThousandLines) {
  SFTPConsole console;
  QSignalSpy removed(&console, &QAbstractItemModel::rowsRemoved);
  for (int i = 1; i <= 1001; ++i) console.log(QString::number(i), ConsoleLevel::info);
  ASSERT_EQ(console.rowCount(), 1000);
  EXPECT_EQ(console.lines().front().text, "2");
  EXPECT_EQ(console.lines().back().text, "1001");
  EXPECT_EQ(removed.count(), 1);
  EXPECT_NE(console.lines().front().id, console.lines().back().id);
}

TEST(Console, ShowsTheTimeOnA24HourClock) {
  const QDateTime at(QDate(2026, 3, 1), QTime(23, 5, 9));
  // The console takes its clock as a function, so the test can fix the time. 23:05:09 shows both
  // the 24-hour form and the leading zeros.
  SFTPConsole console([&] { return at; }, nullptr);
  console.log(QStringLiteral("late"), ConsoleLevel::success);
  EXPECT_EQ(console.index(0).data(SFTPConsole::timeTextRole).toString(), "23:05:09");
  EXPECT_EQ(console.index(0).data(SFTPConsole::levelRole).toInt(),
            static_cast<int>(ConsoleLevel::success));
}

class ConsoleViewTest : public ::testing::Test {
 protected:
  // The view in each test is a local, so it is destroyed before the console and the theme it
  // refers to. The members themselves go in the order in which they depend on each other.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  SFTPConsole console_;
};

TEST_F(ConsoleViewTest, EmptyStateComesBackAfterClear) {
  ConsoleView view(console_, theme_);
  view.resize(500, 150);
  view.show();
  auto* body = view.findChild<QStackedWidget*>();
  ASSERT_TRUE(body);
  EXPECT_EQ(body->currentWidget(), view.emptyStateLabel());
  EXPECT_EQ(view.emptyStateLabel()->text(), "No log entries");
  console_.log(QStringLiteral("Created folder a"), ConsoleLevel::info);
  // No event loop turn lies between log() and this check, so the page has to change inside the
  // call; the same holds for clear() below.
  EXPECT_EQ(body->currentWidget(), view.list());
  console_.clear();
  EXPECT_EQ(console_.rowCount(), 0);
  EXPECT_EQ(body->currentWidget(), view.emptyStateLabel());
}

TEST_F(ConsoleViewTest, ABurstOfLinesScrollsOnceToTheNewest) {
  ConsoleView view(console_, theme_);
  view.resize(500, 120);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // A burst logged without a turn of the event loop between its lines scrolls once.
  for (int i = 0; i < 60; ++i) console_.log(QStringLiteral("line %1").arg(i), ConsoleLevel::info);
  // Started after the burst's last line. The 10 ms taken off the delay below leave room for a
  // timer that fires slightly early and for a delay that began just before this clock.
  QElapsedTimer sinceLast;
  sinceLast.start();
  // Logging itself must not scroll; the scroll comes later from the event loop.
  EXPECT_EQ(view.scrollsMade(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.scrollsMade() == 1; }, 5000));
  EXPECT_GE(sinceLast.elapsed(), ConsoleView::kScrollDelayMs - 10);
  // Waits on after the first scroll so that a second, late one for the same burst would show in
  // the count.
  QTest::qWait(300);
  EXPECT_EQ(view.scrollsMade(), 1);
  // A second burst shows that the delayed scroll can be started again after it has run. It brings
  // the rows to 70, so the newest is row 69.
  for (int i = 60; i < 70; ++i) console_.log(QStringLiteral("line %1").arg(i), ConsoleLevel::info);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.scrollsMade() == 2; }, 5000));
  QTest::qWait(300);
  EXPECT_EQ(view.scrollsMade(), 2);
  QScrollBar* bar = view.list()->verticalScrollBar();
  // Without this the next check could pass for nothing: if all rows fitted, value and maximum
  // would both be 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
  const QRect last = view.list()->visualRect(console_.index(69));
  EXPECT_TRUE(view.list()->viewport()->rect().contains(last.bottomLeft()));
}

TEST_F(ConsoleViewTest, ALongLineWrapsBesideTheTimeColumn) {
  ConsoleView view(console_, theme_);
  view.resize(300, 200);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  console_.log(QStringLiteral("short"), ConsoleLevel::info);
  // 400 letters without a space give no word boundary, so the text has to break inside the word to
  // fit the 300-pixel view.
  console_.log(QString(400, QLatin1Char('x')), ConsoleLevel::error);
  QTest::qWait(50);
  // The short line gives the height of a one-line row; the long one must be more than three times
  // as high.
  const int one = view.list()->visualRect(console_.index(0)).height();
  EXPECT_GT(view.list()->visualRect(console_.index(1)).height(), 3 * one);
}

TEST_F(ConsoleViewTest, RowsTakeTheirColoursFromTheThemeAtEachPaint) {
  theme_.setCurrent(shell::ThemeID::midnight);
  ConsoleView view(console_, theme_);
  view.resize(400, 100);
  console_.log(QStringLiteral("\u2713 done.txt"), ConsoleLevel::success);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  // grab() renders the viewport afresh, so the new theme shows without waiting for a repaint. The
  // point (2, 2) lies in the first row's corner.
  const auto rowPixel = [&] { return view.list()->viewport()->grab().toImage().pixelColor(2, 2); };
  EXPECT_EQ(rowPixel(), shell::palette(shell::ThemeID::midnight).terminalBackground);
  // The row was logged under the other theme, so a colour stored with the line would fail here.
  theme_.setCurrent(shell::ThemeID::daylight);
  EXPECT_EQ(rowPixel(), shell::palette(shell::ThemeID::daylight).terminalBackground);
}

}  // namespace
}  // namespace corvanthel::file_tab
