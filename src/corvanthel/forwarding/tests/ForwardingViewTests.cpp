// The forwarding pane's model against a vault in a temporary folder and the real
// forwarding service: the lists and what is derived from them, a new rule's defaults,
// saves, deletes and switches that reach the vault (and failed ones that are said), the
// one-second counter poll that stops with the pane, a host whose tunnel runs against the
// sshd test server showing as connected with its traffic, and a host's line following its
// server as it goes away and comes back.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <thread>

#include "corvanthel/forwarding/ForwardingRuleText.h"
#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/ForwardingView.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::forwarding {
namespace {

using namespace std::chrono_literals;
using testing::addKeyLogin;
using testing::freePort;
using testing::Relay;
using testing::waitUntil;
using vault_store::ForwardingRuleRecord;
using vault_store::HostRecord;

// Each test gets its own vault, service and view on one database. Tests prepare rows straight
// through db(), which the view does not see until it reads again, so load() or settle() comes
// before checks of its lists. The view and the service report back through the event loop, which
// is why waits go through waitUntil and not a plain sleep. A test then compares two sides: what
// the view shows and what stored() finds in the vault.
class ForwardingViewTest : public ::testing::Test {
 protected:
  // The hosts of these tests are inserted as members of vault V1, so its record goes in first. If
  // that insert fails, the assertion ends SetUp and the test framework does not run the test body.
  void SetUp() override {
    ASSERT_TRUE(db().repository<vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
    // Unlike the view, the service is constructed without a database and gets it here, before a
    // test can ask it to reconcile.
    service_.setDatabase(vault_.db);
  }

  vault_store::VaultDatabase& db() { return *vault_.db; }

  // A failed assertion in this helper ends only the helper: the calling test is marked as failed
  // but carries on with its next line.
  void addHost(const std::string& id, vault_core::ConnType kind, const std::string& label) {
    auto host = vaulttest::hostRecord(id, "V1");
    host.connType = kind;
    host.label = label;
    ASSERT_TRUE(db().repository<HostRecord>().insert(host));
  }

  // Hands back the record as the insert returned it, not the one passed in, so a test can use it
  // as the stored copy, for example to compare createdAt later. The check is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
  ForwardingRuleRecord addRule(const std::string& id, const std::string& hostID,
                               bool enabled = false) {
    auto rule = vaulttest::ruleRecord(id, hostID);
    rule.enabled = enabled;
    auto written = db().repository<ForwardingRuleRecord>().insert(rule);
    EXPECT_TRUE(written);
    return *written;
  }

  // Reads the vault directly, past the view, so a test can tell what was really written from what
  // the pane shows.
  std::vector<ForwardingRuleRecord> stored() {
    return *db().repository<ForwardingRuleRecord>().all();
  }

  // Reloads and waits for the lists.
  void load() {
    bool done = false;
    view_.reload([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }

  // Waits until every write, reload and reconcile the view started has finished.
  void settle() {
    bool done = false;
    // The reconcile comes first and the lists are read only once it has reported back; the other
    // way round they could show the state from before it.
    service_.reconcile([&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    load();
  }

  // Works for hosts and rules alike, since both have an id. The order is kept, so comparing the
  // result checks the sequence as well as the membership.
  static std::vector<std::string> ids(const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
  }

  // The order of these members matters: they are built from top to bottom and destroyed from
  // bottom to top. The service needs app_ and timer_, and the view needs the vault and the
  // service, so the view is the last to come and the first to go.
  vaulttest::OpenVault vault_;
  testing::AppConnections app_;
  // Shared with the service, so a test can hook into the waits between reconnects and read the
  // recorded delays while the service uses the same timer.
  std::shared_ptr<testing::RecordingTimer> timer_ = std::make_shared<testing::RecordingTimer>();
  ForwardingService service_{app_.hostKeys.prompt(), app_.lockGate, timer_};
  ForwardingView view_{vault_.db, service_};
};

TEST_F(ForwardingViewTest, ListsGroupRulesByHostInStorageOrder) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  addHost("H2", vault_core::ConnType::telnet, "old box");
  addHost("H3", vault_core::ConnType::ssh, "idle");
  // R2 of another host lies between the two rules of H1, so the grouping has to pick R1 and R3 out
  // of a mixed list and still keep their order.
  addRule("R1", "H1");
  addRule("R2", "H2");
  addRule("R3", "H1");
  load();
  EXPECT_EQ(ids(view_.sshHosts()), (std::vector<std::string>{"H1", "H3"}));
  // A host of another kind keeps its section; a host without rules has none.
  EXPECT_EQ(ids(view_.hostsWithRules()), (std::vector<std::string>{"H1", "H2"}));
  EXPECT_EQ(ids(view_.rulesForHost("H1")), (std::vector<std::string>{"R1", "R3"}));
  EXPECT_EQ(view_.rules().size(), 3u);
  EXPECT_FALSE(view_.isConnected("H1"));
  EXPECT_FALSE(view_.error().has_value());
}

TEST_F(ForwardingViewTest, PaneTextsFollowWhetherAnSSHHostExists) {
  // The flag says whether an SSH host exists. Without one, both texts send the user to add a host
  // before a rule.
  EXPECT_EQ(emptyStateText(false),
            "No forwarding rules. Add an SSH host first, then add rules here.");
  EXPECT_EQ(emptyStateText(true),
            "No forwarding rules yet. Use \u201CAdd rule\u201D above \u2014 or set them in a "
            "host's editor.");
  EXPECT_EQ(addRuleHelp(false), "Add an SSH host first");
  EXPECT_EQ(addRuleHelp(true), "Add a forwarding rule");
}

TEST_F(ForwardingViewTest, NewRuleTakesTheDefaultsAndTheFirstSSHHost) {
  // A spy counts only what is emitted after it was made, so it has to exist before the first
  // addRule.
  QSignalSpy requested(&view_, &ForwardingView::editorRequested);
  load();
  view_.addRule();
  ASSERT_TRUE(view_.editorRule().has_value());
  EXPECT_EQ(view_.editorRule()->hostId, "");  // no SSH host yet

  // The FTP host is stored ahead of the SSH one, so a default that simply took the first host
  // would give H0 and fail the check below.
  addHost("H0", vault_core::ConnType::ftp, "files");
  addHost("H1", vault_core::ConnType::ssh, "web");
  load();
  view_.addRule();
  const auto& rule = *view_.editorRule();
  // One request for each addRule, including the first, which had no host to offer.
  EXPECT_EQ(requested.count(), 2);
  // 36 characters is the length of a UUID written with its hyphens. The next check finds no
  // lower-case hex letter, so the id has to be in upper case.
  EXPECT_EQ(rule.id.size(), 36u);
  EXPECT_EQ(rule.id.find_first_of("abcdef"), std::string::npos);
  EXPECT_EQ(rule.hostId, "H1");
  EXPECT_EQ(rule.type, vault_core::ForwardingType::local);
  EXPECT_EQ(rule.bindAddr, "127.0.0.1");
  EXPECT_EQ(rule.bindPort, 0);
  EXPECT_EQ(rule.destAddr, std::nullopt);
  EXPECT_EQ(rule.destPort, std::nullopt);
  EXPECT_FALSE(rule.enabled);
  // The time stamps stay empty because the rule exists only in the editor so far; the save test
  // below shows createdAt filled in once a rule is stored.
  EXPECT_EQ(rule.createdAt, "");
  EXPECT_EQ(rule.updatedAt, "");
  view_.closeEditor();
  EXPECT_FALSE(view_.editorRule().has_value());
}

TEST_F(ForwardingViewTest, SaveInsertsANewRuleAndUpdatesAListedOne) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  const auto listed = addRule("R1", "H1");
  load();
  // The new rule is a copy of the listed one under an id the view has not listed, and that makes
  // the save an insert. Its createdAt is cleared so that the value found at the end must come from
  // the write.
  auto fresh = listed;
  fresh.id = "R2";
  fresh.createdAt.clear();
  fresh.bindPort = 9000;
  std::vector<std::optional<std::string>> outcomes;
  // Both saves are started before either is waited for, so they may overlap. Each callback adds
  // one entry, and an empty optional stands for success.
  view_.saveRule(fresh, fresh, [&](std::optional<std::string> e) { outcomes.push_back(e); });
  auto changed = listed;
  changed.bindPort = 7000;
  changed.updatedAt.clear();
  view_.saveRule(listed, changed, [&](std::optional<std::string> e) { outcomes.push_back(e); });
  ASSERT_TRUE(waitUntil([&] { return outcomes.size() == 2; }));
  EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
  settle();
  const auto rules = stored();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].bindPort, 7000);
  // The update keeps the creation time of the rule, although the edited copy came in with its
  // updatedAt cleared.
  EXPECT_EQ(rules[0].createdAt, listed.createdAt);
  EXPECT_EQ(rules[1].id, "R2");
  EXPECT_FALSE(rules[1].createdAt.empty());
  EXPECT_EQ(view_.rules().size(), 2u);  // read again after the writes
}

// Each failed write is said in the pane (and to the sheet for a save); the lists read
// back afterwards show what the vault holds.
TEST_F(ForwardingViewTest, FailedWritesAreSaidAndTheListShowsTheVault) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  const auto listed = addRule("R1", "H1");
  load();
  // RAISE(ABORT) makes SQLite refuse the statement with the given message and undo it. Reads go on
  // working, so the lists can still be loaded, and the words 'disk full' can be looked for in the
  // pane's error.
  vaulttest::execute(db(),
                     "CREATE TRIGGER no_insert BEFORE INSERT ON forwarding_rule BEGIN "
                     "SELECT RAISE(ABORT, 'disk full'); END;"
                     "CREATE TRIGGER no_update BEFORE UPDATE ON forwarding_rule BEGIN "
                     "SELECT RAISE(ABORT, 'disk full'); END;"
                     "CREATE TRIGGER no_delete BEFORE DELETE ON forwarding_rule BEGIN "
                     "SELECT RAISE(ABORT, 'disk full'); END;");
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* message;
  };
  // Declared outside the loop because only the insert case sets it; it is checked once all the
  // cases have run.
  std::optional<std::string> sheetSaw;
  auto fresh = listed;
  fresh.id = "R2";
  const Case cases[] = {
      {"insert", [&] { view_.saveRule(fresh, fresh, [&](auto e) { sheetSaw = e; }); },
       "Couldn't save the rule: "},
      {"delete", [&] { view_.deleteRule(listed); }, "Couldn't delete the rule: "},
      {"switch", [&] { view_.setRuleEnabled(listed, true); }, "Couldn't save the rule: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QSignalSpy changed(&view_, &ForwardingView::changed);
    c.act();
    // The error alone is not enough for the switch case: its busy mark must be gone too before the
    // next step. For the insert and the delete, R1 is not being switched and the second half holds
    // from the start.
    ASSERT_TRUE(waitUntil([&] { return view_.error().has_value() && !view_.isSwitching("R1"); }));
    EXPECT_TRUE(view_.error()->starts_with(c.message)) << *view_.error();
    EXPECT_NE(view_.error()->find("disk full"), std::string::npos) << *view_.error();
    // A fresh read must leave the vault's state on show: no R2 from the failed insert, R1 still
    // there after the failed delete, and R1 still off after the failed switch.
    settle();
    EXPECT_EQ(ids(view_.rules()), (std::vector<std::string>{"R1"}));
    EXPECT_FALSE(view_.rules()[0].enabled);
    // A later write that works clears the line.
    vaulttest::execute(db(), "DROP TRIGGER IF EXISTS no_update;");
    // R1 is already off in the vault, so this write succeeds without changing the state the next
    // case starts from. The trigger is put back afterwards because the switch case needs updates
    // to fail.
    view_.setRuleEnabled(listed, false);
    ASSERT_TRUE(waitUntil([&] { return !view_.error().has_value(); }));
    vaulttest::execute(db(),
                       "CREATE TRIGGER no_update BEFORE UPDATE ON forwarding_rule BEGIN "
                       "SELECT RAISE(ABORT, 'disk full'); END;");
    settle();
  }
  ASSERT_TRUE(sheetSaw.has_value());
  EXPECT_TRUE(sheetSaw->starts_with("Couldn't save the rule: "));
}

// A change of the vault made elsewhere (the host editor's save, an import) is followed by
// a reconcile of the service; the pane reads its lists again after it.
TEST_F(ForwardingViewTest, ListsFollowAChangeOfTheVaultMadeElsewhere) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  auto rule = addRule("R1", "H1");
  load();
  // Both changes go into the vault without the view's knowledge and before the reconcile, so the
  // one read that follows it brings the new port and the second rule together. That is why the
  // port can be checked as soon as two rules are listed.
  rule.bindPort = 9090;
  ASSERT_TRUE(db().repository<ForwardingRuleRecord>().update(rule));
  addRule("R2", "H1");
  service_.reconcile();  // as the window does after each of its writes
  ASSERT_TRUE(waitUntil([&] { return view_.rules().size() == 2; }));
  EXPECT_EQ(view_.rulesForHost("H1")[0].bindPort, 9090);
  settle();
}

