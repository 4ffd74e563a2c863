// Under Xvfb: the trust sheet (both kinds), the connect sheet and the copy-mode hint over a
// terminal, in a dark and a light theme, written as screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QUuid>
#include <QPushButton>
#include <QTimer>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>
#include <future>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/terminal/ConnectSheet.h"
#include "corvanthel/terminal/CopyModeHint.h"
#include "corvanthel/terminal/TerminalController.h"
#include "corvanthel/terminal/TerminalTab.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "corvanthel/widgets/IconTable.h"

namespace {

using namespace corvanthel::terminal;
using corvanthel::shell::ThemeID;
using corvanthel::terminal::testing::Asker;
using corvanthel::terminal::testing::Services;
using corvanthel::terminal::testing::waitFor;

// Runs each test once for each theme, over a plain 900 by 600 window filled with that theme's
// window background. The sheets, the overlay and the terminal views are shown on this real window
// because the pictures are taken from the X display and not from the widgets.
class ScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  // A fatal failure in here makes gtest skip the test body, so on another platform such as
  // offscreen no picture is attempted. Waiting for the exposure matters because a sheet opened
  // over a window that is not yet on the display could be photographed before it is there.
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    services_.theme.setCurrent(GetParam());
    window_.setAutoFillBackground(true);
    QPalette colours = window_.palette();
    colours.setColor(QPalette::Window, services_.theme.palette().windowBackground);
    window_.setPalette(colours);
    window_.move(0, 0);
    window_.resize(900, 600);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }

  // Waits 400 ms with the event loop running so that pending paints reach the display, then has
  // ImageMagick grab the whole root window into a file named after the screen and the theme. The
  // folder comes from the environment variable, or is the current one. A failed command is
  // recorded but does not stop the test, and a file that cannot be read gives a null image.
  QImage capture(const std::string& screen) {
    QTest::qWait(400);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    EXPECT_EQ(shot.status, 0) << "import (imagemagick) failed";
    return QImage(QString::fromStdString(out));
  }

  // The colour at the middle of the left padding of a sheet.
  QColor paddingColour(const QImage& shot, const QWidget& sheet) {
    // The shot covers the whole root window, so a global position is also a pixel position in it,
    // provided the display scale is 1. For a sheet 300 high the sample is taken at (8, 150) of the
    // sheet.
    return shot.pixelColor(sheet.mapToGlobal(QPoint(8, sheet.height() / 2)));
  }

  // Declared before window_ and therefore destroyed after it, so the theme outlives the window.
  Services services_;
  QWidget window_;
};

// The question is put from another thread while this one runs the event loop that shows the sheet.
// The button must be clicked before the answer is read: get() blocks this thread, and no sheet
// could be answered after that.
TEST_P(ScreenshotTest, TrustSheetForAnUnknownHost) {
  HostKeyPromptBridge bridge;
  TrustSheetPresenter presenter(bridge, services_.theme);
  presenter.setWindow(&window_);
  Asker asker(bridge, "build-01.example.net");
  ASSERT_TRUE(waitFor([&] { return presenter.sheet() && presenter.sheet()->isVisible(); }));
  const QImage shot = capture("trust-unknown");
  EXPECT_EQ(paddingColour(shot, *presenter.sheet()), services_.theme.palette().windowBackground);
  presenter.sheet()->refuseButton()->click();
  EXPECT_FALSE(asker.answer.get());
}

// The third argument of the asker makes this the changed-key question, the kind that has a confirm
// field. The text typed is only the first part of the host name, so the picture shows the state in
// which replacing the key is still refused.
TEST_P(ScreenshotTest, TrustSheetForAChangedKey) {
  HostKeyPromptBridge bridge;
  TrustSheetPresenter presenter(bridge, services_.theme);
  presenter.setWindow(&window_);
  Asker asker(bridge, "build-01.example.net", true);
  ASSERT_TRUE(waitFor([&] { return presenter.sheet() && presenter.sheet()->isVisible(); }));
  presenter.sheet()->confirmField()->setText("build-01");
  capture("trust-changed");
  presenter.sheet()->refuseButton()->click();
  EXPECT_FALSE(asker.answer.get());
}

// askNewKey returns the answer itself, so it has to wait on a thread of its own. The async launch
// policy is needed: a deferred call would start only at get(), and the sheet waited for below
// would never appear.
TEST_P(ScreenshotTest, TrustSheetForAnFtpsCertificate) {
  HostKeyPromptBridge bridge;
  TrustSheetPresenter presenter(bridge, services_.theme);
  presenter.setWindow(&window_);
  // A server certificate's question: the address, the pin's key type and the SHA-256 of
  // the certificate as 64 hexadecimal digits.
  auto answer = std::async(std::launch::async, [prompt = bridge.prompt()] {
    return prompt->askNewKey("files.example.net", 990, "ftps-cert",
                             "3f8a1c0d9be24e7f5a6b0c1d2e3f40516273849a5b6c7d8e9f00112233445566");
  });
  ASSERT_TRUE(waitFor([&] { return presenter.sheet() && presenter.sheet()->isVisible(); }));
  const QImage shot = capture("trust-ftps-certificate");
  const QWidget& sheet = *presenter.sheet();
  EXPECT_EQ(paddingColour(shot, sheet), services_.theme.palette().windowBackground);
  // The whole fingerprint fits inside the sheet.
  EXPECT_LE(sheet.width(), 520);
  presenter.sheet()->refuseButton()->click();
  EXPECT_FALSE(answer.get());
}

