#include <gtest/gtest.h>
#include <signal.h>

#include <QSignalSpy>
#include <QtTest/QTest>
#include <chrono>
#include <thread>

#include "platform/QuitSignals.h"

namespace {

using namespace std::chrono_literals;

TEST(QuitSignals, EachSignalThatEndsADesktopProgramIsReportedOnTheEventLoop) {
  corvanthel::platform::QuitSignals watcher(std::chrono::hours(1));
  ASSERT_TRUE(watcher.isWatching());
  QSignalSpy reports(&watcher, &corvanthel::platform::QuitSignals::quitRequested);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    reports.clear();
    ASSERT_EQ(::raise(signal), 0);
    // The handler only writes; the report comes from the event loop.
    EXPECT_EQ(reports.count(), 0) << signal;
    ASSERT_TRUE(reports.wait(2000)) << signal;
    ASSERT_EQ(reports.count(), 1) << signal;
    EXPECT_EQ(reports.at(0).at(0).toInt(), signal);
  }
}

TEST(QuitSignals, TheHandlersBeforeItComeBackWhenItGoes) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &before), 0);
  {
    corvanthel::platform::QuitSignals watcher(std::chrono::hours(1));
    struct sigaction during {};
    ASSERT_EQ(::sigaction(SIGHUP, nullptr, &during), 0);
    EXPECT_NE(during.sa_handler, before.sa_handler);
  }
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

// A quit that never finishes (here: the program goes on after the report) is cut short
// at the limit, with the status a shell shows for the signal.
TEST(QuitSignalsDeathTest, AQuitThatHangsEndsAtTheLimit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        corvanthel::platform::QuitSignals watcher(200ms);
        ::raise(SIGTERM);
        QTest::qWait(100);
        std::this_thread::sleep_for(10s);
        std::exit(0);
      },
      ::testing::ExitedWithCode(128 + SIGTERM), "");
}

}  // namespace
