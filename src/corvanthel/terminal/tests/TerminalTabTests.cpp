// Terminal tabs against real peers on loopback: the sshd test servers (one of them as a
// jump host in front of the other), busybox telnetd and the local shell.
#include <gtest/gtest.h>
#include <poll.h>

#include <QtTest/QTest>

#include <atomic>
#include <fstream>
#include <sstream>

#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/terminal/TerminalTab.h"
#include "corvanthel/terminal/TerminalText.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "ssh-engine/tests/TestSupport.h"

namespace {

using namespace corvanthel::terminal;
using corvanthel::terminal::testing::count;
using corvanthel::terminal::testing::Services;
using corvanthel::terminal::testing::viewText;
using corvanthel::terminal::testing::waitFor;
using corvanthel::ssh_engine::testing::keySpec;
using corvanthel::ssh_engine::testing::trustingVerifier;

// Carries a connection to the real server; once frozen it hands the client nothing more
// from the server (so the server's window never opens again, as behind a peer that has
// stopped) and counts what the client still sends.
class FreezingRelay {
 public:
  explicit FreezingRelay(int target)
      : server_([this, target](int client, corvanthel::ssh_engine::testing::FakeServer& self) {
          carry(client, target, self);
        }) {}
  int port() const { return server_.port(); }
  void freeze() { frozen_ = true; }
  std::size_t sentWhileFrozen() const { return sentWhileFrozen_; }
  // The client's own port on its connection to the relay (0 before it connected).
  int clientPort() const { return clientPort_; }

 private:
  void carry(int client, int target, corvanthel::ssh_engine::testing::FakeServer& self) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(client, reinterpret_cast<sockaddr*>(&peer), &length) == 0)
      clientPort_ = ntohs(peer.sin_port);
    const int server = corvanthel::ssh_engine::testing::connectLoopback(target);
    self.track(server);
    char buffer[65536];
    while (!self.stopped()) {
      const bool frozen = frozen_;
      pollfd fds[2] = {{client, POLLIN, 0}, {server, static_cast<short>(frozen ? 0 : POLLIN), 0}};
      if (::poll(fds, 2, 50) < 0) return;
      for (int i = 0; i < 2; ++i) {
        if (!fds[i].revents) continue;
        const auto n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n <= 0) return;
        if (i == 0 && frozen) sentWhileFrozen_ += static_cast<std::size_t>(n);
        if (::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
      }
    }
  }

  std::atomic<bool> frozen_{false};
  std::atomic<std::size_t> sentWhileFrozen_{0};
  std::atomic<int> clientPort_{0};
  corvanthel::ssh_engine::testing::FakeServer server_;  // last: its threads use the fields above
};

// The state (as /proc/net/tcp writes it, "01" for established) of this machine's loopback
// connection from one port to another; empty when there is none. Both ends are matched:
// the table can still hold, closing, an older connection to a listener that had the same
// port before this one.
std::string stateOfConnection(int fromPort, int toPort) {
  char from[8], to[8];
  std::snprintf(from, sizeof from, ":%04X", fromPort);
  std::snprintf(to, sizeof to, ":%04X", toPort);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (local.ends_with(from) && remote.ends_with(to)) return state;
  }
  return {};
}

class TerminalTabTest : public ::testing::Test {
 protected:
  ~TerminalTabTest() override {
    if (tab_) tab_->close();
    tab_.reset();
  }

  // A tab whose view is on screen with a grid of the given size before it connects.
  TerminalTab& open(TerminalSource source, int cols = 100, int rows = 30) {
    tab_ = std::make_unique<TerminalTab>(services_.services(), "test", std::move(source),
                                         QUuid::createUuid(), std::nullopt);
    auto* view = tab_->view();
    view->show();
    setGrid(cols, rows);
    tab_->connect();
    return *tab_;
  }
  void setGrid(int cols, int rows) {
    auto* view = tab_->view();
    view->resize(view->sizeForGrid(cols, rows));
    ASSERT_TRUE(waitFor([&] { return view->columns() == cols && view->rows() == rows; }, 5000));
  }
  std::string text() { return viewText(*tab_->view()); }
  bool waitForText(const std::string& needle, int times = 1, int ms = 20000) {
    const bool seen = waitFor([&] { return count(text(), needle) >= times; }, ms);
    if (!seen) ADD_FAILURE() << "never saw \"" << needle << "\" x" << times << " in:\n" << text();
    return seen;
  }
  void type(const std::string& keys) {
    tab_->controller().sendInput({reinterpret_cast<const std::uint8_t*>(keys.data()), keys.size()});
  }
  bool waitIdle() {
    return waitFor([&] { return !tab_->isConnecting(); });
  }
  static SshSource sshTo(const std::string& peer, std::string initialCommand = "") {
    return SshSource{keySpec(peer), trustingVerifier(), nullptr, std::move(initialCommand)};
  }