// The pane's copy of a rule may be older than the vault (the window-modal host editor saved
// over it); the switch and the rule sheet's save change only what the user touched in the
// rule as stored now, and never write the rest of the old copy back.
TEST_F(ForwardingViewTest, AWriteFromAnOlderCopyChangesOnlyWhatTheUserTouched) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  // act makes the user's change from the old copy and reports whether it finished; touched makes
  // the same change on the expected record, so both cases share one comparison.
  struct Case {
    const char* name;
    std::function<void(const ForwardingRuleRecord& listed, bool& finished)> act;
    std::function<void(ForwardingRuleRecord& expected)> touched;
  };
  const Case cases[] = {
      {"switch",
       [&](const ForwardingRuleRecord& listed, bool& finished) {
         view_.setRuleEnabled(listed, true);
         // The switch takes no callback, so its end is seen by the busy mark going away.
         finished = waitUntil([&] { return !view_.isSwitching(listed.id); });
       },
       [](ForwardingRuleRecord& expected) { expected.enabled = true; }},
      {"sheet",
       [&](const ForwardingRuleRecord& listed, bool& finished) {
         auto edited = listed;
         edited.destPort = 6543;
         // The save is given the copy the sheet opened with as well as the edited one. They differ
         // only in destPort, and that difference is what may reach the vault.
         view_.saveRule(listed, edited, [&](std::optional<std::string> e) {
           EXPECT_EQ(e, std::nullopt);
           finished = true;
         });
         waitUntil([&] { return finished; });
       },
       [](ForwardingRuleRecord& expected) { expected.destPort = 6543; }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case works on a rule of its own, R1 and then R2, so the changes of the first do not
    // leak into the second.
    const std::string id = "R" + std::to_string(++n);
    addRule(id, "H1");
    load();
    // The list keeps storage order, so the rule just added is the last one; the id check guards
    // that assumption.
    const auto listed = view_.rulesForHost("H1").back();
    ASSERT_EQ(listed.id, id);
    // The host editor's save, which the pane has not read yet.
    auto elsewhere = listed;
    elsewhere.bindPort = 9090;
    elsewhere.destAddr = "10.0.0.7";
    ASSERT_TRUE(db().repository<ForwardingRuleRecord>().update(elsewhere));
    bool finished = false;
    c.act(listed, finished);
    ASSERT_TRUE(finished);
    auto expected = elsewhere;
    c.touched(expected);
    const auto now = **db().repository<ForwardingRuleRecord>().find(id);
    EXPECT_EQ(now.bindPort, expected.bindPort);
    EXPECT_EQ(now.destAddr, expected.destAddr);
    EXPECT_EQ(now.destPort, expected.destPort);
    EXPECT_EQ(now.enabled, expected.enabled);
    EXPECT_EQ(now.createdAt, listed.createdAt);
    EXPECT_FALSE(view_.error().has_value());
    settle();
  }
}

