// A later start's request, heard through the instance socket, brings the application's
// window forward: shown again when it was minimised or hidden, and active over another.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <optional>
#include <thread>

#include "corvanthel/app/CorvanthelApp.h"
#include "corvanthel/app/RootWindow.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "platform/InstanceChannel.h"

namespace {

using namespace std::chrono_literals;

// Runs the whole application in the test's own process, with its files in a temporary folder and
// an in-memory key store and test doubles for the fingerprint check and the backups, so nothing of
// the user's is touched. The instance socket is a real one.
class LaterStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvanthel::app::CorvanthelApp::Desktop desktop;
    desktop.supportDirectory = dir_.path() / "Corvanthel";
    desktop.prefs = std::make_unique<corvanthel::platform::Preferences>(
        QString::fromStdString((dir_.path() / "prefs.conf").string()));
    desktop.keyring = std::make_shared<corvanthel::vault_core::InMemoryMasterKeyStore>();
    desktop.biometrics = std::make_unique<corvanthel::platform::FakeBiometricAuthenticator>();
    desktop.backups = std::make_unique<shelltest::RecordingBackups>();
    desktop.kdfMemoryKiB = 8;
    app_ = std::make_unique<corvanthel::app::CorvanthelApp>(std::move(desktop));
    app_->start();
    path_ = QString::fromStdString((dir_.path() / "instance.socket").string());
    // listen() gives back a problem or nothing, so nullopt means the socket is ready.
    ASSERT_EQ(server_.listen(path_), std::nullopt);
    app_->followLaterStarts(server_);
    // Each case puts away a window that is on screen, so the first must not begin before this one
    // shows.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app_->window()));
  }

  // Asks as a later start does, from another thread while this one serves.
  bool askToRaise() {
    std::optional<bool> answered;
    std::thread asker([&] { answered = corvanthel::platform::askToRaise(path_, 5s); });
    // Waiting runs this thread's event loop, which the server needs in order to answer; a plain
    // join would block it. The 10 s limit outlasts the asker's own 5 s, so a refused request still
    // ends first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return answered.has_value(); }, 10000));
    asker.join();
    return answered.value_or(false);
  }

  // Declared first and so destroyed last, after the application and the server that use its files.
  testsupport::TempDir dir_;
  std::unique_ptr<corvanthel::app::CorvanthelApp> app_;
  corvanthel::platform::InstanceServer server_;
  QString path_;
};

TEST_F(LaterStartTest, TheWindowComesForwardHoweverItWasPutAway) {
  corvanthel::app::RootWindow& window = *app_->window();
  struct Case {
    const char* name;
    std::function<void()> putAway;
  };
  QWidget other;
  const Case cases[] = {
      {"minimised", [&] { window.showMinimized(); }},
      {"hidden", [&] { window.hide(); }},
      {"under another window",
       [&] {
         other.show();
         other.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
       }},
  };
  for (const Case& c : cases) {
    c.putAway();
    // Lets the minimising or hiding take effect before the request comes in.
    QCoreApplication::processEvents();
    ASSERT_TRUE(askToRaise()) << c.name;
    EXPECT_TRUE(window.isVisible()) << c.name;
    EXPECT_FALSE(window.isMinimized()) << c.name;
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;
    // The next case starts without the covering window.
    other.hide();
  }
}

}  // namespace