// Uses open(), which returns at once, where exec() would hold the test in a nested loop. The
// connect callback is null because the sheet is only filled in, photographed and rejected. Its
// background is the raised surface colour, unlike the trust sheet's.
TEST_P(ScreenshotTest, ConnectSheet) {
  corvanthel::vault_store::HostRecord host{};
  host.label = "Staging web";
  host.address = "10.20.0.14";
  host.port = 2222;
  ConnectSheet sheet(host, nullptr, services_.theme, &window_);
  sheet.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
  sheet.usernameField()->setText("deploy");
  sheet.passwordField()->setText("not shown");
  const QImage shot = capture("connect-sheet");
  EXPECT_EQ(paddingColour(shot, sheet), services_.theme.palette().raisedSurface);
  sheet.reject();
}

// Puts the view on the alternate screen, as a full-screen program does, and reports two futile
// scrolls 1.0 apart, which count as separate gestures and bring up the hint.
TEST_P(ScreenshotTest, CopyModeHintOverATerminal) {
  TerminalController controller(services_.theme, services_.prefs);
  auto* layout = new QVBoxLayout(&window_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(controller.terminalView());
  CopyModeHintOverlay overlay(controller, services_.theme, services_.prefs,
                              controller.terminalView());
  controller.terminalView()->feed(
      "\x1b[?1049h\x1b[H top - 12:00:01 up 3 days,  load average: 0.01, 0.05, 0.01\r\n");
  controller.terminalView()->feed(" Tasks: 112 total,   1 running, 111 sleeping\r\n");
  controller.noteFutileScroll(1.0);
  controller.noteFutileScroll(2.0);
  ASSERT_TRUE(controller.hintVisible());
  ASSERT_TRUE(waitFor([&] { return overlay.isVisible(); }));
  capture("copy-mode-hint");
  // The overlay is a child of the view, so its geometry is in the view's coordinates. QRect's
  // right() and bottom() name the last pixel inside, so a card flush with the corner of a 900 by
  // 600 view ends at 899 and 599.
  const QRect card = overlay.geometry();
  EXPECT_EQ(card.right(), controller.terminalView()->width() - 1);
  EXPECT_EQ(card.bottom(), controller.terminalView()->height() - 1);
  // The layout made the view a child of window_. Taking it out again keeps window_ from deleting
  // it as a child.
  controller.terminalView()->setParent(nullptr);
}

// A local shell prints a character, moves the cursor, prints a combining mark alone and
// asks to repeat it: the tab goes on showing what comes after, timers fire and the view
// paints again (were the repeat endless, the event loop would never come back here).
TEST_P(ScreenshotTest, ATerminalTabStaysResponsiveAfterARepeatOfALoneMark) {
  TerminalTab tab(services_.services(), "local", LocalSource{}, QUuid::createUuid(),
                  std::nullopt);
  auto* layout = new QVBoxLayout(&window_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(tab.view());
  tab.connect();
  ASSERT_TRUE(waitFor([&] { return tab.isConnected(); }));
  // The doubled backslashes leave the octal escapes for the shell's printf: column 9, the two
  // UTF-8 bytes of a combining acute accent, then "repeat the last character three times". The
  // shell echoes the typed line, sum included, so only real output can contain AFTER-42. The final
  // carriage return stands for the Enter key.
  const std::string command =
      "printf 'x\\033[9G\\314\\201\\033[3b'; echo; echo AFTER-$((6*7))\r";
  tab.controller().sendInput(
      {reinterpret_cast<const std::uint8_t*>(command.data()), command.size()});
  EXPECT_TRUE(waitFor([&] {
    return corvanthel::terminal::testing::viewText(*tab.view()).find("AFTER-42") !=
           std::string::npos;
  }));

  // Two separate signs of life: a zero timer fires only when the event loop turns, and the filter
  // counts paint events of the view. The filter returns false so that the view still receives
  // them.
  bool timerFired = false;
  QTimer::singleShot(0, [&] { timerFired = true; });
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  tab.view()->installEventFilter(&counter);
  tab.view()->update();
  EXPECT_TRUE(waitFor([&] { return timerFired && counter.paints > 0; }, 5000));
  tab.view()->removeEventFilter(&counter);
  capture("terminal-after-a-lone-mark-repeated");
  tab.close();
  tab.view()->setParent(nullptr);
}

// The theme's text becomes the suffix of the test name, where gtest accepts only letters, digits
// and underscores and needs each one to be unique.
INSTANTIATE_TEST_SUITE_P(Themes, ScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
