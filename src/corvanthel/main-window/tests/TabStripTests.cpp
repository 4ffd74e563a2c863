// The strip's model over real terminal tabs (local shells) and a fake file-manager kind.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <algorithm>
#include <map>

#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/SessionReconnect.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "platform/NetworkPathMonitor.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::main_window::MainWindowModel;
using corvanthel::main_window::TabStrip;
using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;

// File-manager tabs as their screen would register them: a label each, an optional
// name the user gave, transfers still to do.
struct FakeFileTabs {
  struct Tab {
    QString label;
    // Unset means the label is shown; hooks().title falls back to it through value_or.
    std::optional<QString> customName;
    int pending = 0;
    bool remote = false;
  };
  std::vector<QUuid> order;
  // Closing a tab removes it from order but leaves its entry here, so its label can still be read
  // afterwards. What counts as open is decided by order alone.
  std::map<QUuid, Tab> tabs;
  std::vector<std::string> events;

  QUuid add(const QString& label, int pending = 0, bool remote = false) {
    const QUuid id = QUuid::createUuid();
    order.push_back(id);
    tabs[id] = {label, std::nullopt, pending, remote};
    return id;
  }
  // The lambdas capture this, so the fake has to be alive and at the same address whenever the
  // strip calls one of them. They read the fields at call time, which lets a test change a tab's
  // state directly and have the next call see it.
  corvanthel::main_window::FileTabHooks hooks() {
    corvanthel::main_window::FileTabHooks h;
    h.open = [this] { return order; };
    h.title = [this](const QUuid& id) { return tabs[id].customName.value_or(tabs[id].label); };
    h.nameForRename = [this](const QUuid& id) {
      return std::optional(tabs[id].customName.value_or(tabs[id].label));
    };
    h.setCustomName = [this](const QUuid& id, std::optional<QString> name) {
      tabs[id].customName = std::move(name);
    };
    h.pendingTransfers = [this](const QUuid& id) { return tabs[id].pending; };
    h.close = [this](const QUuid& id) {
      events.push_back("close " + tabs[id].label.toStdString());
      std::erase(order, id);
    };
    h.canReconnect = [this](const QUuid& id) { return tabs[id].remote; };
    h.reconnect = [this](const QUuid& id) {
      events.push_back("reconnect " + tabs[id].label.toStdString());
    };
    h.openLocal = [this] { events.push_back("open local"); };
    return h;
  }
};

// Editor tabs as their screen would register them; saves answer when the test says.
struct FakeEditors {
  struct Tab {
    QString fileName;
    bool dirty = false;
  };
  std::vector<QUuid> order;
  std::map<QUuid, Tab> tabs;
  std::vector<std::string> events;
  // Saves that were asked for and not yet answered, oldest first. Each holds the strip's callback
  // until finishSave runs it.
  std::vector<std::pair<QUuid, std::function<void(bool)>>> saving;

  QUuid add(const QString& name, bool dirty) {
    const QUuid id = QUuid::createUuid();
    order.push_back(id);
    tabs[id] = {name, dirty};
    return id;
  }
  corvanthel::main_window::EditorTabHooks hooks() {
    corvanthel::main_window::EditorTabHooks h;
    h.open = [this] { return order; };
    h.fileName = [this](const QUuid& id) { return tabs[id].fileName; };
    h.isDirty = [this](const QUuid& id) { return tabs[id].dirty; };
    h.close = [this](const QUuid& id) {
      events.push_back("close " + tabs[id].fileName.toStdString());
      std::erase(order, id);
    };
    // The callback is stored, not called, so a test can look at the strip while a save is still
    // under way.
    h.save = [this](const QUuid& id, std::function<void(bool)> done) {
      events.push_back("save " + tabs[id].fileName.toStdString());
      saving.emplace_back(id, std::move(done));
    };
    return h;
  }
  // The oldest save under way finishes.
  void finishSave(bool ok) {
    // The entry is taken out of the list before its callback runs, because the callback may ask
    // for the next save (as Save All does), and that appends to the same vector.
    auto [id, done] = std::move(saving.front());
    saving.erase(saving.begin());
    // The mark is cleared before the callback, so whoever asks isDirty from inside it sees the
    // saved state. A failed save leaves the text unsaved.
    if (ok) tabs[id].dirty = false;
    done(ok);
  }
};

// Gives each test a real window model over a real sessions model and an opened test vault. The
// file and editor tabs are missing until a test registers hooks for them, and no application model
// is set, so the network test builds a second window of its own.
class TabStripTest : public ::testing::Test {
 protected:
  TabStripTest() {
    MainWindowModel::Dependencies deps;
    deps.database = vault_.db;
    deps.sessions = &sessions_;
    model_ = std::make_unique<MainWindowModel>(std::move(deps));
  }
  ~TabStripTest() override {
    // The model holds a pointer to sessions_, so it goes first, while that is still whole. The
    // remaining tabs are then closed from the front, and the loop ends because each close shortens
    // the list.
    model_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
  }