TEST_F(ForwardingViewTest, AReadErrorGoesWithTheNextReadThatWorks) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  addRule("R1", "H1");
  // The valid type is remembered so that the row can be repaired later with the same value.
  const auto type = vaulttest::queryText(db(), "SELECT type FROM forwarding_rule");
  // Written with plain SQL, past the repository, so that a value it cannot read gets into the row.
  // load() still succeeds afterwards, since the view calls back after a failed read too.
  vaulttest::execute(db(), "UPDATE forwarding_rule SET type = 'bogus'");
  load();
  ASSERT_TRUE(view_.error().has_value());
  EXPECT_TRUE(view_.error()->starts_with("Couldn't read the forwarding rules: ")) << *view_.error();
  vaulttest::execute(db(), "UPDATE forwarding_rule SET type = '" + type + "'");
  load();
  EXPECT_FALSE(view_.error().has_value());
  EXPECT_EQ(ids(view_.rules()), (std::vector<std::string>{"R1"}));
}

TEST_F(ForwardingViewTest, DeleteRemovesTheRuleAndLeavesATombstone) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  const auto rule = addRule("R1", "H1");
  addRule("R2", "H1");
  load();
  view_.deleteRule(rule);
  // The view's list shrinks only when it has been read again, so the vault can be checked directly
  // after this wait.
  ASSERT_TRUE(waitUntil([&] { return view_.rules().size() == 1; }));
  EXPECT_EQ(ids(stored()), (std::vector<std::string>{"R2"}));
  EXPECT_EQ(
      vaulttest::queryInteger(
          db(), "SELECT count(*) FROM tombstone WHERE entity = 'forwarding_rule' AND id = 'R1'"),
      1);
  settle();
}

