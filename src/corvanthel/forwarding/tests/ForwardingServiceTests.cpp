// The forwarding service against a vault in a temporary folder and the sshd test servers:
// hosts come up and go as their rules change, logins that would need a question are
// blocked, passes do not overlap, a lock parks reconnects, a cut connection comes back on
// the same ports after the back-off, and the reconnect request brings back only what the
// network stopped, never a refused host key or login.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::forwarding {
namespace {

using namespace std::chrono_literals;
using ssh_engine::testing::connectLoopback;
using ssh_engine::testing::FakeServer;
using testing::addKeyLogin;
using testing::freePort;
using testing::RecordingTimer;
using testing::refuses;
using testing::Relay;
using testing::waitUntil;
using vault_store::ForwardingRuleRecord;

std::string uuid(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
  return text;
}

const std::string kVault = uuid(1);
const std::string kKey = uuid(2);
const std::string kKeyLogin = uuid(3);

void echo(int fd, FakeServer&) {
  char buffer[4096];
  for (;;) {
    const auto n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0 || ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
  }
}

// Whether a round trip through the local port comes back unchanged.
bool echoes(std::optional<int> port) {
  if (!port) return false;
  base::UniqueFd fd(connectLoopback(*port));
  const std::string hello = "hello through the tunnel";
  if (::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(hello.size()))
    return false;
  std::string got;
  char buffer[256];
  while (got.size() < hello.size()) {
    pollfd p{fd.get(), POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0) return false;
    const auto n = ::read(fd.get(), buffer, sizeof buffer);
    if (n <= 0) return false;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  return got == hello;
}

// This process's TCP connections to a loopback port, each with its state (as the kernel
// writes it: "01" established) and the descriptors that hold it.
struct Connection {
  std::string state;
  std::vector<int> fds;
};
std::vector<Connection> connectionsOf(int port) {
  std::map<std::string, std::vector<int>> ours;  // by socket inode
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.rfind("socket:[", 0) == 0)
      ours[target.substr(8, target.size() - 9)].push_back(std::stoi(fd.path().filename()));
  }
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);
  std::vector<Connection> found;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    const auto fds = ours.find(inode);
    if (remote.ends_with(wanted) && fds != ours.end()) found.push_back({state, fds->second});
  }
  return found;
}

// The local addresses (as the kernel writes them: "0100007F" is 127.0.0.1) of this
// process's listening TCP sockets on a port, IPv4 and IPv6 alike.
std::vector<std::string> listenersOn(int port) {
  std::set<std::string> ours;  // socket inodes
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(fd.path(), error).string();
    if (target.rfind("socket:[", 0) == 0) ours.insert(target.substr(8, target.size() - 9));
  }
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  std::vector<std::string> found;
  for (const char* name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream table(name);
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      if (state == "0A" && local.ends_with(wanted) && ours.contains(inode))
        found.push_back(local.substr(0, local.size() - 5));
    }
  }
  return found;
}

// This process's open descriptors other than sockets (a session's wake-up and cancel
// descriptors among them).
int descriptorsOtherThanSockets() {
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(fd.path(), error).string();
    if (!error && target.rfind("socket:[", 0) != 0) ++n;
  }
  return n;
}

// Established TCP connections of this process to a loopback port.
int connectionsTo(int port) {
  const auto all = connectionsOf(port);
  return static_cast<int>(
      std::count_if(all.begin(), all.end(), [](const Connection& c) { return c.state == "01"; }));
}

class ForwardingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(db()->repository<vault_store::VaultRecord>().insert(vaulttest::vaultRecord(kVault)));
    addKeyLogin(*db(), "sshd", kKey, kKeyLogin);
    service_.setDatabase(vault_.db);
    // Every new host key is trusted (refused while refuseKeys_ says so), as a user would
    // answer the question.
    QObject::connect(&app_.hostKeys, &host_routing::HostKeyPromptBridge::pendingChanged, [this] {
      if (autoTrust_ && app_.answer(!refuseKeys_)) ++questions_;
    });
  }

  const std::shared_ptr<vault_store::VaultDatabase>& db() const { return vault_.db; }

  // A key login for the user of another test server; returns the identity's id.
  std::string loginFor(const std::string& peer, int n) {
    return addKeyLogin(*db(), peer, uuid(n), uuid(n + 1));
  }

  void addHost(const std::string& id, int port, std::optional<std::string> identity = kKeyLogin,
               std::optional<std::string> jump = std::nullopt) {
    ASSERT_TRUE(db()->repository<vault_store::HostRecord>().insert({id,
                                                                   kVault,
                                                                   "host",
                                                                   vault_core::ConnType::ssh,
                                                                   "127.0.0.1",
                                                                   port,
                                                                   std::move(identity),
                                                                   std::move(jump),
                                                                   std::nullopt,
                                                                   "",
                                                                   "{}",
                                                                   {},
                                                                   0,
                                                                   "",
                                                                   ""}));
  }

  ForwardingRuleRecord addRule(const std::string& id, const std::string& host, int bindPort = 0,
                               vault_core::ForwardingType type = vault_core::ForwardingType::local) {
    ForwardingRuleRecord rule{id,          host,         type, "127.0.0.1", bindPort,
                              "127.0.0.1", echo_.port(), true, "",          ""};
    if (type == vault_core::ForwardingType::dynamic) {
      rule.destAddr.reset();
      rule.destPort.reset();
    }
    auto stored = db()->repository<ForwardingRuleRecord>().insert(rule);
    EXPECT_TRUE(stored);
    return stored ? *stored : rule;
  }

  // A pass that restarts a host waits for the old session to end, which a loaded machine
  // can stretch well past the usual few seconds: the passes get a minute.
  static constexpr std::chrono::seconds kPassLimit{60};

  void reconcile() {
    bool done = false;
    service_.reconcile([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, kPassLimit));
  }

  void setEnabled(const ForwardingRuleRecord& rule, bool enabled) {
    bool done = false;
    service_.setEnabled(rule, enabled, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }, kPassLimit));
  }

  std::map<std::string, ssh_engine::TunnelCounters> allCounters() {
    std::map<std::string, ssh_engine::TunnelCounters> counters;
    bool counted = false;
    service_.allCounters([&](auto c) {
      counters = std::move(c);
      counted = true;
    });
    EXPECT_TRUE(waitUntil([&] { return counted; }));
    return counters;
  }

  bool connected(const std::string& host) { return service_.connectedHostIDs().contains(host); }

  // The host's state as last published; none for a host that is not started.
  std::optional<HostForwardState> stateOf(const std::string& host) {
    const auto found = service_.hostStates().find(host);
    if (found == service_.hostStates().end()) return std::nullopt;
    return found->second;
  }
  // Stopped by itself on a failure of this kind (none: a lost connection).
  bool stoppedOn(const std::string& host, std::optional<ssh_engine::SSHEngineErrorKind> kind) {
    const auto state = stateOf(host);
    if (!state || state->phase != HostForwardState::Phase::stopped || !state->failure) return false;
    const auto& error = state->failure->error;
    return kind ? error && error->kind == *kind : !error;
  }

  // Brings the host up through the relay, cuts the relay and lets it come back before the
  // third attempt: the waits are 1, 2 and 4 seconds, the lost connection's listener is
  // closed during each, and the rule listens again on the same port, over one connection.
  // Returns that port.
  int cutAndReconnect(Relay& relay, const std::string& host, const ForwardingRuleRecord& rule) {
    reconcile();
    EXPECT_TRUE(waitUntil([&] { return connected(host) && service_.activeTunnelCount() == 1; }));
    const auto bound = service_.boundPort(host, rule.id);
    EXPECT_EQ(bound, rule.bindPort);
    if (!bound) return 0;
    const int port = *bound;
    EXPECT_TRUE(echoes(port));

    const int openBefore = descriptorsOtherThanSockets();
    std::vector<bool> listenerClosed;
    timer_->onWait([&](int) {
      listenerClosed.push_back(refuses(port) && !service_.boundPort(host, rule.id));
      if (listenerClosed.size() == 3) relay.start();
    });
    relay.cut();
    const bool back = waitUntil([&] { return timer_->delays().size() >= 3 && connected(host); });
    // The hook reads this function's locals: gone before they are.
    timer_->onWait(nullptr);
    EXPECT_TRUE(back);
    if (!back) return port;
    EXPECT_EQ(timer_->delays(), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(listenerClosed, (std::vector<bool>{true, true, true}));
    EXPECT_TRUE(waitUntil([&] { return echoes(service_.boundPort(host, rule.id)); }));
    EXPECT_EQ(service_.boundPort(host, rule.id), port);
    // The count reaches this thread in a queued call after the listener is up.
    EXPECT_TRUE(waitUntil([&] { return service_.activeTunnelCount() == 1; }));
    // Nothing of the lost connection is left open, and what the new one holds is not
    // handed to programs started meanwhile.
    EXPECT_EQ(descriptorsOtherThanSockets(), openBefore);
    const auto relayed = connectionsOf(relay.port());
    EXPECT_EQ(relayed.size(), 1u);
    for (const auto& connection : relayed) {
      EXPECT_EQ(connection.state, "01");
      for (const int fd : connection.fds) EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << fd;
    }
    return port;
  }

  vaulttest::OpenVault vault_;
  FakeServer echo_{echo};
  std::shared_ptr<RecordingTimer> timer_ = std::make_shared<RecordingTimer>();
  testing::AppConnections app_;
  ForwardingService service_{app_.hostKeys.prompt(), app_.lockGate, timer_};
  int questions_ = 0;
  bool autoTrust_ = true;
  bool refuseKeys_ = false;
  const int sshdPort_ = testsupport::peerPort("sshd");
};

