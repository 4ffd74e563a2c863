// The road of one request through the real window, under Xvfb: a vault holding an SSH
// host (reached through a relay the test can cut), a host behind a jump host and a
// Telnet host, opened by double-clicking them in the sidebar, against the sshd and
// telnetd test servers on loopback; the local terminal from its shortcut. Screenshots of
// the window with the sidebar and two terminal tabs, in two themes, are written for a
// person to look at.
#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>
#include <QtTest/QTest>
#include <fstream>
#include <sstream>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/main-window/StatusBarView.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "corvanthel/terminal/ConnectSheet.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TerminalTab.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "corvanthel/widgets/IconTable.h"
#include "ssh-engine/SSHEngineError.h"
#include "ssh-engine/tests/TestSupport.h"
#include "vault-store/VaultDatabase.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::terminal::TerminalTab;
using corvanthel::terminal::testing::count;
using corvanthel::terminal::testing::viewText;
using corvanthel::terminal::testing::waitFor;
using corvanthel::ssh_engine::testing::readFile;

class EndToEndTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    ASSERT_EQ(create(), std::nullopt);
    fillVault();
    window_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_, [this]() -> QWidget* {
      corvanthel::main_window::MainWindowServices services{
          *model_, theme_, prefs_, sessions_, hostKeys_, {}, &paneMemory_, &trustSheets_};
      return new corvanthel::main_window::MainWindow(std::move(services), model_->database());
    });
    ASSERT_NO_FATAL_FAILURE(shelltest::showActive(*window_, {1200, 720}));
    ASSERT_TRUE(waitFor([&] { return main() && main()->model().isLoaded(); }, 10000));
  }

  void TearDown() override {
    window_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
    QCoreApplication::processEvents();
  }

  // A key login for the user of one sshd test server.
  void addLogin(const std::string& peer, const std::string& keyId, const std::string& identityId) {
    auto& db = *model_->database();
    auto key = vaulttest::keyRecord(keyId);
    key.name = peer + " key";
    key.privatePem = readFile(testsupport::peerDir(peer) / "client_key");
    key.passphrase.reset();
    key.certificate.reset();
    ASSERT_TRUE(db.repository<corvanthel::vault_store::KeyRecord>().insert(key));
    auto identity = vaulttest::identityRecord(identityId, keyId);
    identity.label = peer + " login";
    identity.username = testsupport::peerValue(peer, "user");
    identity.authMethod = AuthMethod::key;
    ASSERT_TRUE(db.repository<corvanthel::vault_store::IdentityRecord>().insert(identity));
  }

  void addHost(const std::string& id, const std::string& label, ConnType kind, int port,
               std::optional<std::string> identity,
               std::optional<std::string> jump = std::nullopt) {
    auto host = vaulttest::hostRecord(id, "V1");
    host.label = label;
    host.connType = kind;
    host.address = "127.0.0.1";
    host.port = port;
    host.identityId = std::move(identity);
    host.jumpHostId = std::move(jump);
    host.groupId.reset();
    host.initialCommands = "";
    ASSERT_TRUE(model_->database()->repository<corvanthel::vault_store::HostRecord>().insert(host));
  }

  void fillVault() {
    auto& db = *model_->database();
    auto vault = vaulttest::vaultRecord("V1");
    vault.name = "Servers";
    ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vault));
    addLogin("sshd", "K1", "I1");
    addLogin("sshd-target", "K2", "I2");
    addHost("H-web", "web", ConnType::ssh, relay_.port(), "I1");
    addHost("H-jump", "jump", ConnType::ssh, testsupport::peerPort("sshd"), "I1");
    addHost("H-inner", "inner", ConnType::ssh, testsupport::peerPort("sshd-target"), "I2",
            "H-jump");
    addHost("H-telnet", "telnet box", ConnType::telnet, testsupport::peerPort("telnetd"),
            std::nullopt);
  }

  corvanthel::main_window::MainWindow* main() const {
    return qobject_cast<corvanthel::main_window::MainWindow*>(window_->centralWidget());
  }

  // Double-clicks the host's row in the sidebar tree, as a user does.
  void doubleClickHost(const std::string& hostId) {
    QTreeView* tree = main()->sidebarView()->tree();
    const int row = main()->model().sidebar().rowOf("host:" + hostId);
    ASSERT_GE(row, 0) << hostId << " is not in the sidebar";
    const QModelIndex index = tree->model()->index(row, 0);
    tree->scrollTo(index);
    const QPoint at = tree->visualRect(index).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, at);
  }

  TerminalTab* waitForTab(std::size_t count) {
    if (!waitFor([&] { return sessions_.tabs().size() >= count; }, 20000)) return nullptr;
    return sessions_.tabs()[count - 1].get();
  }

  // Presses "Trust and connect" on each trust sheet that shows over the window.
  int trustPendingKeys(int expected, const std::string& screenshotName = {}) {
    int answered = 0;
    while (answered < expected && waitFor([&] { return trustSheets_.sheet() != nullptr; }, 20000)) {
      corvanthel::terminal::TrustSheet* sheet = trustSheets_.sheet();
      if (!waitFor([&] { return sheet->isVisible(); }, 5000)) break;
      if (answered == 0 && !screenshotName.empty()) screenshot(screenshotName);
      sheet->trustButton()->click();
      waitFor([&] { return trustSheets_.sheet() != sheet; }, 5000);
      ++answered;
    }
    return answered;
  }

  bool waitForText(TerminalTab& tab, const std::string& needle, int times = 1, int ms = 20000) {
    const bool seen = waitFor([&] { return count(viewText(*tab.view()), needle) >= times; }, ms);
    if (!seen)
      ADD_FAILURE() << "never saw \"" << needle << "\" x" << times << " in:\n"
                    << viewText(*tab.view());
    return seen;
  }

  void type(TerminalTab& tab, const std::string& keys) {
    tab.controller().sendInput({reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size()});
  }

  // The keys as the keyboard gives them: to the widget with the focus.
  void pressNewLocalTerminal() {
    // Without a window manager a closed sheet hands the activation back to nobody.
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window_.get();
    QTest::keyClick(target, Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  }

  QString statusText() const { return main()->statusBarView()->leftText()->text(); }

  void screenshot(const std::string& name) {
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/" + name + "-" +
                            corvanthel::shell::text(theme_.current()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    const QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // The sidebar column carries the theme's sidebar colour.
    const QPoint inSidebar = main()->sidebarColumn()->mapToGlobal(
        QPoint(main()->sidebarColumn()->width() - 6, main()->sidebarColumn()->height() - 6));
    EXPECT_EQ(image.pixelColor(inSidebar), theme_.palette().sidebar) << name;
  }

  corvanthel::ssh_engine::testing::FakeServer relay_{[port = testsupport::peerPort("sshd")](int fd, auto& self) {
    corvanthel::ssh_engine::testing::relayTo(port, fd, self);
  }};
  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  // Real back-off waits unless a test fires them itself.
  corvanthel::terminal::testing::ManualBackoff backoff_;
  bool manualBackoff_ = false;
  corvanthel::terminal::SessionsModel sessions_{
      {theme_, prefs_, pool_, [this]() -> std::unique_ptr<corvanthel::terminal::BackoffTimer> {
         if (manualBackoff_) return backoff_.factory()();
         return std::make_unique<corvanthel::terminal::QtBackoffTimer>();
       }}};
  corvanthel::terminal::TrustSheetPresenter trustSheets_{hostKeys_, theme_};
  std::unique_ptr<corvanthel::app::RootWindow> window_;
};

TEST_F(EndToEndTest, TheRoadOfOneRequestOverSSHJumpHostsTelnetAndTheLocalShell) {
  EXPECT_TRUE(main()->showsEmptyDetail());
  EXPECT_EQ(statusText(), "4 hosts · 2 keys");

  // The SSH host: a new tab asks to trust the key, connects and runs a shell.
  doubleClickHost("H-web");
  TerminalTab* web = waitForTab(1);
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->title(), "web");
  EXPECT_FALSE(main()->showsEmptyDetail());
  EXPECT_EQ(main()->contentArea()->shownWidget(), web->view());
  ASSERT_EQ(trustPendingKeys(1, "trust-sheet"), 1)
      << "the first connection asks to trust the host key";
  ASSERT_TRUE(waitFor([&] { return web->isConnected(); }));
  EXPECT_TRUE(waitFor([&] { return statusText() == "Connected · web"; }, 5000))
      << statusText().toStdString();
  type(*web, "echo SHELL-$((20+22)); stty size\r");
  EXPECT_TRUE(waitForText(*web, "SHELL-42"));
  const std::string grid =
      std::to_string(web->view()->rows()) + " " + std::to_string(web->view()->columns());
  EXPECT_TRUE(waitForText(*web, grid)) << "stty size matches the view's grid";

  // The host behind the jump host: both hops ask once, and the chain connects.
  doubleClickHost("H-inner");
  TerminalTab* inner = waitForTab(2);
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(trustPendingKeys(2), 2);
  ASSERT_TRUE(waitFor([&] { return inner->isConnected(); }));
  type(*inner, "echo VIA-$CORVANTHEL_TEST_SERVER\r");
  EXPECT_TRUE(waitForText(*inner, "VIA-sshd-target"));
  EXPECT_EQ(statusText(), "Connected · inner");
  screenshot("main-window-two-tabs");
  theme_.setCurrent(theme_.current() == corvanthel::shell::ThemeID::daylight
                        ? corvanthel::shell::ThemeID::midnight
                        : corvanthel::shell::ThemeID::daylight);
  screenshot("main-window-two-tabs");

  // The Telnet host opens directly on its server's login prompt.
  doubleClickHost("H-telnet");
  TerminalTab* telnet = waitForTab(3);
  ASSERT_NE(telnet, nullptr);
  EXPECT_TRUE(waitForText(*telnet, "login:"));
  EXPECT_TRUE(telnet->isConnected());

  // Ctrl+Shift+T: a local terminal running the user's shell.
  pressNewLocalTerminal();
  TerminalTab* local = waitForTab(4);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->title(), "Local");
  type(*local, "echo LOCAL-$((6*7)) $0\r");
  EXPECT_TRUE(waitForText(*local, "LOCAL-42"));

  // Cutting the server side of the first session: the tab says so and reconnects.
  sessions_.setActiveTabID(web->id());
  relay_.cut();
  EXPECT_TRUE(waitForText(*web, "[connection lost — reconnecting in 1s…]"));
  EXPECT_TRUE(waitFor([&] { return statusText() == "Disconnected · web"; }, 5000))
      << statusText().toStdString();
  EXPECT_TRUE(waitForText(*web, "Connecting to", 2));
  ASSERT_TRUE(waitFor([&] { return web->isConnected(); }));
  EXPECT_TRUE(waitFor([&] { return statusText() == "Connected · web"; }, 5000));
  type(*web, "echo BACK-$((1+1))\r");
  EXPECT_TRUE(waitForText(*web, "BACK-2"));
}