  // The tab belongs to sessions_, so the reference may be used only while the tab is open.
  corvanthel::terminal::TerminalTab& openLocal(const QString& title) {
    return sessions_.open(title, corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt,
                          QUuid::createUuid());
  }
  TabStrip& strip() { return model_->strip(); }

  vaulttest::OpenVault vault_;
  corvanthel::terminal::testing::Services services_;
  // Built from services_, so it must be declared after it; being destroyed in reverse order, it
  // also goes before the services it uses.
  corvanthel::terminal::SessionsModel sessions_{services_.services()};
  std::unique_ptr<MainWindowModel> model_;
};

TEST_F(TabStripTest, ATerminalRenameIsTrimmedAndABlankOrUnchangedNameKeepsTheTitle) {
  auto& tab = openLocal(QStringLiteral("web-01"));
  const StripRef ref = StripRef::terminal(tab.id());
  struct Case {
    const char* typed;
    const char* title;
  };
  // The rows run in turn on one tab, so each expected title builds on the row before. The two
  // blank rows keep "api gateway" because the first row set it, and the last row leaves "db" for
  // the cancel check after the loop.
  const Case cases[] = {
      {"  api gateway\t", "api gateway"},
      {"api gateway", "api gateway"},  // unchanged
      {"   ", "api gateway"},
      {"", "api gateway"},
      {"\t db \t", "db"},
  };
  for (const Case& c : cases) {
    strip().beginRename(ref);
    ASSERT_EQ(strip().editingTabID(), tab.id());
    EXPECT_EQ(strip().editText(), tab.title()) << "the field starts with the title";
    strip().commitRename(QString::fromUtf8(c.typed));
    // The field closes even when the typed name was not taken.
    EXPECT_FALSE(strip().editingTabID()) << c.typed;
    EXPECT_EQ(tab.title(), QString::fromUtf8(c.title)) << "typed '" << c.typed << "'";
  }
  strip().beginRename(ref);
  strip().cancelRename();
  EXPECT_EQ(tab.title(), "db") << "Escape changes nothing";
}

// The dot of a terminal's chip is green while its session lives: a shell that exits
// turns it grey, though the tab stays open.
TEST_F(TabStripTest, ATerminalsDotGoesIdleWhenItsShellEnds) {
  auto& tab = openLocal(QStringLiteral("shell"));
  // Fetches the chips anew on each call, so a repeated call sees the present state. A missing chip
  // records a failure and yields a default chip, which keeps the lambda's return type simple.
  auto chipOf = [&] {
    for (const auto& chip : strip().chips())
      if (chip.ref == StripRef::terminal(tab.id())) return chip;
    ADD_FAILURE() << "no chip for the tab";
    return corvanthel::tabs::StripChip{};
  };
  EXPECT_TRUE(chipOf().connected);
  // The carriage return is what the Enter key sends, so the shell runs the command and ends by
  // itself.
  const std::string exit = "exit\r";
  tab.controller().sendInput({reinterpret_cast<const std::uint8_t*>(exit.data()), exit.size()});
  // The shell is a separate process and ends in its own time, so the chip is polled rather than
  // checked once.
  EXPECT_TRUE(corvanthel::terminal::testing::waitFor([&] { return !chipOf().connected; }, 10000));
  EXPECT_EQ(sessions_.tabs().size(), 1u) << "the tab stays, with the shell's last words";
}

TEST_F(TabStripTest, OnlyOneTabIsRenamedAtATimeAndAPinnedOneWidensForTheField) {
  auto& a = openLocal(QStringLiteral("alpha"));
  auto& b = openLocal(QStringLiteral("beta"));
  const StripRef ra = StripRef::terminal(a.id()), rb = StripRef::terminal(b.id());
  strip().togglePin(ra);
  EXPECT_TRUE(strip().chips()[0].compact);

  strip().beginRename(ra);
  // A copy of the strip at this moment; it has to be fetched again after each change, as is done
  // below.
  auto chips = strip().chips();
  EXPECT_EQ(chips[0].ref, ra) << "it keeps its place in the pinned zone";
  EXPECT_FALSE(chips[0].compact);
  EXPECT_TRUE(chips[0].renaming);
  EXPECT_EQ(chips[0].renameText, "alpha");

  strip().beginRename(rb);  // the first field goes without applying
  chips = strip().chips();
  EXPECT_TRUE(chips[0].compact);
  EXPECT_FALSE(chips[0].renaming);
  EXPECT_TRUE(chips[1].renaming);
  // Applies to the rename under way, which is now beta's. Alpha keeps its title because its field
  // was dropped when the second rename began.
  strip().commitRename(QStringLiteral("gamma"));
  EXPECT_EQ(a.title(), "alpha");
  EXPECT_EQ(b.title(), "gamma");

  // Starting a rename on something that cannot be renamed leaves no rename under way, rather than
  // failing.
  strip().beginRename(StripRef::manager(ContentPane::keys()));
  EXPECT_FALSE(strip().editingTabID()) << "a manager pane has no name of its own";
  strip().beginRename(StripRef::terminal(QUuid::createUuid()));
  EXPECT_FALSE(strip().editingTabID()) << "a tab that is gone";

  // The renamed tab closes: the rename ends with it.
  strip().beginRename(rb);
  // No sync is called here: the strip has to learn of the closed tab from the sessions model
  // itself.
  sessions_.close(b.id());
  EXPECT_FALSE(strip().editingTabID());
}

