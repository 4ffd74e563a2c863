// Under Xvfb: the transfer queue with running, paused, interrupted, failed, finished and
// queued jobs and an open folder group, the empty queue, the console with lines of each
// level, the conflict prompt, the in-place confirmation and a pane's connecting and
// failed cards, in the "midnight" and
// "daylight" themes, written as screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "corvanthel/file-tab/ConflictPrompt.h"
#include "corvanthel/file-tab/ConflictPromptSheet.h"
#include "corvanthel/file-tab/ConsoleView.h"
#include "corvanthel/file-tab/KeyboardConfirmation.h"
#include "corvanthel/file-tab/KeyboardConfirmationView.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/TransferQueueModel.h"
#include "corvanthel/file-tab/TransferQueuePanel.h"
#include "corvanthel/file-tab/tests/QueueTestSupport.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

using file_transfer::TransferJob;
using file_transfer::TransferState;
using shell::ThemeID;

// Each test in this fixture runs once for each theme in the list at the end, with the theme as its
// parameter.
class FileTabScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // The pictures are taken from the X server's root window, so another Qt platform would leave
    // nothing to capture. A failed ASSERT_ in SetUp also keeps the test's body from running.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    widgets::useBundledIconTheme();
    theme_.setCurrent(GetParam());
  }

  // Writes the screen to the screenshot folder; checks a pixel of the given colour.
  void capture(QWidget* window, const std::string& screen, QPoint probe, const QColor& expected) {
    window->move(0, 0);
    window->show();
    // A failed ASSERT_ here leaves only capture(), not the test that called it, so that test still
    // goes on to its later steps.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The picture is taken by another process from the X screen, which isn't in step with Qt's
    // painting, so the window gets time to be drawn there.
    QTest::qWait(400);
    // Without the variable the pictures go to the working directory. Screen and theme are both
    // part of the file name, so the runs for the two themes don't overwrite each other.
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/file-tab-" + screen + "-" +
                            shell::text(GetParam()).toStdString() + ".png";
    // This takes the whole screen and not just the window, which is why the probe is mapped to
    // screen coordinates before its pixel is read.
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // The colour must match exactly, so a probe has to lie on a flat area, clear of text, icons
    // and smoothed edges.
    EXPECT_EQ(image.pixelColor(window->mapToGlobal(probe)), expected) << screen;
  }

  // A job put straight into a state, as the queue would have left it.
  std::string stage(const std::string& from, const std::string& to, std::uint64_t size,
                    TransferState state, std::uint64_t transferred = 0, double speed = 0,
                    std::optional<std::string> group = {}) {
    TransferJob job = queue_.job(queue_.local(), "/home/ada/" + from, "/srv/www/" + to, size);
    // Jobs staged with the same group id form one folder group in the queue.
    if (group) {
      job.groupID = *group;
      job.groupName = "holiday photos";
    }
    // The id is copied out first because the job is moved into the engine on the next line and is
    // then only reachable by its id.
    const auto id = job.id;
    queue_.engine().enqueue(std::move(job));
    queue_.engine().updateJob(id, [&](TransferJob& j) {
      j.state = state;
      j.transferred = transferred;
      j.bytesPerSecond = speed;
    });
    return id;
  }

  // Declared in the order of need: folder, preferences, theme. Panels and views are locals of the
  // tests and so are destroyed before these.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  testing::LocalQueue queue_;
};

