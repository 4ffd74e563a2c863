// Under Xvfb: the first-run and lock screens in the "midnight" and "daylight" themes,
// checked through their widgets and written as screenshots for a person to look at.
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/shell/FirstRunView.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/UnlockView.h"
#include "ShellTestSupport.h"

namespace {

using corvanthel::shell::ThemeID;

// Collects the text of every label below the root, at any depth. isVisibleTo() asks whether a
// label would show if the root were shown, so this works before the window is on screen. Hidden
// and empty labels are skipped, so a text missing from the list is one the screen does not
// present.
QStringList labelTexts(const QWidget& root) {
  QStringList texts;
  for (const QLabel* label : root.findChildren<QLabel*>()) {
    if (label->isVisibleTo(&root) && !label->text().isEmpty()) {
      texts << label->text();
    }
  }
  return texts;
}

class ScreenshotTest : public shelltest::ModelFixture, public ::testing::WithParamInterface<ThemeID> {
 protected:
  void SetUp() override {
    // The capture below grabs the X11 root window, so any other Qt platform has nothing to
    // photograph. A failed ASSERT in SetUp keeps the test body from running.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    // Set before a test builds its RootWindow, so the window starts out in the theme under test.
    theme_.setCurrent(GetParam());
  }

  // Shows the window, captures the whole screen and checks the window's colour in it.
  void capture(corvanthel::app::RootWindow& window, const std::string& screen) {
    captureScreen(window, screen);
    // A point 20 pixels in from the bottom right corner, (980, 620) in a 1000 by 640 window. The
    // shot covers the whole screen, so the global position serves directly as the pixel position.
    const QPoint inside = window.mapToGlobal(QPoint(window.width() - 20, window.height() - 20));
    EXPECT_EQ(shot_.pixelColor(inside), theme_.palette().windowBackground) << screen;
  }

  void captureScreen(corvanthel::app::RootWindow& window, const std::string& screen) {
    window.move(0, 0);
    window.resize(1000, 640);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Exposure does not promise that the contents are painted; the pause lets drawing reach the X
    // server before another process reads it.
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    // For the lock screen in midnight with no directory set this gives ./lock-midnight.png, so the
    // themes do not overwrite each other.
    const std::string out = std::string(dir ? dir : ".") + "/" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    // Read back from disk, which also proves that the file left for a person is a readable image.
    shot_ = QImage(QString::fromStdString(out));
    ASSERT_FALSE(shot_.isNull());
  }