TEST_F(ForwardingServiceTest, RulesBringTheirHostUpAndSwitchingThemOffTakesItDown) {
  const auto host = uuid(10), other = uuid(11);
  addHost(host, sshdPort_);
  addHost(other, sshdPort_);
  FakeServer busy(echo);
  const auto first = addRule(uuid(20), host);
  const auto second = addRule(uuid(21), host);
  const auto taken = addRule(uuid(22), host, busy.port());
  const auto elsewhere = addRule(uuid(23), other);
  // A stored port past what a port number holds must not wrap round to a valid one.
  const int wrapped = freePort();
  const auto huge = addRule(uuid(24), host, 0);
  auto hugeRule = huge;
  hugeRule.bindPort = (std::int64_t{1} << 32) + wrapped;
  ASSERT_TRUE(db()->repository<ForwardingRuleRecord>().update(hugeRule));
  reconcile();
  EXPECT_TRUE(service_.blockedHostIDs().empty());
  ASSERT_TRUE(waitUntil([&] {
    return connected(host) && connected(other) && service_.activeTunnelCount() == 3;
  })) << service_.activeTunnelCount();
  EXPECT_GE(questions_, 1);
  EXPECT_TRUE(echoes(service_.boundPort(host, first.id)));
  EXPECT_TRUE(echoes(service_.boundPort(host, second.id)));
  EXPECT_FALSE(service_.boundPort(host, taken.id));  // its port is in use: that rule alone fails
  EXPECT_FALSE(service_.boundPort(host, huge.id));
  EXPECT_TRUE(refuses(wrapped));

  // The rules whose listener could not open carry no traffic figures, only their reason.
  auto counters = allCounters();
  EXPECT_EQ(counters.size(), 3u);
  EXPECT_FALSE(counters.contains(taken.id));
  EXPECT_FALSE(counters.contains(huge.id));
  std::map<std::string, std::string> failures;
  bool told = false;
  service_.ruleFailures([&](auto f) {
    failures = std::move(f);
    told = true;
  });
  ASSERT_TRUE(waitUntil([&] { return told; }));
  EXPECT_EQ(failures[taken.id], "Port " + std::to_string(busy.port()) + " is in use");
  const ssh_engine::TunnelCounters moved{1, 24, 24};
  EXPECT_TRUE(waitUntil([&] { return allCounters()[first.id] == moved; }));

  // A reconcile with nothing changed leaves the running sessions alone.
  const auto port = *service_.boundPort(host, first.id);
  const auto otherPort = *service_.boundPort(other, elsewhere.id);
  reconcile();
  EXPECT_EQ(service_.boundPort(host, first.id), port);

  // One rule off: the host restarts with the others; the other host is untouched.
  setEnabled(second, false);
  ASSERT_TRUE(waitUntil([&] { return connected(host) && service_.activeTunnelCount() == 2; }));
  EXPECT_FALSE(service_.boundPort(host, second.id));
  EXPECT_TRUE(echoes(service_.boundPort(host, first.id)));
  EXPECT_EQ(service_.boundPort(other, elsewhere.id), otherPort);

  // The host's last rules off: it is stopped and its listeners are gone.
  setEnabled(first, false);
  setEnabled(taken, false);
  setEnabled(hugeRule, false);
  EXPECT_FALSE(connected(host));
  EXPECT_EQ(service_.activeTunnelCount(), 1);
  EXPECT_TRUE(refuses(port));
  EXPECT_TRUE(connected(other));
}

