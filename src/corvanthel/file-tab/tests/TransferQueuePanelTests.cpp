// The queue panel over its model: the header's "Cancel all" only while work is unfinished,
// the empty state, a click on a group header, on "Reconnect & retry", and the clear
// question whose Return keeps the work.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "corvanthel/file-tab/TransferQueueModel.h"
#include "corvanthel/file-tab/TransferQueuePanel.h"
#include "corvanthel/file-tab/tests/QueueTestSupport.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"

namespace corvanthel::file_tab {
namespace {

using file_transfer::TransferJob;
using file_transfer::TransferState;
using testing::eventually;

// Members are built in the order they are declared: the model takes the queue's engine, and the
// panel takes the model and the theme, so each must stay below what it refers to.
class QueuePanelTest : public ::testing::Test {
 protected:
  std::string stage(TransferState state, std::optional<std::string> group = {}) {
    TransferJob job = queue_.job(queue_.local(), queue_.path("a.bin"), queue_.path("b.bin"), 100);
    job.groupID = std::move(group);
    // The id is copied out first because the job is moved into the engine on the next line.
    const auto id = job.id;
    queue_.engine().enqueue(std::move(job));
    queue_.engine().updateJob(id, [&](TransferJob& j) { j.state = state; });
    // Refreshing here lets a test check rows and buttons as soon as this returns.
    model_.refresh();
    return id;
  }
  // visualRect answers in viewport coordinates, which is why click sends the mouse event to the
  // viewport and not to the list itself.
  QPoint centreOf(int line) { return panel_.list()->visualRect(model_.index(line)).center(); }
  void click(const QPoint& at) {
    QTest::mouseClick(panel_.list()->viewport(), Qt::LeftButton, {}, at);
  }

  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  testing::LocalQueue queue_;
  TransferQueueModel model_{queue_.engine()};
  TransferQueuePanel panel_{model_, theme_};
};

TEST_F(QueuePanelTest, CancelAllShowsOnlyWhileWorkIsUnfinished) {
  panel_.resize(700, 300);
  panel_.show();
  auto* body = panel_.findChild<QStackedWidget*>();
  EXPECT_EQ(body->currentWidget(), panel_.emptyStateLabel());
  EXPECT_EQ(panel_.emptyStateLabel()->text(), "No transfers");
  EXPECT_FALSE(panel_.cancelAllButton()->isVisible());
  EXPECT_TRUE(panel_.clearFinishedButton()->isVisible());
  const auto cut = stage(TransferState::interrupted);
  EXPECT_EQ(body->currentWidget(), panel_.list());
  EXPECT_FALSE(panel_.cancelAllButton()->isVisible());  // an interrupted job waits for a retry
  stage(TransferState::paused);
  EXPECT_TRUE(panel_.cancelAllButton()->isVisible());
  panel_.cancelAllButton()->click();
  // The cancel may take effect after the click returns, so the button is polled until it hides.
  EXPECT_TRUE(eventually([&] { return !panel_.cancelAllButton()->isVisible(); }));
  // Cancel all ends the paused job but leaves the interrupted one as it was, still open to a
  // retry.
  EXPECT_EQ(queue_.engine().job(cut)->state, TransferState::interrupted);
}

TEST_F(QueuePanelTest, ClicksFoldGroupsAndStartTheReconnect) {
  panel_.resize(700, 300);
  panel_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel_));
  stage(TransferState::completed, "G");
  stage(TransferState::queued, "G");
  const auto cut = stage(TransferState::interrupted);
  // The two jobs of group "G" share one folded header at row 0, and the ungrouped interrupted job
  // is row 1. Opening the group adds its two jobs, giving 4 rows, and a second click returns to 2.
  ASSERT_EQ(model_.rowCount(), 2);
  click(centreOf(0));
  EXPECT_EQ(model_.rowCount(), 4);
  click(centreOf(0));
  EXPECT_EQ(model_.rowCount(), 2);

  QSignalSpy reconnects(&model_, &TransferQueueModel::reconnectRequested);
  click(centreOf(1));  // beside the text: nothing
  EXPECT_EQ(reconnects.count(), 0);
  // Only the interrupted job's row has a reconnect area; the group header's is empty.
  const QRect retry = panel_.reconnectRect(1);
  ASSERT_FALSE(retry.isEmpty());
  EXPECT_TRUE(panel_.reconnectRect(0).isEmpty());
  click(retry.center());
  ASSERT_EQ(reconnects.count(), 1);
  EXPECT_EQ(reconnects[0][0].toString(), "local");
  // The click only asks for a reconnect through the signal; the job's own state does not change.
  EXPECT_EQ(queue_.engine().job(cut)->state, TransferState::interrupted);
}

TEST_F(QueuePanelTest, TheClearQuestionKeepsTheWorkOnReturn) {
  QWidget window;
  panel_.setParent(&window);
  window.resize(700, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto id = stage(TransferState::paused);
  model_.requestClear(id);
  QMessageBox* box = panel_.clearQuestion();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(),
            "Cancel and clear \u201C"
            "a.bin\u201D?");
  EXPECT_EQ(box->defaultButton()->text(), "Keep");
  ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
  QTest::keyClick(box, Qt::Key_Return);
  // Return presses the default "Keep" button. The question goes away, the pending clear is dropped
  // and the job stays paused.
  EXPECT_TRUE(eventually([&] { return !panel_.clearQuestion(); }));
  EXPECT_FALSE(model_.pendingClear());
  EXPECT_EQ(queue_.engine().job(id)->state, TransferState::paused);

  model_.requestClear(id);
  box = panel_.clearQuestion();
  ASSERT_TRUE(box);
  QAbstractButton* destroy = nullptr;
  // The destructive button is found by its text, since the default button is the one that keeps
  // the work.
  for (QAbstractButton* b : box->buttons())
    if (b->text() == "Cancel Transfer & Clear") destroy = b;
  ASSERT_TRUE(destroy);
  destroy->click();
  EXPECT_TRUE(eventually([&] { return model_.isEmpty(); }));
  // A parent widget deletes its children, and the panel is a member of the fixture, so it is
  // detached before the local window goes out of scope.
  panel_.setParent(nullptr);
}

}  // namespace
}  // namespace corvanthel::file_tab