TEST_F(ForwardingViewTest, SwitchIsBusyWhileItsWriteRunsThenShowsTheVault) {
  addHost("H1", vault_core::ConnType::ssh, "web");
  const auto rule = addRule("R1", "H1");
  addRule("R2", "H1");
  load();
  view_.setRuleEnabled(rule, true);
  // No events have been processed since the call, so this sees the state set by the call itself,
  // before any result of the write can have arrived.
  EXPECT_TRUE(view_.isSwitching("R1"));
  EXPECT_FALSE(view_.rules()[0].enabled);  // the old state until the write is done
  view_.setRuleEnabled(rule, true);        // a second flick meanwhile writes nothing more
  ASSERT_TRUE(waitUntil([&] { return !view_.isSwitching("R1"); }));
  EXPECT_TRUE(view_.rules()[0].enabled);
  EXPECT_FALSE(view_.rules()[1].enabled);
  EXPECT_TRUE(stored()[0].enabled);
  settle();
}

TEST_F(ForwardingViewTest, CountersArePolledWhileShownAndNotAfter) {
  QSignalSpy fetched(&view_, &ForwardingView::countersChanged);
  view_.appear();
  EXPECT_TRUE(view_.polling());
  // One fetch could come from appear() alone; a second one shows that the timer repeats.
  ASSERT_TRUE(waitUntil([&] { return fetched.count() >= 2; }, 5s));  // the second a second later
  view_.disappear();
  const int seen = fetched.count();
  // Waits a full poll interval and 300 ms more with the event loop running, so a timer still
  // active would have fired and raised the count.
  QTest::qWait(ForwardingView::kPollMilliseconds + 300);
  EXPECT_EQ(fetched.count(), seen);
  view_.appear();
  ASSERT_TRUE(waitUntil([&] { return fetched.count() > seen; }, 5s));
  view_.disappear();
}