// A rule stored without a listen address (an import, a merge, an older vault) listens on
// the loopback address alone, never on every interface.
TEST_F(ForwardingServiceTest, ARuleWithoutAListenAddressListensOnLoopbackOnly) {
  const auto host = uuid(10);
  addHost(host, sshdPort_);
  std::vector<ForwardingRuleRecord> rules;
  for (const auto type : {vault_core::ForwardingType::local, vault_core::ForwardingType::dynamic}) {
    auto rule = addRule(uuid(20 + static_cast<int>(rules.size())), host, freePort(), type);
    rule.bindAddr.clear();
    ASSERT_TRUE(db()->repository<ForwardingRuleRecord>().update(rule));
    rules.push_back(rule);
  }
  reconcile();
  ASSERT_TRUE(waitUntil([&] { return connected(host) && service_.activeTunnelCount() == 2; }));
  for (const auto& rule : rules) {
    const auto bound = service_.boundPort(host, rule.id);
    ASSERT_TRUE(bound);
    EXPECT_EQ(*bound, rule.bindPort);
    EXPECT_EQ(listenersOn(*bound), std::vector<std::string>{"0100007F"}) << text(rule.type);
  }
  EXPECT_TRUE(echoes(service_.boundPort(host, rules[0].id)));
}

TEST_F(ForwardingServiceTest, RemoteRulesReportTheServersPortAndARefusedOneFailsAlone) {
  const auto host = uuid(10), limited = uuid(11);
  addHost(host, sshdPort_);
  addHost(limited, testsupport::peerPort("sshd-limited"), loginFor("sshd-limited", 60));
  const auto anyPort = addRule(uuid(20), host, 0, vault_core::ForwardingType::remote);
  const auto refused = addRule(uuid(21), limited, 0, vault_core::ForwardingType::remote);
  const auto local = addRule(uuid(22), limited);
  reconcile();
  ASSERT_TRUE(waitUntil([&] {
    return connected(host) && connected(limited) && service_.activeTunnelCount() == 2;
  })) << service_.activeTunnelCount();
  const auto serverPort = service_.boundPort(host, anyPort.id);
  ASSERT_TRUE(serverPort);
  EXPECT_GT(*serverPort, 0);
  // The server listens on this machine's loopback: reached from its side, it comes back here.
  EXPECT_TRUE(echoes(serverPort));
  EXPECT_FALSE(service_.boundPort(limited, refused.id));
  EXPECT_TRUE(service_.boundPort(limited, local.id));

  EXPECT_FALSE(allCounters().contains(refused.id));
  const ssh_engine::TunnelCounters moved{1, 24, 24};
  EXPECT_TRUE(waitUntil([&] { return allCounters()[anyPort.id] == moved; }));

  setEnabled(anyPort, false);
  EXPECT_TRUE(waitUntil([&] { return refuses(serverPort.value()); }));
}

TEST_F(ForwardingServiceTest, AHostWhoseLoginAsksIsBlockedAndStartsOnceAPasswordIsStored) {
  testsupport::skipUnlessPeerOffers("sshd", "no_password_login");
  const auto login = uuid(5), host = uuid(10), direct = uuid(11);
  vault_store::IdentityRecord identity{login,
                                      "asks",
                                      testsupport::peerValue("sshd", "password_user"),
                                      vault_core::AuthMethod::password,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      std::nullopt,
                                      "",
                                      ""};
  auto stored = db()->repository<vault_store::IdentityRecord>().insert(identity);
  ASSERT_TRUE(stored);
  addHost(host, sshdPort_, login);
  addHost(direct, sshdPort_);
  const auto rule = addRule(uuid(20), host);
  addRule(uuid(21), direct);
  reconcile();
  EXPECT_EQ(service_.blockedHostIDs(), std::set<std::string>{host});
  ASSERT_TRUE(waitUntil([&] { return connected(direct); }));
  EXPECT_FALSE(connected(host));

  // Tried again at every pass until it can log in.
  reconcile();
  EXPECT_EQ(service_.blockedHostIDs(), std::set<std::string>{host});
  stored->password = testsupport::peerValue("sshd", "password");
  ASSERT_TRUE(db()->repository<vault_store::IdentityRecord>().update(*stored));
  reconcile();
  EXPECT_TRUE(service_.blockedHostIDs().empty());
  ASSERT_TRUE(
      waitUntil([&] { return connected(host) && echoes(service_.boundPort(host, rule.id)); }));
}

TEST_F(ForwardingServiceTest, OverlappingReconcilesRunOneAfterAnotherAndEachCallerSeesItsChanges) {
  const auto host = uuid(10), later = uuid(11);
  addHost(host, sshdPort_);
  addHost(later, sshdPort_);
  addRule(uuid(20), host);
  std::vector<int> finished;
  service_.reconcile([&] { finished.push_back(1); });
  // Written while the first pass may already have read the rules: the calls made after
  // the write must see it.
  addRule(uuid(21), later);
  bool laterRunning = false;
  service_.reconcile([&] {
    finished.push_back(2);
    laterRunning = service_.startedHostIDs().contains(later);
  });
  service_.reconcile([&] { finished.push_back(3); });
  ASSERT_TRUE(waitUntil([&] { return finished.size() == 3; }));
  EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(laterRunning);
  ASSERT_TRUE(waitUntil([&] { return connected(host) && connected(later); }));
  // One connection per host, not one per pass.
  EXPECT_TRUE(waitUntil([&] { return connectionsTo(sshdPort_) == 2; })) << connectionsTo(sshdPort_);
}