TEST_P(FileTabScreenshotTest, QueueInEveryState) {
  // These numbers put the job at about 40 %, with 442,499,072 bytes to go, or about 9 seconds at
  // the given speed.
  stage("backup-2026-03.tar.gz", "backup-2026-03.tar.gz", 734'003'200, TransferState::running,
        291'504'128, 48'213'000);
  stage("design review.key", "design review.key", 88'000'000, TransferState::paused, 31'000'000);
  stage("dataset.parquet", "dataset.parquet", 1'200'000'000, TransferState::interrupted,
        405'000'000);
  stage("notes.md", "notes.md", 4'200, TransferState::failed);
  stage("logo.svg", "logo.svg", 18'400, TransferState::completed, 18'400);
  stage("a very long file name that has to be shortened in the middle to fit the row.txt",
        "a very long file name that has to be shortened in the middle to fit the row.txt", 12'000,
        TransferState::queued);
  // The group mixes a finished, a running and a waiting file: 3,100,000 + 1,200,000 of 9,300,000
  // bytes, about 46 % in all.
  stage("IMG_0001.jpg", "IMG_0001.jpg", 3'100'000, TransferState::completed, 3'100'000, 0, "G");
  stage("IMG_0002.jpg", "IMG_0002.jpg", 2'900'000, TransferState::running, 1'200'000, 9'400'000,
        "G");
  stage("IMG_0003.jpg", "IMG_0003.jpg", 3'300'000, TransferState::queued, 0, 0, "G");
  stage("old.iso", "old.iso", 700'000'000, TransferState::cancelled, 12'000'000);
  stage("thumbs.db", "thumbs.db", 2'000, TransferState::skipped);
  // The model is made after the jobs are staged, so it has to pick up what the engine already
  // holds and not only later changes.
  TransferQueueModel model(queue_.engine());
  // One toggle leaves the group open, so its files show as rows of their own in the picture.
  model.toggleGroup("G");
  TransferQueuePanel panel(model, theme_);
  panel.resize(760, 430);
  // The probe lies in the header's corner, which has the raised colour and not the list's
  // background.
  capture(&panel, "queue", QPoint(4, 4), theme_.palette().raisedSurface);
}

TEST_P(FileTabScreenshotTest, EmptyQueue) {
  TransferQueueModel model(queue_.engine());
  TransferQueuePanel panel(model, theme_);
  panel.resize(760, 180);
  // At 150 of 180 pixels down, the probe is well below the header and checks the background of the
  // empty page.
  capture(&panel, "queue-empty", QPoint(4, 150), theme_.palette().terminalBackground);
}

TEST_P(FileTabScreenshotTest, ConsoleWithEachLevel) {
  SFTPConsole console;
  console.log(QStringLiteral("Connecting to build-server…"), ConsoleLevel::info);
  console.log(QStringLiteral("Uploading backup-2026-03.tar.gz \u2192 /srv/www"),
              ConsoleLevel::info);
  console.log(QStringLiteral("\u2713 logo.svg"), ConsoleLevel::success);
  console.log(QStringLiteral("\u2717 notes.md: Permission denied"), ConsoleLevel::error);
  console.log(QStringLiteral("Renamed draft.txt \u2192 final.txt"), ConsoleLevel::info);
  console.log(QStringLiteral("A long line that the console wraps inside its text column so "
                             "that the time column keeps its width and stays at the top of "
                             "the row while the text goes on to a second line."),
              ConsoleLevel::info);
  // The view is built after the lines were logged, so it must show what the console already holds.
  ConsoleView view(console, theme_);
  view.resize(620, 200);
  // Ten pixels above the bottom at the left edge, where the background shows beside the text.
  capture(&view, "console", QPoint(3, 190), theme_.palette().terminalBackground);
}

TEST_P(FileTabScreenshotTest, EmptyConsole) {
  SFTPConsole console;
  ConsoleView view(console, theme_);
  view.resize(620, 150);
  capture(&view, "console-empty", QPoint(3, 3), theme_.palette().terminalBackground);
}

TEST_P(FileTabScreenshotTest, ConflictPrompt) {
  QWidget window;
  window.resize(760, 420);
  // The window behind the sheet gets the theme's background, since a plain QWidget would keep the
  // application's own palette.
  QPalette colors = window.palette();
  colors.setColor(QPalette::Window, theme_.palette().windowBackground);
  window.setPalette(colors);
  window.setAutoFillBackground(true);
  window.move(0, 0);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  file_tab::ConflictPrompt prompt(QStringLiteral("quarterly report (final).pdf"));
  ConflictPromptSheet sheet(prompt, theme_, &window);
  sheet.open();
  sheet.move(170, 60);
  capture(&sheet, "conflict", QPoint(6, 6), theme_.palette().raisedSurface);
  // The sheet closes only on an answer, so Skip ends it before it and its window are destroyed.
  sheet.skipButton()->click();
}

TEST_P(FileTabScreenshotTest, Confirmation) {
  QWidget column;
  column.resize(560, 380);
  QPalette colors = column.palette();
  colors.setColor(QPalette::Window, theme_.palette().windowBackground);
  column.setPalette(colors);
  column.setAutoFillBackground(true);
  // The actions are empty because no choice is run here. Index 0 puts the selection on Cancel.
  KeyboardConfirmation model(
      QStringLiteral("Delete"), QStringLiteral("Delete \u201Cnotes.md\u201D?"),
      {{QStringLiteral("Cancel"), KeyboardConfirmation::Choice::Kind::cancel, [] {}},
       {QStringLiteral("Delete"), KeyboardConfirmation::Choice::Kind::destructive, [] {}}},
      0);
  KeyboardConfirmationView view(model, theme_, &column);
  view.show();
  // The view covers the column from its top left corner, so the card's position in the view is
  // also its position in the column. The offset moves the probe inside the card's edge.
  capture(&column, "confirmation", view.card()->geometry().topLeft() + QPoint(12, 12),
          theme_.palette().raisedSurface);
}

TEST_P(FileTabScreenshotTest, ConnectingAndFailedCards) {
  SFTPTab tab(std::make_unique<file_pane::PaneModel>("left", file_pane::PaneServices{}),
              std::make_unique<file_pane::PaneModel>("right", file_pane::PaneServices{}),
              QUuid::createUuid());
  {
    // The inner block destroys the column view before the tab is closed below, so the view never
    // outlives the tab it refers to.
    PaneColumnView column(tab, Side::right, theme_);
    column.resize(560, 420);
    tab.right().setConnectingLabel(QStringLiteral("build-server"));
    capture(&column, "card-connecting", column.card()->geometry().topLeft() + QPoint(12, 30),
            theme_.palette().raisedSurface);
    // The connecting label is cleared before the failure is set, so the pane is no longer
    // connecting when the second card is shown.
    tab.right().setConnectingLabel(std::nullopt);
    tab.right().setResumeHostId("H1");
    tab.right().setFailedMessage(QStringLiteral("Couldn't connect to build-server."));
    // The card's position is read again because the failed card can differ in size from the
    // connecting one.
    capture(&column, "card-failed", column.card()->geometry().topLeft() + QPoint(12, 30),
            theme_.palette().raisedSurface);
  }
  // The spy is connected before close() so that a signal sent at once is not missed. The tab must
  // report that it has finished closing before it goes out of scope.
  QSignalSpy finished(&tab, &SFTPTab::closeFinished);
  tab.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 20000));
}

// The last argument names each run after its theme. gtest accepts only letters, digits and
// underscores there, so a theme's text must keep to these.
INSTANTIATE_TEST_SUITE_P(Themes, FileTabScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) { return shell::text(info.param).toStdString(); });

}  // namespace
}  // namespace corvanthel::file_tab