TEST(ForwardingRuleText, SummaryBadgeAndTraffic) {
  auto rule = vaulttest::ruleRecord("R1", "H1");
  rule.type = vault_core::ForwardingType::local;
  rule.bindAddr = "127.0.0.1";
  rule.bindPort = 5433;
  rule.destAddr = "localhost";
  rule.destPort = 5432;
  EXPECT_EQ(ruleSummary(rule), "127.0.0.1:5433 \u2192 localhost:5432");
  rule.destAddr.reset();
  rule.destPort.reset();
  // A missing destination is shown with placeholders, a question mark for the address and 0 for
  // the port, so the line keeps its shape.
  EXPECT_EQ(ruleSummary(rule), "127.0.0.1:5433 \u2192 ?:0");
  rule.type = vault_core::ForwardingType::dynamic;
  rule.bindPort = 1080;
  // A dynamic rule has no fixed destination, since each SOCKS client names its own, so only the
  // listening side is shown.
  EXPECT_EQ(ruleSummary(rule), "127.0.0.1:1080 (SOCKS)");
  rule.bindAddr.clear();  // stored without one: it listens on loopback, and says so
  EXPECT_EQ(ruleSummary(rule), "127.0.0.1:1080 (SOCKS)");
  EXPECT_EQ(typeBadge(vault_core::ForwardingType::local), "LOCAL");
  EXPECT_EQ(typeBadge(vault_core::ForwardingType::remote), "REMOTE");
  EXPECT_EQ(typeBadge(vault_core::ForwardingType::dynamic), "DYNAMIC");

  // The traffic reads as every byte count of the application does.
  EXPECT_EQ(trafficText({3, 2048, 512}), "\u21912.0 KiB \u2193512 bytes");
  // Both directions are shown even when nothing was carried. The first of the three numbers does
  // not appear in the text, as the 3 in the case above shows.
  EXPECT_EQ(trafficText({0, 0, 0}), "\u21910 bytes \u21930 bytes");
}