  Services services_;
  std::unique_ptr<TerminalTab> tab_;
};

TEST_F(TerminalTabTest, AnSSHTabConnectsRunsItsInitialCommandsAndShowsTheShell) {
  auto& tab = open(sshTo("sshd", "echo INIT-$((40+2))\n\n  echo SECOND-$((1+1))  \r\n"));
  const int port = testsupport::peerPort("sshd");
  EXPECT_TRUE(waitForText("Connecting to 127.0.0.1:" + std::to_string(port) + "…"));
  ASSERT_TRUE(waitFor([&] { return tab.isConnected(); }));
  EXPECT_TRUE(tab.controller().connected());
  EXPECT_TRUE(waitForText("INIT-42"));
  EXPECT_TRUE(waitForText("SECOND-2"));
  type("echo TYPED-$((3*3))\r");
  EXPECT_TRUE(waitForText("TYPED-9"));
}

TEST_F(TerminalTabTest, TheRemoteTerminalHasTheViewsGridAfterConnectAndAfterAResize) {
  open(sshTo("sshd", "stty size"), 100, 30);
  EXPECT_TRUE(waitForText("30 100"));
  setGrid(90, 20);
  type("stty size\r");
  EXPECT_TRUE(waitForText("20 90"));
}

TEST_F(TerminalTabTest, AJumpChainReachesTheTargetThroughTheJumpHost) {
  auto source = sshTo("sshd-target", "echo VIA-$CORVANTHEL_TEST_SERVER");
  source.jump = std::make_shared<JumpSpec>(keySpec("sshd"), trustingVerifier(), nullptr);
  auto& tab = open(source);
  ASSERT_TRUE(waitFor([&] { return tab.isConnected(); }));
  EXPECT_TRUE(waitForText("VIA-sshd-target"));
  EXPECT_EQ(count(text(), "Connecting to"), 1) << "the banner names the target only";
}

TEST_F(TerminalTabTest, AKilledConnectionIsAnnouncedAndReconnectsAfterTheFirstBackoff) {
  corvanthel::ssh_engine::testing::FakeServer relay([port = testsupport::peerPort("sshd")](int fd, auto& self) {
    corvanthel::ssh_engine::testing::relayTo(port, fd, self);
  });
  auto source = sshTo("sshd", "echo INIT-$((40+2))");
  source.spec.port = relay.port();
  auto& tab = open(source);
  ASSERT_TRUE(waitForText("INIT-42"));
  relay.cut();
  ASSERT_TRUE(waitForText("[connection lost — reconnecting in 1s…]"));
  EXPECT_FALSE(tab.isConnected());
  EXPECT_EQ(services_.backoff.requested, std::vector<int>{1});
  ASSERT_TRUE(services_.backoff.fire());
  EXPECT_TRUE(waitForText("Connecting to", 2));
  EXPECT_TRUE(waitForText("INIT-42", 2)) << "the initial commands run again";
  EXPECT_TRUE(tab.isConnected());
  EXPECT_EQ(tab.policy().attempt, 0) << "a successful reconnect resets the back-off";
  setGrid(70, 20);
  type("stty size\r");
  EXPECT_TRUE(waitForText("20 70"));
}

// A host that never answered was never connected: no attempt says a connection was lost.
TEST_F(TerminalTabTest, AFirstFailureWaitsForTheUserThenReconnectBacksOffUntilParked) {
  auto source = sshTo("sshd");
  source.spec.port = corvanthel::terminal::testing::closedPort();
  auto& tab = open(source);
  const std::string failure =
      corvanthel::ssh_engine::SSHEngineError::of(corvanthel::ssh_engine::SSHEngineErrorKind::unreachable).message();
  ASSERT_TRUE(waitForText(failure));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(services_.backoff.requested.empty())
      << "a tab that never connected does not retry by itself";
  EXPECT_TRUE(waitForText("[not connected — press Return to try again"));

  tab.reconnect();
  EXPECT_TRUE(waitForText("[reconnecting…]"));
  const std::vector<int> delays{1, 2, 4, 8, 8, 8};
  for (std::size_t i = 0; i < delays.size(); ++i) {
    ASSERT_TRUE(waitFor([&] { return services_.backoff.requested.size() == i + 1; })) << text();
    EXPECT_TRUE(
        waitForText("[not connected — trying again in " + std::to_string(delays[i]) + "s…]"));
    ASSERT_TRUE(services_.backoff.fire());
    ASSERT_TRUE(waitForText(failure, static_cast<int>(i) + 3));
  }
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(
      waitForText("[reconnect paused — will retry when the network is back, or right-click the tab "
                  "→ Reconnect]"));
  EXPECT_TRUE(tab.policy().isParked);
  EXPECT_EQ(services_.backoff.requested, delays);
  EXPECT_EQ(count(text(), "Connecting to"), 8);
  EXPECT_EQ(count(text(), "connection lost"), 0) << text();
}

