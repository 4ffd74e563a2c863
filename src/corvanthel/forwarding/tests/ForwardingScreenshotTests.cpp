// Under Xvfb: the forwarding rule sheet for each kind, with and without its host picker and
// with a port out of range, and the forwarding pane empty, with rules, with a failed write,
// with a tunnel running against the sshd test server and with hosts that say why they are
// down, in the "midnight" and "daylight" themes, written as screenshots for a person to
// look at.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <cstdlib>

#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/ForwardingViewWidget.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"
#include "platform/Preferences.h"
#include "ssh-engine/tests/TestSupport.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::forwarding;
using corvanthel::forwarding::testing::waitUntil;
using corvanthel::shell::ThemeID;
using corvanthel::vault_store::ForwardingRuleRecord;
using corvanthel::vault_store::HostRecord;

// The content area's size in a window of 1100 by 700 and in the smallest window.
const QSize kPaneIn1100x700(860, 600);
const QSize kPaneInSmallestWindow(660, 460);

// These hosts exist only in memory, for the picker of a sheet; the pane tests write theirs to the
// database with addHost instead.
HostRecord sshHost(const std::string& id, const std::string& label, const std::string& address) {
  HostRecord h{};
  h.id = id;
  h.label = label;
  h.address = address;
  h.connType = ConnType::ssh;
  return h;
}

// Runs each test once per theme, over preferences in a temporary folder. A test first builds a
// sheet or a pane, which also records the background colour to expect, and then calls capture;
// calling capture before that would compare against an unset colour.
class ForwardingScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    // The pictures are taken from the X root window, so another Qt platform would have nothing to
    // grab. A fatal failure in SetUp also keeps the test body from running.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    theme_.setCurrent(GetParam());
  }

  // Writes the screen to the screenshot folder and checks the sheet's own background.
  void capture(QWidget* window, const std::string& screen) {
    // Puts the window in the corner of the screen, because the picture is of the whole screen and
    // the window must lie inside it.
    window->move(0, 0);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // Exposed only means that the window is on the screen; the pause leaves time for painting to
    // settle before the picture is taken.
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    // The theme's text ends the file name, so the runs for the two themes do not overwrite each
    // other. Without the environment variable the pictures go to the working directory.
    const std::string out = std::string(dir ? dir : ".") + "/forwarding-" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    QImage image(QString::fromStdString(out));
    ASSERT_FALSE(image.isNull());
    // The point 6 pixels in from the top left corner lies in the bare margin. It is mapped to
    // screen coordinates because the image covers the screen, not the window. A wrong theme, or
    // another window on top, shows up here as a different colour.
    EXPECT_EQ(image.pixelColor(window->mapToGlobal(QPoint(6, 6))), background_) << screen;
  }

  // Builds a sheet whose save action fails at once with a fixed text, so a click on Save leads
  // straight to the failure state. An empty host list gives a sheet without a picker.
  std::unique_ptr<ForwardingRuleEditorDialog> ruleSheet(const ForwardingRuleRecord& rule,
                                                        std::vector<HostRecord> hosts) {
    // Sheets are painted on the raised surface colour, whereas the pane expects the window
    // background.
    background_ = theme_.palette().raisedSurface;
    auto* model = new ForwardingRuleEditor(rule, rule.hostId, std::move(hosts),
                                           [](const ForwardingRuleRecord&, RuleSaveDone done) {
                                             done(std::string("Couldn't save the rule: disk full"));
                                           });
    return std::make_unique<ForwardingRuleEditorDialog>(model, theme_);
  }

  // The preferences live in this folder and the theme manager works on them, so the three must be
  // declared in this order.
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  // Set by whatever creates the window under test and compared with a pixel of the picture in
  // capture.
  QColor background_;
};