TEST(ForwardingStateText, SaysWhereAHostStandsAndWhatBringsItBack) {
  using namespace std::chrono_literals;
  using ssh_engine::SSHEngineError;
  using Kind = ssh_engine::SSHEngineErrorKind;
  // The same moment is used to build the deadlines and to make the text, so the remaining times
  // are exact however slowly the test runs. A deadline 1500 ms ahead reads as 2s, rounded up, and
  // one already 3 s past gives no number at all.
  const auto now = std::chrono::steady_clock::now();
  const auto lost = ForwardFailure::lost();
  const auto unreachable = ForwardFailure::of(SSHEngineError::of(Kind::unreachable));
  const auto timedOut = ForwardFailure::of(SSHEngineError::of(Kind::timeout));
  const auto refusedKey = ForwardFailure::of(SSHEngineError::of(Kind::hostKeyRejected));
  const auto wrongPassword = ForwardFailure::of(SSHEngineError::authFailed("password"));
  const auto brokenHandshake = ForwardFailure::of(SSHEngineError::protocolError("kex failed"));
  struct Case {
    const char* name;
    HostForwardState state;
    // True just for hosts that stopped because of the network: unreachable, timed out or lost. A
    // waiting host is already going to retry by itself, and a refused key, a refused password or a
    // broken handshake would only fail again without the user.
    bool comesBack;  // on the application's reconnect request
    const char* text;
  } cases[] = {
      {"first connect", HostForwardState::connecting(), false,
       "Connecting to db.example:2222\u2026"},
      {"reconnect under way", HostForwardState::connecting(lost), false, "Reconnecting\u2026"},
      {"connected", HostForwardState::connected(), false, ""},
      {"waiting after a loss", HostForwardState::waiting(lost, now + 4s), false,
       "Connection lost \u2014 reconnecting in 4s\u2026"},
      {"waiting after a failed attempt", HostForwardState::waiting(unreachable, now + 1500ms),
       false, "The server is unreachable. Reconnecting in 2s\u2026"},
      {"waiting past its time for the unlock", HostForwardState::waiting(lost, now - 3s), false,
       "Connection lost \u2014 reconnecting\u2026"},
      {"server unreachable", HostForwardState::stopped(unreachable), true,
       "The server is unreachable. Reconnect paused \u2014 will retry when the network is back."},
      {"connect timed out", HostForwardState::stopped(timedOut), true,
       "The connection timed out. Reconnect paused \u2014 will retry when the network is back."},
      {"gave up after a loss", HostForwardState::stopped(lost), true,
       "Connection lost. Reconnect paused \u2014 will retry when the network is back."},
      {"host key refused", HostForwardState::stopped(refusedKey), false,
       "Host key verification was rejected. Switch a rule off and on to try again."},
      {"password refused", HostForwardState::stopped(wrongPassword), false,
       "Authentication failed \u2014 check the username and password. Switch a rule off and on "
       "to try again."},
      {"handshake broken", HostForwardState::stopped(brokenHandshake), false,
       "SSH protocol error: kex failed. Switch a rule off and on to try again."},
      {"stopped by its owner", HostForwardState::stopped(), false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stateText(c.state, "db.example:2222", now), c.text) << c.name;
    EXPECT_EQ(c.state.comesBackOnRequest(), c.comesBack) << c.name;
  }
}