// Return typed into a tab that waits for the user connects it again, as "Reconnect" does:
// after a first failure and once the back-off has run out (which the paused notice says);
// while the tab is still trying it is typed as any key, asking for nothing.
TEST_F(TerminalTabTest, ReturnInATabThatWaitsForTheUserReconnectsIt) {
  auto source = sshTo("sshd");
  source.spec.port = corvanthel::terminal::testing::closedPort();
  auto& tab = open(source);
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(tab.waitsForUser());
  QTest::keyClick(tab.view(), Qt::Key_Return);
  EXPECT_TRUE(waitForText("[reconnecting…]"));
  ASSERT_TRUE(waitFor([&] { return services_.backoff.requested.size() == 1; })) << text();
  EXPECT_FALSE(tab.waitsForUser()) << "backing off";
  QTest::keyClick(tab.view(), Qt::Key_Return);
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(waitFor(
        [&] { return services_.backoff.requested.size() == static_cast<std::size_t>(i) + 1; }));
    ASSERT_TRUE(services_.backoff.fire());
  }
  ASSERT_TRUE(waitForText("[or press Return to reconnect]"));
  EXPECT_LT(text().find("→ Reconnect]"), text().find("[or press Return to reconnect]"));
  ASSERT_TRUE(waitIdle());
  EXPECT_TRUE(tab.policy().isParked);
  EXPECT_EQ(count(text(), "[reconnecting…]"), 1);
  EXPECT_EQ(count(text(), "[reconnect already in progress"), 0);

  QTest::keyClick(tab.view(), Qt::Key_Return);
  EXPECT_TRUE(waitForText("[reconnecting…]", 2));
  EXPECT_FALSE(tab.policy().isParked);
  ASSERT_TRUE(waitFor([&] { return services_.backoff.requested.size() == 7; })) << text();
  EXPECT_EQ(services_.backoff.requested.back(), 1) << "a fresh round of attempts";
}

TEST_F(TerminalTabTest, AReconnectAskedDuringTheBackoffRunsOnceTheBackoffEnds) {
  auto source = sshTo("sshd");
  source.spec.port = corvanthel::terminal::testing::closedPort();
  auto& tab = open(source);
  ASSERT_TRUE(waitIdle());
  tab.reconnect();
  ASSERT_TRUE(waitFor([&] { return services_.backoff.requested.size() == 1; }));
  tab.reconnect();
  EXPECT_TRUE(waitForText("[reconnect already in progress…]"));
  for (int i = 0; i < 6; ++i) {
    ASSERT_TRUE(waitFor(
        [&] { return services_.backoff.requested.size() == static_cast<std::size_t>(i) + 1; }));
    ASSERT_TRUE(services_.backoff.fire());
  }
  // Instead of parking, the remembered request starts a fresh round at once.
  ASSERT_TRUE(waitFor([&] { return services_.backoff.requested.size() == 7; })) << text();
  EXPECT_EQ(services_.backoff.requested.back(), 1);
  EXPECT_EQ(count(text(), "[reconnect paused"), 0);
}

