// Under Xvfb: the first-run and lock screens in the "midnight" and "daylight" themes,
// checked through their widgets and written as screenshots for a person to look at.
#include "ShellTestSupport.h"

#include "Corvanthel/shell/FirstRunView.h"
#include "Corvanthel/shell/RevealableSecureField.h"
#include "Corvanthel/shell/RootWindow.h"
#include "Corvanthel/shell/UnlockView.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstdlib>

namespace {

using shell::ThemeID;

// Collects the non-empty texts of the labels that would show once root is shown. isVisibleTo does
// not need root itself to be on screen, so the tests can read the texts before the window is
// shown, while labels hidden on purpose are left out.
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
    // A fatal failure here makes googletest skip the test body, so no capture is tried without an
    // X server.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    // Set before a test builds its window, whose constructor reads the current theme.
    theme_.setCurrent(GetParam());
  }

  // Shows the window, captures the whole screen and checks the window's colour in it.
  void capture(shell::RootWindow& window, const std::string& screen) {
    window.move(0, 0);
    window.resize(1000, 640);
    window.show();
    // The ASSERT macros return from capture alone and do not stop the calling test, which is
    // enough because the tests call it last.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/" + screen + "-" +
                            shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // The sampled point is 20 pixels in from the bottom right corner, (980, 620) in a 1000 by 640
    // window, and has to show plain background. The image covers the whole screen, so the point is
    // mapped to global coordinates; these match image pixels at a scale factor of 1.
    const QPoint inside = window.mapToGlobal(QPoint(window.width() - 20, window.height() - 20));
    EXPECT_EQ(image.pixelColor(inside), theme_.palette().windowBackground) << out;
  }
};

TEST_P(ScreenshotTest, FirstRunScreen) {
  shell::RootWindow window(*model_, theme_);
  auto* view = qobject_cast<shell::FirstRunView*>(window.centralWidget());
  ASSERT_NE(view, nullptr);
  const QStringList texts = labelTexts(*view);
  EXPECT_TRUE(texts.contains("Create your vault"));
  EXPECT_TRUE(texts.contains("One master password protects everything, encrypted on this computer."));
  EXPECT_TRUE(texts.contains(QString::fromUtf8(
      "At least 10 characters. There is no recovery — this password never leaves your computer.")));
  EXPECT_EQ(view->passwordField()->lineEdit()->placeholderText(), "Master password");
  EXPECT_EQ(view->confirmField()->lineEdit()->placeholderText(), "Confirm password");
  EXPECT_EQ(view->createButton()->text(), "Create vault");
  EXPECT_FALSE(view->createButton()->isEnabled());
  // Ten characters, the least the hint above asks for.
  view->passwordField()->setText("abcdefghij");
  EXPECT_EQ(view->strengthLabel()->text(), "Fair");
  capture(window, "first-run");
}

TEST_P(ScreenshotTest, LockScreen) {
  ASSERT_EQ(create(), std::nullopt);
  // RootWindow picks its first screen from the phase in its constructor, so the model is locked
  // before the window is built.
  model_->lock();
  shell::RootWindow window(*model_, theme_);
  auto* view = qobject_cast<shell::UnlockView*>(window.centralWidget());
  ASSERT_NE(view, nullptr);
  const QStringList texts = labelTexts(*view);
  EXPECT_TRUE(texts.contains("Vault is locked"));
  EXPECT_FALSE(texts.contains("Incorrect password."));
  EXPECT_EQ(view->passwordField()->lineEdit()->placeholderText(), "Master password");
  EXPECT_EQ(view->unlockButton()->text(), "Unlock");
  capture(window, "lock");
}

// The theme's text becomes part of the test name, where googletest accepts only ASCII letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Themes, ScreenshotTest, ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) { return shell::text(info.param).toStdString(); });

}  // namespace