// The host's line and dot follow its server: connecting while the question about its key
// is open, connected, reconnecting once the server has gone away, down for the network when
// the attempts have run out. The application's reconnect request brings it back once the
// server is there again, and so does switching its rule off and on.
TEST_F(ForwardingViewTest, AHostsStatusFollowsItsServerGoingAwayAndComingBack) {
  using Look = HostStatus::Look;
  addKeyLogin(db(), "sshd", "00000000-0000-4000-8000-000000000002",
              "00000000-0000-4000-8000-000000000003");
  // The host connects through the relay, so the test can take its server away and bring it back
  // while the sshd itself keeps running. The relay listens on the same port after each restart, so
  // the stored host record stays valid.
  Relay relay(freePort(), testsupport::peerPort("sshd"));
  auto record = vaulttest::hostRecord("H1", "V1");
  record.address = "127.0.0.1";
  record.port = relay.port();
  record.identityId = "00000000-0000-4000-8000-000000000003";
  ASSERT_TRUE(db().repository<HostRecord>().insert(record));
  auto rule = vaulttest::ruleRecord("R1", "H1");
  rule.bindPort = 0;
  ASSERT_TRUE(db().repository<ForwardingRuleRecord>().insert(rule));
  load();
  const auto host = view_.hosts().at(0);
  auto status = [&] { return view_.hostStatus(host); };
  // Nothing has asked the service to start the host yet, so its status is the empty default.
  EXPECT_EQ(status(), HostStatus{});

  service_.reconcile();
  const HostStatus connecting{Look::busy,
                              "Connecting to 127.0.0.1:" + std::to_string(relay.port()) + "\u2026"};
  const bool asking = waitUntil([&] { return app_.hostKeys.pending() && status() == connecting; });
  // Answered before the result is asserted: a failed assertion leaves the test at once, and the
  // question would then stay open with the connection still waiting for it.
  app_.answer(true);
  ASSERT_TRUE(asking) << status().text;
  ASSERT_TRUE(waitUntil([&] {
    return status() == HostStatus{Look::connected, ""};
  })) << status().text;
  EXPECT_TRUE(view_.isConnected("H1"));

  // The first wait lasts until the pane has shown it.
  std::atomic<bool> waitShown = false;
  // The timer returns at once, so without this hook the first wait would be over before the pane
  // could be seen showing it. The hook runs on the host's thread, hence the atomic flag, and its
  // limit of 10 s keeps a failed check from holding that thread for good. Once the flag is set,
  // the later waits pass straight through.
  timer_->onWait([&](int) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!waitShown && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
  });
  relay.cut();
  const HostStatus waiting{Look::busy, "Connection lost \u2014 reconnecting in 1s\u2026"};
  // An EXPECT, so that the flag is set on the next line and the host's thread released even if the
  // text was not seen.
  EXPECT_TRUE(waitUntil([&] { return status() == waiting; })) << status().text;
  waitShown = true;
  const HostStatus paused{
      Look::down,
      "The server is unreachable. Reconnect paused \u2014 will retry when the network is back."};
  ASSERT_TRUE(waitUntil([&] { return status() == paused; })) << status().text;
  // Returns only when no call of the old hook is still running, so nothing uses the local flag
  // after that.
  timer_->onWait(nullptr);
  // The wait doubles from 1 s up to 8 s and stays there; after six waits the host gives up. These
  // are the delays asked for, and none of them was really slept through.
  EXPECT_EQ(timer_->delays(), (std::vector<int>{1, 2, 4, 8, 8, 8}));
  EXPECT_FALSE(view_.isConnected("H1"));

  // Returns once the relay accepts connections or its own time limit has passed, so the request
  // below normally meets a server that is ready.
  relay.start();
  bool requested = false;
  service_.reconnectIdleHosts([&] { requested = true; });
  EXPECT_TRUE(waitUntil([&] { return requested && status().look == Look::connected; }))
      << status().text;

  // Down again; switching the rule off and on brings it back too.
  relay.cut();
  ASSERT_TRUE(waitUntil([&] { return status() == paused; })) << status().text;
  relay.start();
  view_.setRuleEnabled(view_.rules().at(0), false);
  // The busy mark and the status are awaited together, so the host has really stopped before the
  // rule is switched on again.
  ASSERT_TRUE(waitUntil([&] { return !view_.isSwitching("R1") && status() == HostStatus{}; }));
  view_.setRuleEnabled(view_.rules().at(0), true);
  EXPECT_TRUE(waitUntil([&] { return status().look == Look::connected; })) << status().text;
  // The host is stopped before the relay goes out of scope, so the relay's end does not set off
  // another round of reconnects.
  view_.setRuleEnabled(view_.rules().at(0), false);
  settle();
}