  QImage shot_;
};

TEST_P(ScreenshotTest, FirstRunScreen) {
  corvanthel::app::RootWindow window(*model_, theme_);
  auto* view = qobject_cast<corvanthel::shell::FirstRunView*>(window.centralWidget());
  ASSERT_NE(view, nullptr);
  const QStringList texts = labelTexts(*view);
  EXPECT_TRUE(texts.contains("Create your vault"));
  EXPECT_TRUE(texts.contains("One master password protects everything, encrypted on this computer."));
  EXPECT_TRUE(texts.contains(QString::fromUtf8(
      "At least 10 characters. There is no recovery — this password never leaves your computer.")));
  EXPECT_EQ(view->passwordField()->lineEdit()->placeholderText(), "Master password");
  EXPECT_EQ(view->confirmField()->lineEdit()->placeholderText(), "Confirm password");
  EXPECT_EQ(view->createButton()->text(), "Create vault");
  // Nothing has been typed yet, so creating must not be possible.
  EXPECT_FALSE(view->createButton()->isEnabled());
  // Ten characters, exactly the minimum the screen's own text states.
  view->passwordField()->setText("abcdefghij");
  EXPECT_EQ(view->strengthLabel()->text(), "Fair");
  capture(window, "first-run");
}

TEST_P(ScreenshotTest, LockScreen) {
  ASSERT_EQ(create(), std::nullopt);
  // Locked before the window exists: RootWindow picks its central widget from the model's state,
  // and the cast below checks that it picked the unlock screen.
  model_->lock();
  corvanthel::app::RootWindow window(*model_, theme_);
  auto* view = qobject_cast<corvanthel::shell::UnlockView*>(window.centralWidget());
  ASSERT_NE(view, nullptr);
  const QStringList texts = labelTexts(*view);
  EXPECT_TRUE(texts.contains("Vault is locked"));
  EXPECT_FALSE(texts.contains("Incorrect password."));
  EXPECT_EQ(view->passwordField()->lineEdit()->placeholderText(), "Master password");
  EXPECT_EQ(view->unlockButton()->text(), "Unlock");
  capture(window, "lock");
}

// A wrapped label as tall as its lines need (none cut); with `lines`, that many.
void expectWholeLines(const QLabel& label, std::optional<int> lines = std::nullopt) {
  // heightForWidth() is the height the wrapped text needs at the label's present width; a smaller
  // label would cut its last line.
  EXPECT_GE(label.height(), label.heightForWidth(label.width())) << label.text().toStdString();
  if (lines) {
    // The height must hold the wanted lines but not one more: with a spacing of 18 pixels and one
    // line, 18 up to 35 passes and 36 fails.
    const int lineHeight = label.fontMetrics().lineSpacing();
    EXPECT_GE(label.height(), *lines * lineHeight) << label.text().toStdString();
    EXPECT_LT(label.height(), (*lines + 1) * lineHeight) << label.text().toStdString();
  }
}

TEST_P(ScreenshotTest, FirstRunScreenAfterAFailedCreation) {
  // A plain file now occupies the support folder's path, so the folder cannot be made and creation
  // fails. This relies on the folder not existing yet. The temporary stream is closed at the end
  // of the statement, before the model touches the path.
  std::ofstream(support()) << "a file where the folder should be";
  corvanthel::app::RootWindow window(*model_, theme_);
  auto* view = qobject_cast<corvanthel::shell::FirstRunView*>(window.centralWidget());
  ASSERT_NE(view, nullptr);
  view->passwordField()->setText(shelltest::kPassword);
  view->confirmField()->setText(shelltest::kPassword);
  view->create();
  // The outcome arrives through the event loop, which qWaitFor keeps running.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->errorLabel()->isVisibleTo(view); }, 20000));
  view->confirmField()->setText("correct horse battery!");  // the mismatch outline too
  capture(window, "first-run-error");
  // No line count is given, because the test fixes only that the message is shown whole, not how
  // long it is.
  expectWholeLines(*view->errorLabel());
}

TEST_P(ScreenshotTest, LockScreenAfterAWrongPassword) {
  ASSERT_EQ(create(), std::nullopt);
  model_->lock();
  corvanthel::app::RootWindow window(*model_, theme_);
  auto* view = qobject_cast<corvanthel::shell::UnlockView*>(window.centralWidget());
  ASSERT_NE(view, nullptr);
  view->passwordField()->setText("not the password");
  view->submit();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->failures() == 1; }, 20000));
  // Waited for only after the failure is counted, since the offset may also be 0 before the shake
  // begins. At rest again, the screenshot does not catch the form displaced.
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->shake() == 0; }, 5000));
  capture(window, "lock-error");
  EXPECT_EQ(view->messageLabel()->text(), "Incorrect password.");
  expectWholeLines(*view->messageLabel(), 1);
}

TEST_P(ScreenshotTest, ANoticeShowsAlongTheBottom) {
  ASSERT_EQ(create(), std::nullopt);
  corvanthel::app::RootWindow window(*model_, theme_);
  // Reports the failed backup from another thread. Creating the vault must have started one, or
  // at(0) throws. The callback is copied into the thread, and join() means it has returned before
  // the wait for the notice begins.
  std::thread([finished = backups_.starts.at(0).finished] {
    finished("cannot write /home/me/.local/share/Corvanthel/backups: No space left on device");
  }).join();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.noticeLabel()->isVisibleTo(&window); }, 5000));
  // Skips the colour check of capture(), whose sample point near the bottom edge lies where the
  // notice is shown.
  captureScreen(window, "notice");
  window.dismissNoticeButton()->click();
  EXPECT_FALSE(window.noticeLabel()->isVisibleTo(&window));
}

// The theme's identifier ends the test name, as in Themes/ScreenshotTest.LockScreen/midnight.
// googletest accepts only letters, digits and underscores there.
INSTANTIATE_TEST_SUITE_P(Themes, ScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