// The terminal tabs belong to the application: a lock takes the window away, not them,
// and the next window shows them again with their screens.
TEST_F(EndToEndTest, TerminalTabsOutliveTheWindowAcrossALock) {
  pressNewLocalTerminal();
  TerminalTab* local = waitForTab(1);
  ASSERT_NE(local, nullptr);
  type(*local, "echo KEPT-$((5*5))\r");
  ASSERT_TRUE(waitForText(*local, "KEPT-25"));
  QPointer<::corvanthel::terminal_view::TerminalView> view = local->view();
  model_->lock();
  QTest::qWait(50);
  ASSERT_TRUE(view) << "the view survives the window";
  ASSERT_EQ(unlock(shelltest::kPassword), corvanthel::shell::AppModel::UnlockOutcome::opened);
  ASSERT_TRUE(waitFor([&] { return main() && main()->model().isLoaded(); }, 10000));
  EXPECT_EQ(main()->contentArea()->shownWidget(), view.data());
  EXPECT_TRUE(waitForText(*local, "KEPT-25"));
  type(*local, "echo STILL-$((2*3))\r");
  EXPECT_TRUE(waitForText(*local, "STILL-6"));
}

// A terminal that starts while another pane is on screen (as restored tabs start behind
// the one shown) already has the width it will be shown at: its first screen does not
// wrap short, and its shell is told the same size.
TEST_F(EndToEndTest, ATerminalStartedBehindAnotherPaneHasTheAreasSize) {
  pressNewLocalTerminal();
  TerminalTab* first = waitForTab(1);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(waitFor([&] { return first->view()->isVisible(); }));
  const int cols = first->view()->columns(), rows = first->view()->rows();
  main()->model().openManager(corvanthel::tabs::ContentPane::keys());
  ASSERT_TRUE(waitFor([&] { return !first->view()->isVisible(); }));
  auto& behind = sessions_.open(QStringLiteral("behind"), corvanthel::terminal::LocalSource{},
                                std::nullopt, std::nullopt, QUuid::createUuid());
  EXPECT_FALSE(behind.view()->isVisible());
  EXPECT_EQ(behind.view()->columns(), cols);
  EXPECT_EQ(behind.view()->rows(), rows);
  type(behind, "stty size\r");
  EXPECT_TRUE(waitForText(behind, std::to_string(rows) + " " + std::to_string(cols)));
}