// A host that cannot connect unattended says why instead of running.
TEST_F(ForwardingViewTest, AHostThatCannotStartSaysWhy) {
  auto record = vaulttest::hostRecord("H1", "V1");
  record.label = "legacy";
  // Without an identity the host has no login to connect with, so it never gets as far as a
  // connection and its port does not matter.
  record.identityId.reset();
  ASSERT_TRUE(db().repository<HostRecord>().insert(record));
  ASSERT_TRUE(db().repository<ForwardingRuleRecord>().insert(vaulttest::ruleRecord("R1", "H1")));
  settle();
  EXPECT_EQ(view_.hostStatus(view_.hosts().at(0)),
            (HostStatus{HostStatus::Look::down,
                        "\u201Clegacy\u201D has no saved login that connects by itself."}));
}

// The host's session comes up against the sshd test server: its dot turns connected and
// the running rule's traffic appears, counted by the service.
TEST_F(ForwardingViewTest, RunningTunnelShowsConnectedAndItsTraffic) {
  const std::string key = "00000000-0000-4000-8000-000000000002";
  const std::string login = "00000000-0000-4000-8000-000000000003";
  addKeyLogin(db(), "sshd", key, login);
  auto host = vaulttest::hostRecord("H1", "V1");
  host.address = "127.0.0.1";
  host.port = testsupport::peerPort("sshd");
  host.identityId = login;
  ASSERT_TRUE(db().repository<HostRecord>().insert(host));
  // Has to be in place before the rule is switched on, or the question about the server's key
  // would stay unanswered and the host would not connect.
  app_.trustEveryKey();
  // Sends every chunk straight back and ends on a closed or failed connection. MSG_NOSIGNAL turns
  // a write to a closed peer into an error instead of a SIGPIPE that would end the test process.
  ssh_engine::testing::FakeServer echo([](int fd, auto&) {
    char buffer[256];
    for (;;) {
      const auto n = ::read(fd, buffer, sizeof buffer);
      if (n <= 0 || ::send(fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  });
  auto rule = vaulttest::ruleRecord("R1", "H1");
  rule.type = vault_core::ForwardingType::local;
  rule.bindAddr = "127.0.0.1";
  // Port 0 lets the system choose a free port; the one actually taken is asked from the service
  // below.
  rule.bindPort = 0;
  rule.destAddr = "127.0.0.1";
  rule.destPort = echo.port();
  rule.enabled = false;
  ASSERT_TRUE(db().repository<ForwardingRuleRecord>().insert(rule));
  load();
  // Counters are fetched only while the pane is shown, so without this the wait for R1's counters
  // would time out.
  view_.appear();
  view_.setRuleEnabled(view_.rules()[0], true);  // switching it on starts the host
  ASSERT_TRUE(waitUntil([&] { return view_.isConnected("H1"); }, 30s));
  ASSERT_TRUE(waitUntil([&] { return view_.counters().contains("R1"); }, 5s));

  const auto port = service_.boundPort("H1", "R1");
  ASSERT_TRUE(port.has_value());
  {
    base::UniqueFd fd(ssh_engine::testing::connectLoopback(*port));
    const std::string hello = "through the tunnel";
    ASSERT_EQ(::send(fd.get(), hello.data(), hello.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(hello.size()));
    char buffer[64];
    std::size_t got = 0;
    // TCP may deliver the echo in several pieces, so the loop adds them up until all 18 bytes are
    // back. The event loop stands still during these blocking reads, so the tunnel has to carry
    // the data without it.
    while (got < hello.size()) {
      const auto n = ::read(fd.get(), buffer, sizeof buffer);
      ASSERT_GT(n, 0);
      got += static_cast<std::size_t>(n);
    }
  }
  // The text sent is 18 bytes long and the counters arrive with the next poll, so the test waits
  // for the echo to be counted. Those bytes can come back only after going up, so the upward count
  // can then be checked without a wait of its own.
  ASSERT_TRUE(waitUntil([&] { return view_.counters().at("R1").bytesDown >= 18; }, 5s));
  EXPECT_EQ(view_.counters().at("R1").bytesUp, 18);

  view_.setRuleEnabled(view_.rules()[0], false);  // and off stops it
  ASSERT_TRUE(waitUntil([&] { return !view_.isConnected("H1"); }, 20s));
  view_.disappear();
}

}  // namespace
}  // namespace corvanthel::forwarding