TEST_F(ForwardingServiceTest, AJumpHostIsConnectedFirstAndDisconnectedWithItsTarget) {
  const int targetPort = testsupport::peerPort("sshd-target");
  const auto targetLogin = loginFor("sshd-target", 60);
  const auto jump = uuid(10), target = uuid(11);
  addHost(jump, sshdPort_);
  addHost(target, targetPort, targetLogin, jump);
  const auto rule = addRule(uuid(20), target);
  reconcile();
  ASSERT_TRUE(waitUntil([&] { return connected(target); }));
  EXPECT_TRUE(echoes(service_.boundPort(target, rule.id)));
  EXPECT_FALSE(connected(jump));  // the jump host has no rules of its own
  EXPECT_EQ(connectionsTo(sshdPort_), 1);

  setEnabled(rule, false);
  EXPECT_TRUE(waitUntil([&] { return connectionsTo(sshdPort_) == 0; }));
}

TEST_F(ForwardingServiceTest,
       ACutConnectionEndsItsTunnelsAndReconnectsOnTheSamePortsAfterTheBackOff) {
  Relay relay(freePort(), sshdPort_);
  const auto host = uuid(10);
  addHost(host, relay.port());
  const auto rule = addRule(uuid(20), host, freePort());
  cutAndReconnect(relay, host, rule);
}

TEST_F(ForwardingServiceTest, AfterAReconnectSixFailuresInARowGiveUp) {
  Relay relay(freePort(), sshdPort_);
  const auto host = uuid(10);
  addHost(host, relay.port());
  const auto rule = addRule(uuid(20), host, freePort());
  const int port = cutAndReconnect(relay, host, rule);
  if (HasFailure()) return;

  // A success starts the count again; six failures in a row and it gives up.
  relay.cut();
  ASSERT_TRUE(waitUntil([&] { return timer_->delays().size() >= 9; })) << timer_->delays().size();
  EXPECT_TRUE(waitUntil([&] { return !connected(host) && service_.activeTunnelCount() == 0; }));
  // No attempt follows the sixth: a while later there is still none, and none once the
  // host is stopped.
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(timer_->delays(), (std::vector<int>{1, 2, 4, 1, 2, 4, 8, 8, 8}));
  EXPECT_TRUE(refuses(port));
  setEnabled(rule, false);
  EXPECT_EQ(timer_->delays().size(), 9u);
}

// Our established connections straight to a port, by the descriptors that hold them.
std::vector<std::vector<int>> establishedTo(int port) {
  std::vector<std::vector<int>> out;
  for (const auto& connection : connectionsOf(port)) {
    if (connection.state == "01") out.push_back(connection.fds);
  }
  return out;
}

TEST_F(ForwardingServiceTest, TheReconnectRequestRestartsHostsThatEndedAndLeavesRunningOnesAlone) {
  // Nothing listens yet where `late` connects: its first connection fails.
  const int latePort = freePort();
  const auto late = uuid(10), running = uuid(11);
  addHost(late, latePort);
  addHost(running, sshdPort_);
  const auto lateRule = addRule(uuid(20), late, freePort());
  addRule(uuid(21), running, freePort());
  reconcile();
  ASSERT_TRUE(waitUntil([&] {
    return connected(running) && stoppedOn(late, ssh_engine::SSHEngineErrorKind::unreachable);
  }));
  EXPECT_EQ(stateOf(running)->phase, HostForwardState::Phase::connected);
  // A pass of its own does not bring it back: its rules did not change.
  reconcile();
  EXPECT_TRUE(stoppedOn(late, ssh_engine::SSHEngineErrorKind::unreachable));
  const auto runningConnection = establishedTo(sshdPort_);
  ASSERT_EQ(runningConnection.size(), 1u);

  // The server comes up; then the application asks for a reconnect.
  Relay relay(latePort, sshdPort_);
  bool done = false;
  service_.reconnectIdleHosts([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done && connected(late); }));
  EXPECT_TRUE(waitUntil([&] { return echoes(service_.boundPort(late, lateRule.id)); }));
  EXPECT_EQ(stateOf(late)->phase, HostForwardState::Phase::connected);
  EXPECT_EQ(establishedTo(sshdPort_), runningConnection) << "the connected host was left alone";
  EXPECT_TRUE(timer_->delays().empty());
}