TEST_F(TerminalTabTest, TheHostKeyQuestionGoesThroughTheBridgeAndARefusalEndsTheAttempt) {
  corvanthel::host_routing::HostKeyPromptBridge bridge;
  auto store = std::make_shared<corvanthel::ssh_engine::testing::MemoryKnownHostStore>();
  auto source = sshTo("sshd", "echo TRUSTED-OK");
  source.verifier = corvanthel::ssh_engine::HostKeyVerifier::make(store, bridge.prompt());
  auto& tab = open(source);
  ASSERT_TRUE(waitFor([&] { return bridge.pending().has_value(); }));
  EXPECT_EQ(bridge.pending()->hostname, "127.0.0.1");
  EXPECT_FALSE(bridge.pending()->isChangedKey());
  bridge.answer(bridge.pending()->id, false);
  const std::string rejected =
      corvanthel::ssh_engine::SSHEngineError::of(corvanthel::ssh_engine::SSHEngineErrorKind::hostKeyRejected).message();
  EXPECT_TRUE(waitForText(rejected));
  ASSERT_TRUE(waitIdle());
  EXPECT_FALSE(tab.isConnected());
  EXPECT_TRUE(services_.backoff.requested.empty());

  tab.reconnect();
  ASSERT_TRUE(waitFor([&] { return bridge.pending().has_value(); }));
  bridge.answer(bridge.pending()->id, true);
  EXPECT_TRUE(waitForText("TRUSTED-OK"));
  EXPECT_EQ(store->all().size(), 1u);
}

TEST_F(TerminalTabTest, PasswordsNeverReachTheTerminal) {
  testsupport::skipUnlessPeerOffers("sshd", "no_password_login");
  const std::string password = testsupport::peerValue("sshd", "password");
  auto source = sshTo("sshd", "echo LOGGED-IN");
  source.spec.username = testsupport::peerValue("sshd", "password_user");
  source.spec.auth = corvanthel::ssh_engine::PasswordAuth{password};
  open(source);
  ASSERT_TRUE(waitForText("LOGGED-IN"));
  EXPECT_EQ(text().find(password), std::string::npos);
  tab_->close();

  const std::string wrong = "not-the-password-" + password;
  source.spec.auth = corvanthel::ssh_engine::PasswordAuth{wrong};
  open(source);
  ASSERT_TRUE(waitForText(corvanthel::ssh_engine::SSHEngineError::authFailed("password").message()));
  EXPECT_EQ(text().find(wrong), std::string::npos);
}

TEST_F(TerminalTabTest, ClosingATabWhileItConnectsLeavesNothingBehind) {
  auto& tab = open(sshTo("sshd", "echo SHOULD-NOT-RUN"));
  tab.close();
  services_.pool.waitForDone();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(tab.isConnected());
  EXPECT_FALSE(tab.controller().connected());
  EXPECT_EQ(text().find("SHOULD-NOT-RUN"), std::string::npos);
  EXPECT_EQ(count(text(), "Connecting to"), 1);
}

// A tab whose server has stopped answering holds input that waits for a window that never
// opens. Closing it must not wait for that input to drain or for the connection to be found
// lost: the session is told to go and the tab is gone at once. The liveness check is pushed
// an hour away so that a close which waited for anything but itself would hang here.
TEST_F(TerminalTabTest, ClosingATabWhoseServerStoppedAnsweringReturnsAtOnce) {
  FreezingRelay relay(testsupport::peerPort("sshd"));
  auto source = sshTo("sshd", "echo READY-$((6*7))");
  source.spec.port = relay.port();
  source.spec.liveness.interval = std::chrono::hours(1);
  open(source);
  ASSERT_TRUE(waitForText("READY-42"));
  relay.freeze();
  // One write of far more than the server's window (about 2 MiB): once part of it has
  // gone out, the rest waits for a window that never opens.
  type(std::string(8u << 20, 'x'));
  ASSERT_TRUE(waitFor([&] { return relay.sentWhileFrozen() >= (1u << 20); }))
      << relay.sentWhileFrozen();
  ASSERT_EQ(stateOfConnection(relay.clientPort(), relay.port()), "01");
  tab_->close();
  tab_.reset();
}

TEST_F(TerminalTabTest, ATelnetTabShowsTheLoginPromptAndReconnectsOnlyOnRequest) {
  auto& tab = open(TelnetSource{"127.0.0.1", testsupport::peerPort("telnetd")});
  ASSERT_TRUE(waitForText("login:"));
  EXPECT_TRUE(tab.isConnected());
  type(testsupport::peerValue("telnetd", "password_user") + "\r");
  EXPECT_TRUE(waitForText("Password:"));
  tab.reconnect();
  EXPECT_TRUE(waitForText("[reconnecting…]"));
  EXPECT_TRUE(waitForText("login:", 2));
}

