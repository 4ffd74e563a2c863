/*
 * Checks which input events count as the user being active. The table test passes hand-made events
 * straight to countsAsActivity(), with no window or event delivery. The second test installs a
 * filter, shows a widget and counts the activity signals that simulated keys cause, so it needs a
 * QApplication and a platform that can expose a window.
 */
#include "platform/ActivityFilter.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// `button` is the one that caused the event, `held` the buttons down after it: a release has
// LeftButton and none held, a drag has NoButton and LeftButton held.
std::unique_ptr<QEvent> mouse(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held) {
  return std::make_unique<QMouseEvent>(type, QPointF(1, 1), QPointF(1, 1), button, held,
                                       Qt::NoModifier);
}

std::unique_ptr<QEvent> key(QEvent::Type type, int code) {
  return std::make_unique<QKeyEvent>(type, code, Qt::NoModifier);
}

TEST(ActivityFilter, CountsPressesMovesKeysAndWheelButNotReleasesDragsOrModifiers) {
  struct Case {
    const char* name;
    std::unique_ptr<QEvent> event;
    bool counts;
  };
  // The wheel case turns by 120, one usual notch: Qt counts in eighths of a degree, so 15 degrees.
  Case cases[] = {
      {"left press", mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton), true},
      {"right press", mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton), true},
      {"left double click", mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton), true},
      {"middle press", mouse(QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton), false},
      {"release", mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton), false},
      {"move", mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton), true},
      {"drag", mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton), false},
      {"key press", key(QEvent::KeyPress, Qt::Key_A), true},
      {"key release", key(QEvent::KeyRelease, Qt::Key_A), false},
      {"shift alone", key(QEvent::KeyPress, Qt::Key_Shift), false},
      {"control alone", key(QEvent::KeyPress, Qt::Key_Control), false},
      {"wheel",
       std::make_unique<QWheelEvent>(QPointF(1, 1), QPointF(1, 1), QPoint(), QPoint(0, 120),
                                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false),
       true},
      {"focus", std::make_unique<QEvent>(QEvent::FocusIn), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvanthel::platform::ActivityFilter::countsAsActivity(*c.event), c.counts) << c.name;
  }
}

TEST(ActivityFilter, InstalledFilterReportsInputAndPassesItOn) {
  corvanthel::platform::ActivityFilter filter;
  filter.install();
  QSignalSpy spy(&filter, &corvanthel::platform::ActivityFilter::activity);
  QWidget widget;
  widget.resize(100, 100);
  widget.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
  // Showing the window can itself deliver input, such as a mouse move under the pointer, which
  // must not count towards the key click.
  spy.clear();
  QTest::keyClick(&widget, Qt::Key_A);
  // At least one, not exactly one: the test leaves open how often a single click is reported.
  EXPECT_GE(spy.count(), 1);
  spy.clear();
  QTest::keyPress(&widget, Qt::Key_Shift);
  QTest::keyRelease(&widget, Qt::Key_Shift);
  EXPECT_EQ(spy.count(), 0);
}

}  // namespace