// A shell that exits leaves its tab open with its last words; the tab's dot and the
// status bar say the session is over.
TEST_F(EndToEndTest, AShellThatExitsShowsItsTabDisconnected) {
  pressNewLocalTerminal();
  TerminalTab* tab = waitForTab(1);
  ASSERT_NE(tab, nullptr);
  ASSERT_TRUE(waitFor([&] { return statusText().startsWith("Connected"); }));
  type(*tab, "exit\r");
  ASSERT_TRUE(waitFor([&] { return !tab->controller().connected(); }, 10000));
  EXPECT_TRUE(waitFor([&] { return statusText().startsWith("Disconnected"); }));
  const auto chips = main()->model().strip().chips();
  ASSERT_EQ(chips.size(), 1u);
  EXPECT_FALSE(chips.front().connected) << "the chip's dot is the idle one";
  screenshot("terminal-shell-exited");
}

// A host without a saved login asks for one in the connect sheet, then connects with it.
TEST_F(EndToEndTest, AHostWithoutALoginAsksInTheConnectSheet) {
  testsupport::skipUnlessPeerOffers("sshd", "no_password_login");
  addHost("H-ask", "ask me", ConnType::ssh, testsupport::peerPort("sshd"), std::nullopt);
  main()->model().reload();
  ASSERT_TRUE(waitFor([&] { return main()->model().sidebar().rowOf("host:H-ask") >= 0; }, 10000));
  doubleClickHost("H-ask");
  ASSERT_TRUE(waitFor([&] { return main()->sheetDialog() != nullptr; }, 10000));
  auto* sheet = qobject_cast<corvanthel::terminal::ConnectSheet*>(main()->sheetDialog());
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->usernameField()->text().isEmpty());
  QTest::keyClicks(sheet->usernameField(),
                   QString::fromStdString(testsupport::peerValue("sshd", "password_user")));
  sheet->passwordField()->setText(
      QString::fromStdString(testsupport::peerValue("sshd", "password")));
  screenshot("connect-sheet");
  sheet->connectButton()->click();
  TerminalTab* tab = waitForTab(1);
  ASSERT_NE(tab, nullptr);
  EXPECT_TRUE(waitFor([&] { return !main()->model().sheet(); }, 5000)) << "the sheet closes";
  ASSERT_EQ(trustPendingKeys(1), 1);
  ASSERT_TRUE(waitFor([&] { return tab->isConnected(); }));
  type(*tab, "echo TYPED-LOGIN-$((4*4))\r");
  EXPECT_TRUE(waitForText(*tab, "TYPED-LOGIN-16"));
  EXPECT_EQ(viewText(*tab->view()).find(testsupport::peerValue("sshd", "password")),
            std::string::npos)
      << "the password never shows";
}