TEST_P(ForwardingScreenshotTest, RuleSheetForEachKind) {
  const std::vector<HostRecord> hosts{sshHost("H1", "bastion", "203.0.113.7"),
                                      sshHost("H2", "db-primary", "10.0.4.12")};
  struct Case {
    const char* shot;
    ForwardingRuleRecord rule;
    bool picker;
  } cases[] = {
      {"rule-local-picker",
       {"R1", "H2", ForwardingType::local, "127.0.0.1", 5433, "localhost", 5432, true, "", ""},
       true},
      {"rule-remote",
       {"R2", "H1", ForwardingType::remote, "0.0.0.0", 8080, "127.0.0.1", 3000, false, "", ""},
       false},
      {"rule-dynamic",
       {"R3", "H1", ForwardingType::dynamic, "127.0.0.1", 1080, std::nullopt, std::nullopt, true,
        "", ""},
       false},
      {"rule-new",
       {"R4", "H1", ForwardingType::local, "127.0.0.1", 0, std::nullopt, std::nullopt, false, "",
        ""},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    auto sheet = ruleSheet(c.rule, c.picker ? hosts : std::vector<HostRecord>{});
    EXPECT_EQ(sheet->hostPicker() != nullptr, c.picker);
    // The listen port alone decides it here: the other rules are complete, and the new one has
    // port 0, which the form shows as empty and refuses.
    EXPECT_EQ(sheet->saveButton()->isEnabled(), c.rule.bindPort > 0);
    capture(sheet.get(), c.shot);
  }
}

TEST_P(ForwardingScreenshotTest, RuleSheetErrors) {
  auto sheet = ruleSheet(
      {"R1", "H1", ForwardingType::local, "127.0.0.1", 5433, "localhost", 5432, true, "", ""}, {});
  // The typed digits replace the selected text; without the selection, "70000" would be added to
  // the 5433 already in the field.
  sheet->bindPortField()->selectAll();
  QTest::keyClicks(sheet->bindPortField(), "70000");
  sheet->destPortField()->selectAll();
  // 0 is refused for a destination, although the listen port beside it would accept it as any free
  // port.
  QTest::keyClicks(sheet->destPortField(), "0");
  EXPECT_FALSE(sheet->saveButton()->isEnabled());
  capture(sheet.get(), "rule-bad-ports");

  // Both ports go back to valid numbers so that Save can be pressed at all; the click then reaches
  // the failing action, and the sheet must stay open with the error.
  sheet->bindPortField()->selectAll();
  QTest::keyClicks(sheet->bindPortField(), "5433");
  sheet->destPortField()->selectAll();
  QTest::keyClicks(sheet->destPortField(), "5432");
  QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
  EXPECT_TRUE(sheet->isVisible());
  capture(sheet.get(), "rule-failed-save");
}

// Adds a database, a forwarding service and a view on both. Hosts and rules are written straight
// to the tables; the service picks them up in reconcile and the pane through the view, and the
// tests choose which of the two comes first.
class ForwardingPaneScreenshotTest : public ForwardingScreenshotTest {
 protected:
  void SetUp() override {
    ForwardingScreenshotTest::SetUp();
    // The hosts added later name this vault as their own, so it goes in before them.
    ASSERT_TRUE(db().repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
    service_.setDatabase(vault_.db);
    app_.trustEveryKey();
  }

  corvanthel::vault_store::VaultDatabase& db() { return *vault_.db; }

  // Hosts are on the loopback address and differ by port. By default a host has no login, which
  // one test uses for a host that cannot connect unattended. A failed assertion in this helper
  // leaves only the helper, not the calling test.
  void addHost(const std::string& id, const std::string& label, ConnType kind, int port = 22,
               std::optional<std::string> login = std::nullopt) {
    auto host = vaulttest::hostRecord(id, "V1");
    host.label = label;
    host.connType = kind;
    host.address = "127.0.0.1";
    host.port = port;
    host.identityId = std::move(login);
    ASSERT_TRUE(db().repository<HostRecord>().insert(host));
  }

  // Writes the row without the checks of the form, so a test can store rules that the sheet might
  // not make. A listen port of 0 lets the system choose one when the tunnel starts.
  void addRule(const std::string& id, const std::string& host, ForwardingType type, int bindPort,
               std::optional<std::string> destAddr, std::optional<std::int64_t> destPort,
               bool enabled, const std::string& bindAddr = "127.0.0.1") {
    ASSERT_TRUE(db().repository<ForwardingRuleRecord>().insert(
        {id, host, type, bindAddr, bindPort, destAddr, destPort, enabled, "", ""}));
  }

  // A pane shown in a window of its own, its lists read.
  void showPane() {
    background_ = theme_.palette().windowBackground;
    pane_ = std::make_unique<ForwardingViewWidget>(view_, theme_);
    pane_->resize(760, 420);
    // Attached before the pane is shown, so a change that arrives during show() is counted too.
    QSignalSpy loaded(&view_, &ForwardingView::changed);
    pane_->show();
    ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
  }

  // Later members are built on earlier ones: the service on the connections and the timer, the
  // view on the database and the service, the pane on the view. The pane is destroyed first, while
  // everything it refers to still exists.
  vaulttest::OpenVault vault_;
  corvanthel::forwarding::testing::AppConnections app_;
  // Shared with the service, so a test can still change how waits behave after the service has
  // been built.
  std::shared_ptr<corvanthel::forwarding::testing::RecordingTimer> timer_ =
      std::make_shared<corvanthel::forwarding::testing::RecordingTimer>();
  ForwardingService service_{app_.hostKeys.prompt(), app_.lockGate, timer_};
  ForwardingView view_{vault_.db, service_};
  std::unique_ptr<ForwardingViewWidget> pane_;
};

TEST_P(ForwardingPaneScreenshotTest, EmptyPanes) {
  showPane();
  EXPECT_FALSE(pane_->addRuleButton()->isEnabled());
  EXPECT_EQ(pane_->addRuleButton()->toolTip(), "Add an SSH host first");
  EXPECT_EQ(pane_->emptyStateLabel()->text().toStdString(), emptyStateText(false));
  capture(pane_.get(), "pane-empty-no-ssh");

  addHost("H1", "web", ConnType::ssh);
  // The host was inserted behind the view's back, so the view has to be told to read again; the
  // button follows once the new list arrives, hence the wait.
  view_.reload();
  ASSERT_TRUE(waitUntil([&] { return pane_->addRuleButton()->isEnabled(); }));
  EXPECT_EQ(pane_->emptyStateLabel()->text().toStdString(), emptyStateText(true));
  capture(pane_.get(), "pane-empty");

  QTest::mouseClick(pane_->addRuleButton(), Qt::LeftButton);
  ASSERT_NE(pane_->ruleSheet(), nullptr);
  // The rule is new and names no host yet, but the only SSH host is already chosen.
  EXPECT_EQ(pane_->ruleSheet()->hostPicker()->currentText(),
            QString::fromUtf8("web \u00B7 127.0.0.1"));
  pane_->ruleSheet()->reject();
}

TEST_P(ForwardingPaneScreenshotTest, RulesByHostAndAFailedDelete) {
  // One host of each kind, so the pane has rules to group under an SSH host and under a telnet
  // host. The rows include a remote rule without a destination and a local one on 0.0.0.0.
  addHost("H1", "web", ConnType::ssh);
  addHost("H2", "old box", ConnType::telnet);
  addRule("R1", "H1", ForwardingType::local, 5433, "localhost", 5432, true);
  addRule("R2", "H1", ForwardingType::dynamic, 1080, std::nullopt, std::nullopt, false);
  addRule("R3", "H1", ForwardingType::remote, 8080, std::nullopt, std::nullopt, false);
  addRule("R4", "H2", ForwardingType::local, 2222, "10.0.0.5", 22, false, "0.0.0.0");
  showPane();
  EXPECT_FALSE(pane_->emptyStateLabel()->isVisible());
  EXPECT_TRUE(pane_->trafficShown("R1").isEmpty());  // no session, no figures
  capture(pane_.get(), "pane-rules");

  // Makes SQLite abort each delete on this table, which gives a real write failure. It is
  // installed after the first picture and leaves reads and inserts alone.
  vaulttest::execute(db(),
                     "CREATE TRIGGER no_delete BEFORE DELETE ON forwarding_rule BEGIN "
                     "SELECT RAISE(ABORT, 'disk full'); END;");
  view_.deleteRule(view_.rules()[1]);
  ASSERT_TRUE(waitUntil([&] { return pane_->errorLine()->isVisible(); }));
  // Only the beginning is compared, because the rest is the text of the database error.
  EXPECT_TRUE(pane_->errorLine()->text().startsWith("Couldn't delete the rule: "));
  capture(pane_.get(), "pane-failed-delete");
  bool done = false;
  service_.reconcile([&] { done = true; });
  // The callback writes to a local flag, so the test must not return before it has run.
  ASSERT_TRUE(waitUntil([&] { return done; }));
}

TEST_P(ForwardingPaneScreenshotTest, RunningTunnelShowsItsDotAndTraffic) {
  // The key and the login that uses it have separate ids; hosts refer to the login.
  const std::string key = "00000000-0000-4000-8000-000000000002";
  const std::string login = "00000000-0000-4000-8000-000000000003";
  corvanthel::forwarding::testing::addKeyLogin(db(), "sshd", key, login);
  // Sends back whatever it reads until the connection ends, so each byte that enters the tunnel
  // also returns. MSG_NOSIGNAL turns a closed peer into an error instead of a signal that would
  // end the test process.
  corvanthel::ssh_engine::testing::FakeServer echo([](int fd, auto&) {
    char buffer[4096];
    for (;;) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0 || ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  });
  addHost("H1", "web", ConnType::ssh, testsupport::peerPort("sshd"), login);
  addHost("H2", "db", ConnType::ssh, 1);
  addRule("R1", "H1", ForwardingType::local, 0, "127.0.0.1", echo.port(), true);
  // This rule is switched off, so the test waits for H1 alone and expects no figures here.
  addRule("R2", "H2", ForwardingType::local, 6543, "localhost", 5432, false);
  bool reconciled = false;
  service_.reconcile([&] { reconciled = true; });
  // The finished reconcile and the live connection are separate conditions, and the bound port can
  // be asked for only once both hold.
  ASSERT_TRUE(waitUntil([&] { return reconciled && service_.connectedHostIDs().contains("H1"); }));
  // The rule was stored with port 0, so the number actually bound has to come from the service.
  const auto port = service_.boundPort("H1", "R1");
  ASSERT_TRUE(port.has_value());
  {
    corvanthel::base::UniqueFd fd(corvanthel::ssh_engine::testing::connectLoopback(*port));
    // 3000 bytes go out and 3000 come back; 3000 / 1024 is about 2.93, which the row shows as 2.9
    // KiB in each direction.
    const std::string block(3000, 'x');
    ASSERT_EQ(::send(fd.get(), block.data(), block.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(block.size()));
    std::size_t got = 0;
    char buffer[4096];
    // A stream may deliver the block in pieces, so the loop reads until all 3000 bytes are back.
    // The count of returned bytes is then complete before the pane is looked at.
    while (got < block.size()) {
      const auto n = ::read(fd.get(), buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
  }
  showPane();
  ASSERT_TRUE(waitUntil([&] {
    return pane_->trafficShown("R1") == QString::fromUtf8("\u21912.9 KiB \u21932.9 KiB");
  })) << pane_->trafficShown("R1").toStdString();
  EXPECT_TRUE(pane_->trafficShown("R2").isEmpty());
  capture(pane_.get(), "pane-running");
  bool stopped = false;
  service_.stopAll([&] { stopped = true; });
  // Waits so that the tunnels are down before the echo server, the service and the local flag go
  // away.
  ASSERT_TRUE(waitUntil([&] { return stopped; }));
}

// A tunnel that runs but has carried nothing yet shows its counts at zero as every byte
// count of the application writes zero ("0 bytes"). Taken at the sizes the pane has in a 1100 by
// 700 window and in the smallest window.
TEST_P(ForwardingPaneScreenshotTest, ATunnelNothingHasPassedThroughYet) {
  const std::string key = "00000000-0000-4000-8000-000000000002";
  const std::string login = "00000000-0000-4000-8000-000000000003";
  corvanthel::forwarding::testing::addKeyLogin(db(), "sshd", key, login);
  addHost("H1", "web", ConnType::ssh, testsupport::peerPort("sshd"), login);
  // No client connects to either rule, so nothing needs to listen on 5432 and both counts stay at
  // zero.
  addRule("R1", "H1", ForwardingType::local, 0, "127.0.0.1", 5432, true);
  addRule("R2", "H1", ForwardingType::dynamic, 0, std::nullopt, std::nullopt, true);
  bool reconciled = false;
  service_.reconcile([&] { reconciled = true; });
  ASSERT_TRUE(waitUntil([&] { return reconciled && service_.connectedHostIDs().contains("H1"); }));
  showPane();
  const QString zero = QString::fromUtf8("\u21910 bytes \u21930 bytes");
  ASSERT_TRUE(waitUntil([&] { return pane_->trafficShown("R1") == zero; }))
      << pane_->trafficShown("R1").toStdString();
  EXPECT_EQ(pane_->trafficShown("R2"), zero);
  // The size becomes part of the file name, giving one picture ending in 860x600 and one in
  // 660x460.
  for (const QSize size : {kPaneIn1100x700, kPaneInSmallestWindow}) {
    pane_->resize(size);
    capture(pane_.get(), "pane-zero-traffic-" + std::to_string(size.width()) + "x" +
                             std::to_string(size.height()));
  }
  bool stopped = false;
  service_.stopAll([&] { stopped = true; });
  ASSERT_TRUE(waitUntil([&] { return stopped; }));
}

// A rule whose port another program holds does not run, and its row says so, as `ssh -L`
// does; the other rule of the host runs.
TEST_P(ForwardingPaneScreenshotTest, ARuleWhosePortIsTakenSaysSoOnItsRow) {
  const std::string key = "00000000-0000-4000-8000-000000000002";
  const std::string login = "00000000-0000-4000-8000-000000000003";
  corvanthel::forwarding::testing::addKeyLogin(db(), "sshd", key, login);
  const int taken = corvanthel::forwarding::testing::freePort();
  // Holds the port for the rest of the test. It has to be bound before reconcile, or the rule
  // would find the port free and start.
  corvanthel::base::UniqueFd holder(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(taken));
  // The same address that R1 listens on by default, so the two claims really collide.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder.get(), 1), 0);
  addHost("H1", "web", ConnType::ssh, testsupport::peerPort("sshd"), login);
  addRule("R1", "H1", ForwardingType::local, taken, "127.0.0.1", 5432, true);
  addRule("R2", "H1", ForwardingType::dynamic, 0, std::nullopt, std::nullopt, true);
  bool reconciled = false;
  service_.reconcile([&] { reconciled = true; });
  // The host counts as connected even though one of its rules could not start.
  ASSERT_TRUE(waitUntil([&] { return reconciled && service_.connectedHostIDs().contains("H1"); }));
  showPane();
  const QString said = QStringLiteral("Port %1 is in use").arg(taken);
  ASSERT_TRUE(waitUntil([&] { return pane_->failureShown("R1") == said; }))
      << pane_->failureShown("R1").toStdString();
  EXPECT_TRUE(pane_->trafficShown("R1").isEmpty()) << "no figures for a rule that does not run";
  EXPECT_TRUE(pane_->failureShown("R2").isEmpty());
  // R2 runs without having carried anything and still shows figures, which sets it apart from a
  // rule that is not running.
  EXPECT_FALSE(pane_->trafficShown("R2").isEmpty());
  // Only R2 counts; the rule that failed to bind is not an active tunnel.
  EXPECT_EQ(service_.activeTunnelCount(), 1);
  for (const QSize size : {kPaneIn1100x700, kPaneInSmallestWindow}) {
    pane_->resize(size);
    capture(pane_.get(), "pane-port-in-use-" + std::to_string(size.width()) + "x" +
                             std::to_string(size.height()));
  }
  bool stopped = false;
  service_.stopAll([&] { stopped = true; });
  ASSERT_TRUE(waitUntil([&] { return stopped; }));
}

// Each host says where its forwarding stands: one connected, one whose connection was lost
// and that waits to reconnect, one whose server cannot be reached, one that cannot log in
// unattended.
TEST_P(ForwardingPaneScreenshotTest, HostsSayWhereTheirForwardingStands) {
  const std::string key = "00000000-0000-4000-8000-000000000002";
  const std::string login = "00000000-0000-4000-8000-000000000003";
  corvanthel::forwarding::testing::addKeyLogin(db(), "sshd", key, login);
  // H2 reaches the same SSH server as H1, but through this relay, so cutting the relay breaks one
  // connection and leaves the other up.
  corvanthel::forwarding::testing::Relay relay(corvanthel::forwarding::testing::freePort(),
                                               testsupport::peerPort("sshd"));
  addHost("H1", "web", ConnType::ssh, testsupport::peerPort("sshd"), login);
  addHost("H2", "cache", ConnType::ssh, relay.port(), login);
  // A free port has no listener, so the connection attempt fails and the host ends up as
  // unreachable.
  addHost("H3", "db", ConnType::ssh, corvanthel::forwarding::testing::freePort(), login);
  addHost("H4", "legacy", ConnType::ssh);
  addRule("R1", "H1", ForwardingType::local, 0, "127.0.0.1", 5432, true);
  addRule("R2", "H2", ForwardingType::local, 0, "127.0.0.1", 6379, true);
  addRule("R3", "H3", ForwardingType::local, 6543, "localhost", 5432, true);
  addRule("R4", "H4", ForwardingType::dynamic, 1080, std::nullopt, std::nullopt, true);
  // Shown before the service starts, so the pane has to follow each host's state as it changes
  // instead of reading a settled one.
  showPane();
  pane_->resize(760, 500);
  bool reconciled = false;
  service_.reconcile([&] { reconciled = true; });
  // Both connections must be up before one is cut; H4 is not part of the wait, its text is checked
  // further down.
  ASSERT_TRUE(waitUntil([&] {
    return reconciled && service_.connectedHostIDs().contains("H1") &&
           service_.connectedHostIDs().contains("H2") && !pane_->statusShown("H3").isEmpty();
  }));
  // The lost connection's first wait lasts until the screen is taken.
  std::atomic<bool> taken = false;
  // Blocks the reconnect wait, so the row keeps its text long enough for the picture. The limit of
  // 10 seconds stops the wait from hanging if the flag is never set, and the flag is atomic
  // because the wait can run on another thread.
  timer_->onWait([&](int) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!taken && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });
  // Comes after the hook is in place; otherwise the first wait could be over before the pane was
  // checked.
  relay.cut();
  const auto waiting = QString::fromUtf8("Connection lost \u2014 reconnecting in 1s\u2026");
  // Not fatal on purpose: the test must go on to release the wait and remove the hook, which
  // refers to a local flag.
  EXPECT_TRUE(waitUntil([&] { return pane_->statusShown("H2") == waiting; }))
      << pane_->statusShown("H2").toStdString();
  EXPECT_TRUE(pane_->statusShown("H1").isEmpty());
  EXPECT_EQ(pane_->statusShown("H3"),
            QString::fromUtf8("The server is unreachable. Reconnect paused \u2014 will retry when "
                              "the network is back."));
  EXPECT_EQ(pane_->statusShown("H4"),
            QString::fromUtf8("\u201Clegacy\u201D has no saved login that connects by itself."));
  capture(pane_.get(), "pane-host-states");
  // The blocked wait is released first, then the hook is removed, and only then is everything
  // stopped, so stopping does not have to sit out the limit.
  taken = true;
  timer_->onWait(nullptr);
  bool stopped = false;
  service_.stopAll([&] { stopped = true; });
  ASSERT_TRUE(waitUntil([&] { return stopped; }));
}

// The derived fixture inherits the theme parameter but needs an instantiation of its own. The
// theme's text becomes the end of each test name, so a failure tells which theme it was.
INSTANTIATE_TEST_SUITE_P(Themes, ForwardingPaneScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           return corvanthel::shell::text(info.param).toStdString();
                         });

// Covers the tests of the sheet alone, which are registered under the base fixture.
INSTANTIATE_TEST_SUITE_P(Themes, ForwardingScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
