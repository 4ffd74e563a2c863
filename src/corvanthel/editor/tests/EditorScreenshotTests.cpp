// Under Xvfb: an editor tab with a long file, a file that stays read-only with its
// reason, the discard question and the unsaved-changes question, in the "midnight" and
// "daylight" themes, written as screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <cstdlib>

#include "corvanthel/editor/EditorAlerts.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/EditorTabChip.h"
#include "corvanthel/editor/EditorTabView.h"
#include "corvanthel/editor/PlainTextEditor.h"
#include "corvanthel/editor/tests/EditorTestSupport.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/widgets/IconTable.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::editor {
namespace {

using corvanthel::shell::ThemeID;

// Makes two heading lines and 400 blocks of four lines, with CRLF breaks, tabs and trailing
// spaces. The first block's server line is the fourth line of the file and has weight 1 + 1 % 5 =
// 2.
std::string longConfig() {
  std::string out = "# Upstream servers of the staging cluster\r\n\r\n";
  for (int i = 1; i <= 400; ++i) {
    out += "upstream app" + std::to_string(i) + " {\r\n\tserver 10.0.3." + std::to_string(i % 250) +
           ":8080 weight=" + std::to_string(1 + i % 5) + ";\r\n\tkeepalive 32;   \r\n}\r\n";
  }
  return out;
}

class EditorScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // The screenshot is taken from the X server's root window, so the windows have to be real X
    // windows; another Qt platform would leave them out of the picture.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    theme_.setCurrent(GetParam());
    corvanthel::shell::applyApplicationPalette(theme_.palette());
  }

  // Writes the file to the temporary directory, opens it in a tab with a view, and returns once
  // the window is exposed and the text is loaded.
  EditorTabView& show(const std::string& name, const std::string& bytes, bool readOnly) {
    const std::string path = (dir_.path() / name).string();
    file_transfer::testing::writeFile(path, bytes);
    tab_ = EditorTab::create(local_, path, readOnly, QUuid::createUuid(), std::nullopt);
    view_ = std::make_unique<EditorTabView>(*tab_, theme_);
    view_->setCanBackToDir(true);
    view_->setWindowTitle(QStringLiteral("Editor"));
    view_->resize(900, 560);
    // A fixed place and size keep the window clear of the chip, which one test puts at x = 920, to
    // the right of the 900-pixel view.
    view_->move(0, 0);
    view_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    EXPECT_TRUE(testing::waitLoaded(*tab_));
    return *view_;
  }

  // Takes the whole screen, so separate windows such as a question or the chip are in the picture
  // too. The name joins the screen and the theme, which keeps the themes from overwriting each
  // other's files.
  QImage capture(const std::string& screen) {
    // Runs the event loop for a while so that pending paints reach the screen before the shot.
    QTest::qWait(400);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/editor-" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    EXPECT_EQ(shot.status, 0) << "import (imagemagick) failed";
    // The image is null when the file cannot be read; callers assert on that before they look at
    // pixels.
    return QImage(QString::fromStdString(out));
  }

  // Members are built in this order and destroyed in reverse: dir_ must come first because prefs_
  // and local_ take their paths from it, and view_ must come last so that it goes before the tab
  // and theme it was given.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  std::shared_ptr<file_transfer::LocalFileProvider> local_ =
      std::make_shared<file_transfer::LocalFileProvider>(dir_.path().string(), false);
  std::unique_ptr<EditorTab> tab_;
  std::unique_ptr<EditorTabView> view_;
};

TEST_P(EditorScreenshotTest, ALongFileBeingEdited) {
  auto& view =
      show("nginx-upstreams-for-the-staging-cluster-in-frankfurt.conf", longConfig(), false);
  QTextCursor cursor = view.editor()->textCursor();
  // Three lines down from the start is the first server line, and the typed comment goes after its
  // semicolon. Real key events are sent, so the edit takes the same way as a user's typing and
  // must leave the tab dirty.
  cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, 3);
  cursor.movePosition(QTextCursor::EndOfLine);
  view.editor()->setTextCursor(cursor);
  view.editor()->setFocus();
  QTest::keyClicks(view.editor(), QStringLiteral(" # was 3"));
  EditorTabChip chip(*tab_, theme_);
  chip.setActive(true);
  chip.move(920, 0);
  chip.show();
  ASSERT_TRUE(tab_->isDirty());
  const QImage image = capture("long-file");
  ASSERT_FALSE(image.isNull());
  // The header's surface at its left edge, the text area's below it.
  EXPECT_EQ(image.pixelColor(view.mapToGlobal(QPoint(2, 4))), theme_.palette().raisedSurface);
  // The picture covers the whole screen, so mapToGlobal gives the pixel's place in it. Colours are
  // compared exactly, so the chosen points must lie on plain background, not on a letter.
  EXPECT_EQ(image.pixelColor(view.mapToGlobal(QPoint(view.width() - 30, 200))),
            theme_.palette().terminalBackground);
}

TEST_P(EditorScreenshotTest, AFileThatStaysReadOnlyWithItsReason) {
  auto& view = show("legacy-latin1.ini",
                    "[general]\r\nname=Caf\xE9 du Nord\r\nmotd=bienvenue \xE0 tous\r\n", false);
  // The file was not opened as read-only. Its 0xE9 and 0xE0 bytes are each followed by a space,
  // which cannot continue a UTF-8 sequence, and that alone locks the tab.
  ASSERT_TRUE(tab_->readOnly());
  ASSERT_FALSE(view.statusLine()->isHidden());
  const QImage image = capture("read-only-reason");
  ASSERT_FALSE(image.isNull());
  const QPoint line = view.statusLine()->mapToGlobal(QPoint(4, 2));
  EXPECT_EQ(image.pixelColor(line), theme_.palette().raisedSurface);
}

TEST_P(EditorScreenshotTest, TheDiscardQuestion) {
  auto& view = show("deploy.sh", "#!/bin/sh\nset -eu\nrsync -a build/ web:/srv/site/\n", false);
  // The tab needs a change to throw away before the discard command has something to ask about.
  tab_->setText(tab_->text() + QStringLiteral("systemctl reload nginx\n"));
  view.run(EditorCommand::discard);
  ASSERT_TRUE(view.discardAlert());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view.discardAlert()));
  ASSERT_FALSE(capture("discard-question").isNull());
  // Closes the question before the fixture takes down the view.
  view.discardAlert()->reject();
}

TEST_P(EditorScreenshotTest, TheUnsavedChangesQuestion) {
  show("deploy.sh", "#!/bin/sh\nset -eu\n", false);
  tab_->setText(tab_->text() + QStringLiteral("exit 0\n"));  // the changes it asks about
  // Opens the question directly with an empty callback, so only its look is tested, not what
  // follows an answer. The test gives it the theme's palette itself for the same reason.
  auto* alert = openUnsavedChangesAlert(view_.get(), tab_->fileName(), [] {});
  alert->setPalette(corvanthel::shell::controlPalette(theme_.palette()));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(alert));
  ASSERT_FALSE(capture("unsaved-changes-question").isNull());
  alert->reject();
}

INSTANTIATE_TEST_SUITE_P(Themes, EditorScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           // Names each run after its theme instead of its index. GoogleTest
                           // accepts only letters, digits and underscores here, so a theme's text
                           // must keep to those.
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
}  // namespace corvanthel::editor