// A terminal's rename hands the keyboard back to the terminals when they show; a file
// tab's never does.
TEST_F(TabStripTest, EndingATerminalRenameRefocusesTheTerminalsOnlyWhenTheyShow) {
  auto& tab = openLocal(QStringLiteral("web"));
  FakeFileTabs files;
  const QUuid file = files.add(QStringLiteral("Local ↔ Local"));
  strip().setFileTabs(files.hooks());
  // Counts the requests for focus. Cancelling and committing each give one while the terminals
  // show, hence 1 and then 2.
  QSignalSpy focus(&strip(), &TabStrip::terminalFocusWanted);
  strip().beginRename(StripRef::terminal(tab.id()));
  strip().cancelRename();
  EXPECT_EQ(focus.count(), 1);
  strip().beginRename(StripRef::terminal(tab.id()));
  strip().commitRename(QStringLiteral("web2"));
  EXPECT_EQ(focus.count(), 2);

  // A manager pane now covers the terminals, so the same commit that raised the count before must
  // leave it at 2.
  model_->openManager(ContentPane::keys());
  strip().beginRename(StripRef::terminal(tab.id()));
  strip().commitRename(QStringLiteral("web3"));
  EXPECT_EQ(focus.count(), 2) << "a manager pane shows";

  // The sessions pane is brought back first, so that the silence below comes from the kind of tab
  // being renamed and not from the pane on show.
  model_->setPane(ContentPane::sessions());
  strip().beginRename(StripRef::sftp(file));
  strip().cancelRename();
  strip().beginRename(StripRef::sftp(file));
  strip().commitRename(QStringLiteral("x"));
  EXPECT_EQ(focus.count(), 2);
}

TEST_F(TabStripTest, AFileTabsBlankNameGivesBackItsLabelAndANameIsTrimmed) {
  FakeFileTabs files;
  const QUuid id = files.add(QStringLiteral("web-01 ↔ Local"));
  strip().setFileTabs(files.hooks());
  const StripRef ref = StripRef::sftp(id);
  // Registering the hooks is enough to bring the open file tabs into the strip; no sync is needed.
  ASSERT_EQ(strip().ordered(), std::vector<StripRef>{ref});
  EXPECT_EQ(strip().chips()[0].title, "web-01 ↔ Local");
  EXPECT_EQ(strip().chips()[0].icon, "arrow.up.arrow.down");

  strip().beginRename(ref);
  EXPECT_EQ(strip().editText(), "web-01 ↔ Local");
  strip().commitRename(QStringLiteral("  deploy  "));
  EXPECT_EQ(files.tabs[id].customName, QStringLiteral("deploy"));
  EXPECT_EQ(strip().chips()[0].title, "deploy");
  strip().beginRename(ref);
  EXPECT_EQ(strip().editText(), "deploy");
  // A name that is blank after trimming reaches the hook as an unset value, not as an empty
  // string. An empty string would count as a name in value_or and leave the chip without a title.
  // This differs from a terminal, where a blank name keeps the current title.
  strip().commitRename(QStringLiteral(" \t "));
  EXPECT_EQ(files.tabs[id].customName, std::nullopt);
  EXPECT_EQ(strip().chips()[0].title, "web-01 ↔ Local");
  strip().beginRename(ref);
  strip().cancelRename();
  EXPECT_EQ(files.tabs[id].customName, std::nullopt);
}

// A pinned chip whose tab has just gone shows its kind's fallback until the next sync.
TEST_F(TabStripTest, APinnedChipOfAVanishedTabShowsAFallbackTitle) {
  FakeFileTabs files;
  const QUuid id = files.add(QStringLiteral("l"));
  strip().setFileTabs(files.hooks());
  // Pinned first, since the pinned list is what keeps the chip in place once the tab has gone from
  // the open ones.
  strip().togglePin(StripRef::sftp(id));
  files.order.clear();  // gone, not yet synchronised
  ASSERT_EQ(strip().chips().size(), 1u);
  // The fake would still answer "l" for this id, so the fallback shows that the strip goes by the
  // list of open tabs and not by the title hook.
  EXPECT_EQ(strip().chips()[0].title, "SFTP");
  strip().sync();
  EXPECT_TRUE(strip().chips().empty());
}