// A session the server ends says so, keeps its screen, tries nothing by itself, and
// Return brings it back: for Telnet as for SSH.
TEST_F(TerminalTabTest, ATelnetSessionTheServerEndsSaysSoAndReturnBringsItBack) {
  std::atomic<int> accepted{0};
  corvanthel::ssh_engine::testing::FakeServer server([&](int fd, auto&) {
    ++accepted;
    const std::string hello = "WELCOME-" + std::to_string(accepted.load()) + "\r\n";
    ::send(fd, hello.data(), hello.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_RDWR);
  });
  auto& tab = open(TelnetSource{"127.0.0.1", server.port()});
  ASSERT_TRUE(waitForText("WELCOME-1"));
  ASSERT_TRUE(waitForText("[session ended — press Return to reconnect]")) << text();
  EXPECT_FALSE(tab.isConnected());
  EXPECT_TRUE(tab.waitsForUser());
  QTest::keyClick(tab.view(), Qt::Key_Return);
  EXPECT_TRUE(waitForText("WELCOME-2")) << text();
  EXPECT_TRUE(waitForText("WELCOME-1")) << "the screen and its history stay";
  EXPECT_TRUE(waitForText("[session ended — press Return to reconnect]", 2));
  EXPECT_TRUE(services_.backoff.requested.empty());
}

TEST_F(TerminalTabTest, AnSshSessionTheServerEndsSaysSoAndReturnBringsItBack) {
  auto& tab = open(sshTo("sshd", "echo BYE-$((40+2)); exit"));
  ASSERT_TRUE(waitForText("BYE-42"));
  ASSERT_TRUE(waitForText("[session ended — press Return to reconnect]")) << text();
  EXPECT_FALSE(tab.isConnected());
  EXPECT_TRUE(tab.waitsForUser());
  EXPECT_EQ(count(text(), "connection lost"), 0);
  EXPECT_TRUE(services_.backoff.requested.empty());
  QTest::keyClick(tab.view(), Qt::Key_Return);
  EXPECT_TRUE(waitForText("BYE-42", 2)) << text();
}

TEST_F(TerminalTabTest, ATelnetServerThatIsNotThereGivesTheShortFailure) {
  auto& tab = open(TelnetSource{"127.0.0.1", corvanthel::terminal::testing::closedPort()});
  EXPECT_TRUE(waitForText("Connection failed."));
  EXPECT_TRUE(waitForText("[not connected — press Return to try again"));
  ASSERT_TRUE(waitIdle());
  EXPECT_FALSE(tab.isConnected());
  EXPECT_TRUE(services_.backoff.requested.empty());
}

TEST_F(TerminalTabTest, TheLocalShellRunsWithTheViewsGrid) {
  auto& tab = open(LocalSource{}, 91, 27);
  EXPECT_TRUE(tab.isConnected());
  type("echo LOCAL-$((6*7)); stty size\r");
  EXPECT_TRUE(waitForText("LOCAL-42"));
  EXPECT_TRUE(waitForText("27 91"));
  tab.reconnect();  // means nothing for a local shell
  EXPECT_EQ(count(text(), "[reconnecting"), 0);
}

// The shell's end (exit, logout) is the end of the terminal's session, whatever the tab
// still holds: the controller says so, and the strip's dot reads it.
TEST_F(TerminalTabTest, AShellThatEndsLeavesTheTerminalDisconnected) {
  auto& local = open(LocalSource{});
  ASSERT_TRUE(local.controller().connected());
  type("exit\r");
  EXPECT_TRUE(waitFor([&] { return !tab_->controller().connected(); }, 10000));
  tab_->close();

  auto& ssh = open(sshTo("sshd", "echo READY-$((2+3))"));
  EXPECT_TRUE(waitForText("READY-5"));
  ASSERT_TRUE(ssh.controller().connected());
  type("exit\r");
  EXPECT_TRUE(waitFor([&] { return !tab_->controller().connected(); }, 10000));
}

// A shell that cannot be started (no pseudo-terminal or process left) leaves no empty tab:
// the tab says why and stays disconnected.
TEST_F(TerminalTabTest, ALocalShellThatCannotStartSaysWhy) {
  services_.startLocalShell = [](int, int) {
    return corvanthel::base::Result<std::unique_ptr<corvanthel::ssh_engine::LocalShell>,
                                    corvanthel::ssh_engine::SSHEngineError>(
        corvanthel::base::fail(
            corvanthel::ssh_engine::SSHEngineError::protocolError("failed to start local shell")));
  };
  auto& tab = open(LocalSource{});
  EXPECT_TRUE(waitForText("the local shell could not be started"));
  EXPECT_TRUE(waitForText("failed to start local shell"));
  EXPECT_FALSE(tab.isConnected());
}

}  // namespace