// The way to the sshd test server, counting the connections made through it.
struct CountingProxy {
  std::atomic<int> connections = 0;
  FakeServer server{[this](int client, FakeServer& self) {
    ++connections;
    ssh_engine::testing::relayTo(testsupport::peerPort("sshd"), client, self);
  }};
};

// The reconnect request (the window activated, the screen unlocked, the network back)
// starts again only a host the network stopped. A host key the user refused is not asked
// about again, and a password the server refused is not sent again: the host stays down,
// saying why, until the user switches a rule off and on or changes its login.
TEST_F(ForwardingServiceTest, TheReconnectRequestRetriesANetworkFailureButNeverARefusedKeyOrLogin) {
  using Kind = ssh_engine::SSHEngineErrorKind;
  CountingProxy proxy;
  struct Case {
    const char* name;
    Kind failure;
    bool retried;
    // Adds the host with one enabled rule; returns the rule.
    std::function<ForwardingRuleRecord(const std::string& host)> add;
    // What the user does to bring a refused host back.
    std::function<void(const ForwardingRuleRecord& rule)> change;
  };
  const int downPort = freePort();
  std::unique_ptr<Relay> serverBack;
  const std::string wrongLogin = uuid(40);
  const Case cases[] = {
      {"refused host key", Kind::hostKeyRejected, false,
       [&](const std::string& host) {
         refuseKeys_ = true;
         addHost(host, proxy.server.port());
         return addRule(uuid(50), host);
       },
       [&](const ForwardingRuleRecord& rule) {
         refuseKeys_ = false;
         setEnabled(rule, false);
         setEnabled(rule, true);
       }},
      {"wrong password", Kind::authFailed, false,
       [&](const std::string& host) {
         refuseKeys_ = false;
         auto login = vaulttest::identityRecord(wrongLogin, std::nullopt);
         login.username = testsupport::peerValue("sshd", "password_user");
         login.authMethod = vault_core::AuthMethod::password;
         login.password = "not the password";
         EXPECT_TRUE(db()->repository<vault_store::IdentityRecord>().insert(login));
         addHost(host, proxy.server.port(), wrongLogin);
         return addRule(uuid(51), host);
       },
       [&](const ForwardingRuleRecord&) {
         auto login = **db()->repository<vault_store::IdentityRecord>().find(wrongLogin);
         login.password = testsupport::peerValue("sshd", "password");
         ASSERT_TRUE(db()->repository<vault_store::IdentityRecord>().update(login));
         reconcile();  // as the window does after the login's save
       }},
      {"server down", Kind::unreachable, true,
       [&](const std::string& host) {
         addHost(host, downPort);
         return addRule(uuid(52), host);
       },
       [&](const ForwardingRuleRecord&) {}},
  };
  int n = 30;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failure == Kind::authFailed &&
        std::filesystem::exists(testsupport::peerDir("sshd") / "no_password_login"))
      continue;
    const auto host = uuid(++n);
    const auto rule = c.add(host);
    reconcile();
    ASSERT_TRUE(waitUntil([&] { return stoppedOn(host, c.failure); }));
    EXPECT_FALSE(connected(host));

    const int connectionsBefore = proxy.connections;
    const int questionsBefore = questions_;
    if (c.retried) serverBack = std::make_unique<Relay>(downPort, sshdPort_);
    bool done = false;
    service_.reconnectIdleHosts([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    if (c.retried) {
      EXPECT_TRUE(waitUntil([&] { return connected(host); }));
      continue;
    }
    // Nothing reaches the server, and nobody is asked, a while after the request either.
    EXPECT_FALSE(waitUntil([&] { return proxy.connections > connectionsBefore; }, 2s));
    EXPECT_EQ(questions_, questionsBefore);
    EXPECT_TRUE(stoppedOn(host, c.failure)) << "it says why it is down";

    c.change(rule);
    EXPECT_TRUE(waitUntil([&] { return connected(host); })) << "the user's change brings it back";
    EXPECT_GT(proxy.connections, connectionsBefore);
  }
}