// Writes each divider as "-", so a menu's entries and its grouping can be compared as one list.
std::vector<std::string> titles(const std::vector<corvanthel::tabs::StripMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(item.isDivider() ? "-" : item.title.toStdString());
  return out;
}

// An SSH source whose attempts are bound to fail: the port is a closed one, so no server is needed
// and the tab ends up disconnected.
corvanthel::terminal::SshSource sshToClosedPort() {
  auto spec = corvanthel::ssh_engine::testing::keySpec("sshd");
  spec.port = corvanthel::terminal::testing::closedPort();
  return {spec, corvanthel::ssh_engine::testing::trustingVerifier(), nullptr, ""};
}

// What each kind's menu offers is decided when it opens: Reconnect for SSH and Telnet
// terminals and for a file tab connected to a saved host, never for a local shell.
TEST_F(TabStripTest, TheMenuOffersWhatTheTabsKindAndStateAllow) {
  auto& local = openLocal(QStringLiteral("Local"));
  auto& telnet =
      sessions_.open(QStringLiteral("router"), corvanthel::terminal::TelnetSource{"127.0.0.1", 1},
                     std::nullopt, std::nullopt, QUuid::createUuid());
  FakeFileTabs files;
  const QUuid file = files.add(QStringLiteral("Local ↔ Local"));
  strip().setFileTabs(files.hooks());
  model_->openManager(ContentPane::knownHosts());

  const auto localMenu = titles(strip().menu(StripRef::terminal(local.id())));
  EXPECT_EQ(localMenu.front(), "Rename") << "no Reconnect and no divider";
  EXPECT_EQ(titles(strip().menu(StripRef::terminal(telnet.id()))).front(), "Reconnect");
  EXPECT_EQ(titles(strip().menu(StripRef::manager(ContentPane::knownHosts()))),
            (std::vector<std::string>{"Pin", "-", "Close"}));
  EXPECT_EQ(titles(strip().menu(StripRef::sftp(file))).front(), "Rename");
  // No sync follows, since the menu asks canReconnect each time it is built.
  files.tabs[file].remote = true;  // a pane was connected to a saved host since
  EXPECT_EQ(titles(strip().menu(StripRef::sftp(file))).front(), "Reconnect");

  strip().runMenuAction(StripRef::sftp(file), corvanthel::tabs::StripMenuAction::reconnect);
  // Duplicating a file tab opens a new local one through the openLocal hook; it does not copy the
  // tab's own state. The events below show both calls in order.
  strip().runMenuAction(StripRef::sftp(file), corvanthel::tabs::StripMenuAction::duplicate);
  EXPECT_EQ(files.events, (std::vector<std::string>{"reconnect Local ↔ Local", "open local"}));

  strip().runMenuAction(StripRef::terminal(local.id()), corvanthel::tabs::StripMenuAction::rename);
  EXPECT_EQ(strip().editingTabID(), local.id());
  strip().cancelRename();
  strip().runMenuAction(StripRef::terminal(local.id()),
                        corvanthel::tabs::StripMenuAction::togglePin);
  // The entry follows the tab's state: it reads "Pin" for an unpinned tab, as in the manager
  // pane's menu above, and "Unpin" once pinned.
  EXPECT_EQ(titles(strip().menu(StripRef::terminal(local.id())))[2], "Unpin");
  strip().runMenuAction(StripRef::terminal(local.id()),
                        corvanthel::tabs::StripMenuAction::duplicate);
  // The first shell, the telnet tab and the copy just made.
  EXPECT_EQ(sessions_.tabs().size(), 3u) << "a local shell can be duplicated too";

  // "Close Other Tabs" on the telnet tab: the pinned shell stays.
  strip().runMenuAction(StripRef::terminal(telnet.id()),
                        corvanthel::tabs::StripMenuAction::closeOthers);
  EXPECT_EQ(strip().ordered(), (std::vector<StripRef>{StripRef::terminal(local.id()),
                                                      StripRef::terminal(telnet.id())}));
  EXPECT_EQ(files.events.back(), "close Local ↔ Local");
  EXPECT_TRUE(model_->openManagers().empty());
}