// A broken chain ends in the alert's sentence, and no tab opens.
// A terminal whose attempts ran out says how to bring it back, and Return typed into it
// does: first after the failure of its first attempt, then after six more in back-off.
TEST_F(EndToEndTest, APausedTerminalComesBackWithReturn) {
  manualBackoff_ = true;
  // The terminal does not rewrap: the window has its size before the tab prints.
  window_->resize(1100, 700);
  addHost("H-closed", "closed box", ConnType::ssh, corvanthel::terminal::testing::closedPort(), "I1");
  main()->model().reload();
  ASSERT_TRUE(waitFor([&] { return main()->model().sidebar().rowOf("host:H-closed") >= 0; }, 10000));
  doubleClickHost("H-closed");
  TerminalTab* tab = waitForTab(1);
  ASSERT_NE(tab, nullptr);
  const std::string failure = corvanthel::ssh_engine::SSHEngineError::of(
                                  corvanthel::ssh_engine::SSHEngineErrorKind::unreachable)
                                  .message();
  ASSERT_TRUE(waitForText(*tab, failure));
  ASSERT_TRUE(waitFor([&] { return tab->waitsForUser(); }, 10000));
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  ASSERT_TRUE(waitFor([&] { return tab->view()->hasFocus(); }, 5000)) << "the terminal has the keys";
  auto pressReturn = [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); };
  auto bothThemes = [&](const std::string& name) {
    screenshot(name);
    const auto first = theme_.current();
    theme_.setCurrent(first == corvanthel::shell::ThemeID::daylight
                          ? corvanthel::shell::ThemeID::midnight
                          : corvanthel::shell::ThemeID::daylight);
    screenshot(name);
    theme_.setCurrent(first);
  };
  // Return, then six failed attempts in back-off: paused, saying how to come back.
  auto runOut = [&](int round) {
    pressReturn();
    ASSERT_TRUE(waitForText(*tab, "[reconnecting…]", round));
    for (std::size_t i = 0; i < 6; ++i) {
      const std::size_t asked = 6 * static_cast<std::size_t>(round - 1) + i + 1;
      ASSERT_TRUE(waitFor([&] { return backoff_.requested.size() == asked; }, 20000))
          << viewText(*tab->view());
      EXPECT_EQ(backoff_.requested.back(), std::min(1 << i, 8));
      ASSERT_TRUE(backoff_.fire());
    }
    ASSERT_TRUE(waitForText(*tab, "[or press Return to reconnect]", round));
    ASSERT_TRUE(waitFor([&] { return tab->waitsForUser(); }, 10000));
  };
  ASSERT_NO_FATAL_FAILURE(runOut(1));
  EXPECT_TRUE(statusText().contains(QStringLiteral("Disconnected"))) << statusText().toStdString();
  bothThemes("terminal-paused-1100x700");

  window_->resize(corvanthel::app::RootWindow::kMinimumWidth,
                  corvanthel::app::RootWindow::kMinimumHeight);
  QTest::qWait(300);
  ASSERT_NO_FATAL_FAILURE(runOut(2));
  bothThemes("terminal-paused-minimum");
}