// A lost connection reconnects; when the question about the server's key then comes
// again and the user refuses it, the back-off ends there rather than asking five times more.
TEST_F(ForwardingServiceTest, AKeyRefusedAtAReconnectEndsTheBackOff) {
  Relay relay(freePort(), sshdPort_);
  const auto host = uuid(10);
  addHost(host, relay.port());
  addRule(uuid(20), host, freePort());
  reconcile();
  ASSERT_TRUE(waitUntil([&] { return connected(host); }));
  // The key is forgotten meanwhile: the reconnect asks about it again.
  vaulttest::execute(*db(), "DELETE FROM known_host");
  refuseKeys_ = true;
  const int questionsBefore = questions_;
  timer_->onWait([&](int) { relay.start(); });
  relay.cut();
  ASSERT_TRUE(
      waitUntil([&] { return stoppedOn(host, ssh_engine::SSHEngineErrorKind::hostKeyRejected); }));
  timer_->onWait(nullptr);
  waitUntil([] { return false; }, 300ms);
  EXPECT_EQ(timer_->delays(), std::vector<int>{1});
  EXPECT_EQ(questions_, questionsBefore + 1);
}

// Nothing is read from the vault while it is locked, so a reconnect request then waits
// for the pass that follows the unlock, rather than being used up by a pass that did not run.
TEST_F(ForwardingServiceTest, AReconnectRequestMadeWhileLockedIsKeptForThePassAfterTheUnlock) {
  const int latePort = freePort();
  const auto late = uuid(10);
  addHost(late, latePort);
  addRule(uuid(20), late, freePort());
  reconcile();
  ASSERT_TRUE(
      waitUntil([&] { return stoppedOn(late, ssh_engine::SSHEngineErrorKind::unreachable); }));

  Relay relay(latePort, sshdPort_);
  app_.setLocked(true);
  bool done = false;
  service_.reconnectIdleHosts([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_TRUE(stoppedOn(late, ssh_engine::SSHEngineErrorKind::unreachable));
  app_.setLocked(false);
  reconcile();  // the unlock's
  EXPECT_TRUE(waitUntil([&] { return connected(late); }));
}

TEST_F(ForwardingServiceTest, StoppingAHostThatIsStillConnectingOrWaitingToReconnectOpensNothing) {
  // A server that accepts and never says a word: the connect is still under way.
  FakeServer silent([](int fd, FakeServer& self) {
    char c;
    while (!self.stopped() && ::read(fd, &c, 1) > 0) {
    }
  });
  const auto stuck = uuid(10);
  addHost(stuck, silent.port());
  const auto stuckRule = addRule(uuid(20), stuck, freePort());
  reconcile();
  std::this_thread::sleep_for(200ms);
  const auto began = std::chrono::steady_clock::now();
  setEnabled(stuckRule, false);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
  EXPECT_TRUE(service_.startedHostIDs().empty());
  EXPECT_TRUE(refuses(static_cast<int>(stuckRule.bindPort)));

  // Stopped during the back-off: the wait ends and no attempt follows.
  timer_->holdUntilStopped();
  Relay relay(freePort(), sshdPort_);
  const auto host = uuid(11);
  addHost(host, relay.port());
  const auto rule = addRule(uuid(21), host, freePort());
  reconcile();
  ASSERT_TRUE(waitUntil([&] { return connected(host); }));
  relay.cut();
  ASSERT_TRUE(waitUntil([&] { return timer_->delays().size() == 1; }));
  relay.start();
  setEnabled(rule, false);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(timer_->delays(), std::vector<int>{1});
  EXPECT_EQ(connectionsTo(relay.port()), 0);
  EXPECT_TRUE(refuses(static_cast<int>(rule.bindPort)));
  EXPECT_EQ(service_.activeTunnelCount(), 0);
}

// A host whose connection waits on the question about its server's key is stopped: the
// stop answers that question no and goes on at once, rather than holding the service until
// somebody answers. Another host's question stays, and is answered by the user.
TEST_F(ForwardingServiceTest, StoppingAHostAnswersItsOpenHostKeyQuestionNo) {
  autoTrust_ = false;
  struct Case {
    const char* name;
    // Stops the first host; `done` runs once the stop is over.
    std::function<void(const ForwardingRuleRecord& first, std::function<void()> done)> stop;
    std::size_t questionsLeft;
  };
  const Case cases[] = {
      {"its rule switched off",
       [&](const ForwardingRuleRecord& first, std::function<void()> done) {
         service_.setEnabled(first, false, std::move(done));
       },
       1},
      // As a reset does while the questions wait unseen under the lock.
      {"every host stopped while the vault is locked",
       [&](const ForwardingRuleRecord&, std::function<void()> done) {
         app_.setLocked(true);
         service_.stopAll(std::move(done));
       },
       0},
  };
  Relay relay(freePort(), sshdPort_);
  int n = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first = uuid(++n), second = uuid(++n);
    addHost(first, sshdPort_);
    addHost(second, relay.port());
    const auto firstRule = addRule(uuid(++n), first, freePort());
    const auto secondRule = addRule(uuid(++n), second, freePort());
    reconcile();
    ASSERT_TRUE(waitUntil([&] { return app_.hostKeys.waiting() == 2; }));

    const auto began = std::chrono::steady_clock::now();
    bool done = false;
    c.stop(firstRule, [&] { done = true; });
    const bool stopped = waitUntil([&] { return done; }, 10s);
    // Without an answer the stop would wait for ever; closing the bridge ends it.
    if (!stopped) app_.hostKeys.close();
    ASSERT_TRUE(stopped) << "the stop waited for the user's answer";
    EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
    EXPECT_FALSE(service_.startedHostIDs().contains(first));
    EXPECT_EQ(app_.hostKeys.waiting(), c.questionsLeft);

    app_.setLocked(false);
    if (c.questionsLeft > 0) {
      ASSERT_TRUE(app_.hostKeys.pending());
      EXPECT_EQ(app_.hostKeys.pending()->hostname, "127.0.0.1");
      app_.answer(false);
      EXPECT_TRUE(waitUntil(
          [&] { return stoppedOn(second, ssh_engine::SSHEngineErrorKind::hostKeyRejected); }));
    }
    setEnabled(secondRule, false);
    setEnabled(firstRule, false);
  }
}

TEST_F(ForwardingServiceTest, ALockLeavesTheTunnelsRunningAndParksAReconnectUntilTheUnlock) {
  Relay relay(freePort(), sshdPort_);
  const auto host = uuid(10), added = uuid(11);
  addHost(host, relay.port());
  addHost(added, sshdPort_);
  const auto rule = addRule(uuid(20), host, freePort());
  reconcile();
  ASSERT_TRUE(waitUntil([&] { return connected(host); }));

  app_.setLocked(true);
  EXPECT_TRUE(echoes(service_.boundPort(host, rule.id)));
  // Nothing new is read while locked: a rule added meanwhile waits for a pass after the unlock.
  addRule(uuid(21), added);
  reconcile();
  EXPECT_FALSE(service_.startedHostIDs().contains(added));

  relay.cut();
  ASSERT_TRUE(waitUntil([&] { return timer_->delays().size() == 1 && !connected(host); }));
  relay.start();
  std::this_thread::sleep_for(500ms);
  QCoreApplication::processEvents();
  EXPECT_FALSE(connected(host));
  EXPECT_EQ(timer_->delays(), std::vector<int>{1});

  app_.setLocked(false);
  ASSERT_TRUE(
      waitUntil([&] { return connected(host) && echoes(service_.boundPort(host, rule.id)); }));
  EXPECT_EQ(service_.boundPort(host, rule.id), rule.bindPort);
  reconcile();
  EXPECT_TRUE(waitUntil([&] { return connected(added); }));
}

TEST_F(ForwardingServiceTest, AHostKeyQuestionIsNotShownWhileLockedAndWaitsForTheUnlock) {
  const auto host = uuid(10);
  addHost(host, sshdPort_);
  addRule(uuid(20), host);
  // The first pass runs unlocked; the question it raises must not show once locked.
  autoTrust_ = false;
  bool asked = false;
  QObject::connect(&app_.hostKeys, &host_routing::HostKeyPromptBridge::pendingChanged,
                   [&] { asked = asked || app_.hostKeys.pending().has_value(); });
  app_.setLocked(true);
  app_.setLocked(false);
  reconcile();
  ASSERT_TRUE(waitUntil([&] { return asked; }));
  app_.setLocked(true);
  EXPECT_FALSE(app_.hostKeys.pending());
  app_.setLocked(false);
  ASSERT_TRUE(app_.hostKeys.pending());
  EXPECT_EQ(app_.hostKeys.pending()->hostname, "127.0.0.1");
  app_.answer(true);
  EXPECT_TRUE(waitUntil([&] { return connected(host); }));
}

TEST(ForwardingServiceWithoutVault, NothingHappensWithoutADatabase) {
  testing::AppConnections app;
  ForwardingService service(app.hostKeys.prompt(), app.lockGate);
  bool done = false;
  service.reconcile([&] { done = true; });
  ASSERT_TRUE(waitUntil([&] { return done; }));
  done = false;
  service.setEnabled(vaulttest::ruleRecord(uuid(1), uuid(2)), false, [&] { done = true; });
  EXPECT_TRUE(done);
  bool counted = false;
  service.allCounters([&](auto counters) { counted = counters.empty(); });
  EXPECT_TRUE(waitUntil([&] { return counted; }));
  EXPECT_TRUE(service.blockedHostIDs().empty());
  EXPECT_EQ(service.activeTunnelCount(), 0);
}

}  // namespace
}  // namespace corvanthel::forwarding