TEST(DroppedTerminal, OnlySSHTabsThatAreIdleAndNotInTheirOwnBackoffQualify) {
  using corvanthel::terminal::SourceKind;
  // Three stages of the automatic reconnecting: untouched, between two attempts, and given up. The
  // parked one has the higher attempt count yet qualifies below, so a count above zero alone does
  // not rule a tab out.
  corvanthel::ssh_engine::ReconnectPolicy fresh, backingOff, parked;
  backingOff.attempt = 2;
  parked.attempt = 6;
  parked.isParked = true;
  struct Case {
    const char* what;
    SourceKind kind;
    bool connected, connecting;
    corvanthel::ssh_engine::ReconnectPolicy policy;
    bool dropped;
  };
  // The first row is the plain case that qualifies. The back-off, connecting, connected and local
  // rows each change one thing in it and no longer do. The telnet row uses the parked policy,
  // which does qualify for SSH, so there the kind alone decides.
  const Case cases[] = {
      {"never connected", SourceKind::ssh, false, false, fresh, true},
      {"parked", SourceKind::ssh, false, false, parked, true},
      {"in its back-off", SourceKind::ssh, false, false, backingOff, false},
      {"connecting", SourceKind::ssh, false, true, fresh, false},
      {"connected", SourceKind::ssh, true, false, fresh, false},
      {"telnet", SourceKind::telnet, false, false, parked, false},
      {"local shell", SourceKind::local, false, false, fresh, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(
        corvanthel::main_window::isDroppedTerminal(c.kind, c.connected, c.connecting, c.policy),
        c.dropped)
        << c.what;
  }
}

// The network path coming back (the monitor injected into the application model) makes
// the window reconnect every dropped SSH tab, a parked one included, 250 ms apart; a tab
// whose back-off still runs, a Telnet tab and a local shell are left alone. A parked tab
// also comes back from its menu.
TEST_F(TabStripTest, TheNetworkComingBackAndTheMenuReconnectDroppedSSHTabs) {
  testsupport::TempDir dir;
  corvanthel::platform::Preferences prefs(QString::fromStdString((dir.path() / "app.conf").string()));
  auto keyring = std::make_shared<InMemoryMasterKeyStore>();
  corvanthel::platform::FakeBiometricAuthenticator biometrics;
  shelltest::RecordingBackups backups;
  corvanthel::shell::PaneMemoryStore paneMemory;
  corvanthel::shell::AppModel::Dependencies appDeps;
  // The settings file and the support directory both lie in the temporary directory, so the run
  // leaves the user's own data alone.
  appDeps.supportDirectory = dir.path() / "Corvanthel";
  appDeps.prefs = &prefs;
  appDeps.keyring = keyring;
  appDeps.biometrics = &biometrics;
  appDeps.backups = &backups;
  appDeps.paneMemory = &paneMemory;
  appDeps.kdfMemoryKiB = 8;
  // The application model is handed pointers to the objects above, so they are declared before it
  // and outlive it.
  corvanthel::shell::AppModel app(std::move(appDeps));
  corvanthel::platform::NetworkPathMonitor network;
  app.watch(nullptr, nullptr, &network);

  // Opened before the "never" tab; the reconnects are expected in this same order further down.
  auto& parked = sessions_.open(QStringLiteral("parked"), sshToClosedPort(), std::nullopt,
                                std::nullopt, QUuid::createUuid());
  auto& waiting = sessions_.open(QStringLiteral("never"), sshToClosedPort(), std::nullopt,
                                 std::nullopt, QUuid::createUuid());
  auto& backingOff = sessions_.open(QStringLiteral("backing off"), sshToClosedPort(), std::nullopt,
                                    std::nullopt, QUuid::createUuid());
  openLocal(QStringLiteral("Local"));
  using corvanthel::terminal::testing::waitFor;
  // Each tab starts connecting when it is opened, and a connecting tab does not count as dropped.
  // The test therefore waits until the first attempts have all ended.
  auto idle = [&] {
    return std::all_of(sessions_.tabs().begin(), sessions_.tabs().end(),
                       [](const auto& t) { return !t->isConnecting(); });
  };
  ASSERT_TRUE(waitFor(idle));
  // Collects the delays that tabs ask for and lets one run out when fire is called, so the
  // back-off rounds need no real waiting.
  auto& backoff = services_.backoff;
  MainWindowModel::Dependencies deps;
  deps.database = vault_.db;
  deps.sessions = &sessions_;
  // The fixture's own model has no application model and so no network news. This second window
  // shares the same sessions and is the one under test.
  deps.app = &app;
  MainWindowModel window(std::move(deps));
  // Through its whole back-off until it parks, after `start` asked it to reconnect.
  auto park = [&](corvanthel::terminal::TerminalTab& tab, const std::function<void()>& start) {
    // Taken before start runs, so a delay that is asked for straight away is counted too.
    const std::size_t before = backoff.requested.size();
    start();
    // Each failed attempt asks for one more delay. Starting from 10 requests, the first pass waits
    // for 11 and the sixth for 16, firing the delay each time. The attempt after the sixth delay
    // is expected to fail as well and park the tab.
    for (std::size_t i = 0; i < 6; ++i) {
      if (!waitFor([&] { return backoff.requested.size() == before + i + 1; })) return false;
      backoff.fire();
    }
    return waitFor([&] { return tab.policy().isParked && !tab.isConnecting(); });
  };
  ASSERT_TRUE(park(parked, [&] { parked.reconnect(); }));
  // From its menu, the parked tab starts a fresh round, and parks again.
  ASSERT_TRUE(park(parked, [&] {
    window.strip().runMenuAction(StripRef::terminal(parked.id()),
                                 corvanthel::tabs::StripMenuAction::reconnect);
    // Checked right after the menu action: the parked mark goes at once, without waiting for an
    // attempt to succeed or fail.
    EXPECT_FALSE(parked.policy().isParked);
  }));
  // The third tab starts its own back-off and is left in it.
  const std::size_t before = backoff.requested.size();
  // Its delay is asked for but never fired, which holds the tab in its back-off for the rest of
  // the test.
  backingOff.reconnect();
  ASSERT_TRUE(waitFor([&] { return backoff.requested.size() == before + 1; }));
  // The attempt itself must be over too. Otherwise the tab would be passed over for still
  // connecting, and the check below would say nothing about the back-off.
  ASSERT_TRUE(waitFor([&] { return !backingOff.isConnecting(); }));
  ASSERT_FALSE(corvanthel::main_window::isDroppedTerminal(backingOff));

  std::vector<std::pair<QUuid, qint64>> reconnects;
  QElapsedTimer clock;
  clock.start();
  auto* reconnect = window.sessionReconnect();
  ASSERT_NE(reconnect, nullptr);
  // Notes the time of each start as well as the tab, so that both the order and the spacing can be
  // checked.
  QObject::connect(reconnect, &corvanthel::main_window::SessionReconnect::reconnectStarted,
                   [&](const QUuid& id) { reconnects.emplace_back(id, clock.elapsed()); });

  // The path is lost first, so that the second update is a return and not merely a repeated good
  // state.
  emit network.pathUpdated(false);
  emit network.pathUpdated(true);
  ASSERT_TRUE(waitFor([&] { return reconnects.size() == 2; }, 5000));
  EXPECT_EQ(reconnects[0].first, parked.id());
  EXPECT_EQ(reconnects[1].first, waiting.id());
  // Ten milliseconds less than the real gap, to allow for timers that fire slightly early and for
  // rounding to whole milliseconds.
  EXPECT_GE(reconnects[1].second - reconnects[0].second, 240) << "250 ms apart";
  // Longer than one 250 ms gap, so a third reconnect would have begun by now if one had been
  // queued.
  QTest::qWait(400);
  EXPECT_EQ(reconnects.size(), 2u) << "nothing for the tab in its back-off or the local shell";
  EXPECT_FALSE(parked.policy().isParked) << "a fresh round began";
}

// An editor's chip carries whether its text is unsaved, and the strip tells its view
// when that mark comes or goes - not at every edit that leaves it as it was.
TEST_F(TabStripTest, AnEditorsChipCarriesItsUnsavedTextAndTheStripFollowsIt) {
  FakeEditors editors;
  const QUuid notes = editors.add(QStringLiteral("notes.md"), false);
  const QUuid plain = editors.add(QStringLiteral("plain.txt"), false);
  strip().setEditorTabs(editors.hooks());
  auto chipOf = [&](const QUuid& id) {
    for (const auto& chip : strip().chips()) {
      if (chip.ref == StripRef::editor(id)) return chip;
    }
    ADD_FAILURE() << "no chip for the editor";
    return corvanthel::tabs::StripChip{};
  };
  EXPECT_FALSE(chipOf(notes).unsaved);
  EXPECT_FALSE(chipOf(plain).unsaved);

  // Created after the hooks are set, so the change from adding the two editors is not counted.
  QSignalSpy changed(&strip(), &TabStrip::chipsChanged);
  editors.tabs[notes].dirty = true;  // typed into
  strip().sync();                    // the kind's notice of a change
  EXPECT_EQ(changed.count(), 1);
  EXPECT_TRUE(chipOf(notes).unsaved);
  EXPECT_FALSE(chipOf(plain).unsaved) << "only the edited one";
  // The sync compares the new chips with the old ones: the text was already unsaved, nothing
  // differs, and the count stays at 1.
  strip().sync();  // more typing, still unsaved
  EXPECT_EQ(changed.count(), 1) << "the chips stay as they are";

  editors.tabs[notes].dirty = false;  // saved
  strip().sync();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_FALSE(chipOf(notes).unsaved);

  strip().togglePin(StripRef::editor(notes));
  editors.tabs[notes].dirty = true;
  strip().sync();
  EXPECT_TRUE(chipOf(notes).compact);
  EXPECT_TRUE(chipOf(notes).unsaved) << "the state is the tab's, whatever the chip's form";
}

// Terminals and manager panes close at once; a file tab asks only while transfers are
// still to do, an editor only with unsaved text, and each question's buttons do what
// they say.
TEST_F(TabStripTest, EachKindClosesAtOnceOrAsksAccordingToItsWork) {
  using corvanthel::tabs::CloseAnswer;
  auto& term = openLocal(QStringLiteral("web"));
  model_->openManager(ContentPane::keys());
  FakeFileTabs files;
  const QUuid idle = files.add(QStringLiteral("idle"));
  const QUuid one = files.add(QStringLiteral("one"), 1);
  const QUuid busy = files.add(QStringLiteral("busy"), 2);
  FakeEditors editors;
  const QUuid clean = editors.add(QStringLiteral("clean.txt"), false);
  const QUuid dirty = editors.add(QStringLiteral("notes.md"), true);
  strip().setFileTabs(files.hooks());
  strip().setEditorTabs(editors.hooks());

  strip().requestClose(StripRef::terminal(term.id()));
  strip().requestClose(StripRef::manager(ContentPane::keys()));
  EXPECT_TRUE(sessions_.tabs().empty()) << "a terminal never asks";
  EXPECT_TRUE(model_->openManagers().empty());
  EXPECT_FALSE(strip().closeRequest());

  // The tab about to close is put on show first, to check that the window falls back to the
  // sessions pane.
  model_->setPane(ContentPane::sftp(idle));
  strip().requestClose(StripRef::sftp(idle));
  EXPECT_FALSE(strip().closeRequest()) << "nothing still to do";
  EXPECT_EQ(files.events, std::vector<std::string>{"close idle"});
  EXPECT_EQ(model_->pane(), ContentPane::sessions()) << "the shown tab closed";

  strip().requestClose(StripRef::sftp(one));
  ASSERT_TRUE(strip().closeRequest());
  EXPECT_EQ(strip().closeRequest()->text.title, "Cancel transfers?");
  EXPECT_EQ(strip().closeRequest()->text.message,
            "This SFTP tab has 1 transfer in progress. Closing it will disconnect and cancel "
            "them.");
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::keepOpen);
  EXPECT_FALSE(strip().closeRequest());
  // The file tabs "one" and "busy" are left; "idle" closed above without asking.
  EXPECT_EQ(files.order.size(), 2u) << "Keep Open";

  strip().requestClose(StripRef::sftp(busy));
  // Kept aside because the id is what ties an answer to its question.
  const QUuid asked = strip().closeRequest()->id;
  EXPECT_EQ(strip().closeRequest()->count, 2);
  EXPECT_TRUE(strip().closeRequest()->text.message.contains("has 2 transfers in progress"));
  // The request keeps the number it was made with: the tab now reports 0, but the open question
  // still says 2, matching the text the user is reading.
  files.tabs[busy].pending = 0;  // the count is the one asked about
  EXPECT_EQ(strip().closeRequest()->count, 2);
  // An id that belongs to no open question is ignored, so a late answer cannot close a tab that a
  // newer question is about.
  strip().answerClose(QUuid::createUuid(), CloseAnswer::closeTab);
  EXPECT_TRUE(strip().closeRequest()) << "an answer to another question";
  strip().answerClose(asked, CloseAnswer::closeTab);
  EXPECT_EQ(files.events.back(), "close busy");

  strip().requestClose(StripRef::editor(clean));
  EXPECT_EQ(editors.events, std::vector<std::string>{"close clean.txt"});
  strip().requestClose(StripRef::editor(dirty));
  ASSERT_TRUE(strip().closeRequest());
  EXPECT_EQ(strip().closeRequest()->text.title, "Discard unsaved changes?");
  EXPECT_EQ(strip().closeRequest()->text.message,
            "“notes.md” has unsaved changes that will be lost.");
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::keepEditing);
  EXPECT_EQ(editors.order.size(), 1u);
  strip().requestClose(StripRef::editor(dirty));
  ASSERT_TRUE(strip().closeRequest());
  const auto buttons = strip().closeRequest()->text.buttons;
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0].label, "Save") << "closing never has to cost the text";
  EXPECT_EQ(buttons[0].answer, CloseAnswer::save);
  // Save closes the question and starts the save, but the tab stays until the save reports back:
  // failure keeps it open, success closes it.
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::save);
  EXPECT_EQ(editors.events.back(), "save notes.md");
  editors.finishSave(false);
  EXPECT_EQ(editors.order.size(), 1u) << "a failed save keeps the tab";
  // The failed save left the text unsaved, so the same question comes up again.
  strip().requestClose(StripRef::editor(dirty));
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::save);
  editors.finishSave(true);
  EXPECT_EQ(editors.events.back(), "close notes.md");
  EXPECT_TRUE(editors.order.empty());
  const QUuid other = editors.add(QStringLiteral("other.md"), true);
  strip().requestClose(StripRef::editor(other));
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::discard);
  EXPECT_EQ(editors.events.back(), "close other.md");
}