TEST_F(EndToEndTest, ABrokenJumpChainShowsCantConnect) {
  // Each names the other as its jump host (the second link is written once both exist).
  addHost("H-loop-a", "loop a", ConnType::ssh, 22, "I1");
  addHost("H-loop-b", "loop b", ConnType::ssh, 22, "I1", "H-loop-a");
  auto hosts = model_->database()->repository<corvanthel::vault_store::HostRecord>();
  auto a = hosts.find("H-loop-a");
  ASSERT_TRUE(a && *a);
  (*a)->jumpHostId = "H-loop-b";
  ASSERT_TRUE(hosts.update(**a));
  main()->model().reload();
  ASSERT_TRUE(
      waitFor([&] { return main()->model().sidebar().rowOf("host:H-loop-a") >= 0; }, 10000));
  doubleClickHost("H-loop-a");
  ASSERT_TRUE(waitFor([&] { return main()->connectErrorAlert() != nullptr; }, 10000));
  EXPECT_EQ(main()->connectErrorAlert()->windowTitle(), "Can't connect");
  EXPECT_EQ(main()->connectErrorAlert()->text(), "The jump-host chain has a loop.");
  EXPECT_TRUE(sessions_.tabs().empty());
  screenshot("cant-connect");
  main()->connectErrorAlert()->buttons().front()->click();
  EXPECT_TRUE(waitFor([&] { return !main()->model().connectError(); }, 5000));
}

}  // namespace