// A group closes at once without unsaved editors; with some, it asks once: Cancel
// closes nothing, Discard All closes everything unsaved, Save All saves one after
// another and closes the group after the last save - keeping an editor whose save failed.
TEST_F(TabStripTest, AGroupWithUnsavedEditorsAsksOnceAndSaveAllSavesInTurn) {
  using corvanthel::tabs::CloseAnswer;
  auto& term = openLocal(QStringLiteral("web"));
  FakeFileTabs files;
  const QUuid busy = files.add(QStringLiteral("busy"), 3);
  FakeEditors editors;
  const QUuid a = editors.add(QStringLiteral("a.txt"), true);
  const QUuid plain = editors.add(QStringLiteral("plain.txt"), false);
  const QUuid b = editors.add(QStringLiteral("b.txt"), true);
  strip().setFileTabs(files.hooks());
  strip().setEditorTabs(editors.hooks());
  // Mixes the cases on purpose: a file tab with transfers to do, two unsaved editors, and a clean
  // one between them.
  const std::vector<StripRef> group{StripRef::sftp(busy), StripRef::editor(a),
                                    StripRef::editor(plain), StripRef::editor(b)};

  // The question names only the unsaved editors. The three pending transfers of the file tab are
  // not asked about, although closing that tab alone would ask.
  strip().closeStripRefs(group);
  ASSERT_TRUE(strip().closeRequest());
  EXPECT_EQ(strip().closeRequest()->text.title, "Unsaved changes");
  EXPECT_EQ(strip().closeRequest()->text.message, "2 files have unsaved changes: a.txt, b.txt");
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::cancel);
  EXPECT_TRUE(files.events.empty());
  EXPECT_TRUE(editors.events.empty());

  strip().closeStripRefs(group);
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::saveAll);
  EXPECT_FALSE(strip().closeRequest()) << "the alert goes before any save";
  EXPECT_EQ(editors.events, std::vector<std::string>{"save a.txt"}) << "one save at a time";
  // Finishing the first save runs the strip's callback, which starts the second one from within
  // it; hence the new event straight away.
  editors.finishSave(true);
  EXPECT_EQ(editors.events, (std::vector<std::string>{"save a.txt", "save b.txt"}));
  // All three editors are still open, even a.txt, which is already saved.
  EXPECT_EQ(editors.order.size(), 3u) << "nothing closes before the last save";
  // As the last save has now answered, the group closes even though this one failed. The file tab,
  // a.txt and plain.txt go, and only b.txt is held back.
  editors.finishSave(false);
  EXPECT_EQ(files.events, std::vector<std::string>{"close busy"})
      << "a file tab of a group closes whatever its transfers";
  EXPECT_EQ(editors.order, std::vector<QUuid>{b}) << "the failed one stays, unsaved";

  // One unsaved editor: the number 1 and "file", the verb unchanged.
  strip().closeStripRefs({StripRef::editor(b), StripRef::terminal(term.id())});
  EXPECT_EQ(strip().closeRequest()->text.message, "1 file have unsaved changes: b.txt");
  // Closes the rest of the group along with the unsaved editor, so the terminal goes too.
  strip().answerClose(strip().closeRequest()->id, CloseAnswer::discardAll);
  EXPECT_TRUE(editors.order.empty());
  EXPECT_TRUE(sessions_.tabs().empty());

  // Without unsaved editors the group closes at once, in its order.
  const QUuid c = editors.add(QStringLiteral("c.txt"), false);
  strip().closeStripRefs({StripRef::editor(c)});
  EXPECT_FALSE(strip().closeRequest());
  EXPECT_EQ(editors.events.back(), "close c.txt");
}

TEST_F(TabStripTest, ClosingAPinnedTabOfAGroupUnpinsIt) {
  auto& term = openLocal(QStringLiteral("web"));
  const StripRef ref = StripRef::terminal(term.id());
  strip().togglePin(ref);
  // Must take the tab out of the pinned list as well as close it; a leftover entry would keep a
  // chip for a tab that no longer exists.
  strip().closeStripRef(ref);
  EXPECT_TRUE(strip().order().pinnedOrder.empty());
  EXPECT_TRUE(strip().ordered().empty());
}

}  // namespace
