/*
 * Exercises the main window's model against an open test vault, checking what reaches its lists,
 * tab strip, sheets, file tabs and status, and in which order. A reload reads the vault off the
 * test's thread and reports back through signals, so the tests spin the Qt event loop until a
 * signal or a condition arrives and only then look at the state. The fixture supplies the vault
 * and one event log that the forwarding callbacks and the list signal share, which lets a test
 * compare the order of steps that come from different places. Tests needing terminals create the
 * sessions model before the window's model and hand it in as a dependency, so it outlives the
 * model that points to it. The last two tests cover a lock: one during a reconnect, one while a
 * key is still loading.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest/QTest>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/host-routing/VaultLockGate.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/ShownTab.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarOperations.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "ssh-engine/tests/TestSupport.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/PaneMemory.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using corvanthel::main_window::MainWindowModel;
using corvanthel::main_window::SidebarSheet;
using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;

// Each test gets its own vault and an empty event log. Models are locals of the test body, so they
// are destroyed before these members, which their callbacks reach through the captured fixture
// pointer.
class MainWindowModelTest : public ::testing::Test {
 protected:
  // Builds a model on the fixture's vault with both forwarding callbacks wired to the event log.
  // An empty readLists is passed on as it is, so a test supplies one only to control the reading.
  // The adjust callback is where sessions, pane memory or a key loader are added.
  std::unique_ptr<MainWindowModel> makeModel(
      std::function<corvanthel::main_window::VaultLists(const corvanthel::vault_store::VaultDatabase&)>
          readLists = {},
      const std::function<void(MainWindowModel::Dependencies&)>& adjust = {}) {
    MainWindowModel::Dependencies deps;
    deps.database = vault_.db;
    deps.readLists = std::move(readLists);
    deps.forwarding.setDatabase = [this](std::shared_ptr<corvanthel::vault_store::VaultDatabase> db) {
      // Recording whether the pointer is the fixture's own catches a handover of some other
      // database, which a plain "called" entry would miss.
      events_.push_back(db == vault_.db ? "database" : "other database");
    };
    deps.forwarding.reconcile = [this] { events_.push_back("reconcile"); };
    // Runs after the defaults are set and before the dependencies are moved into the model, so a
    // test can add to them or replace them. Changes made after the move would not reach the model.
    if (adjust) adjust(deps);
    auto model = std::make_unique<MainWindowModel>(std::move(deps));
    // Connected before the model is returned, so even the first filling of the lists is logged.
    QObject::connect(model.get(), &MainWindowModel::listsChanged,
                     [this] { events_.push_back("lists"); });
    return model;
  }

  // The spy is created after the caller has started the reload. That works because the reload's
  // end is delivered by the event loop, which first runs again inside wait(); a signal sent from
  // within reload() itself would be missed and this would time out. The assertion leaves only this
  // helper, so a caller that must stop on a timeout wraps the call in ASSERT_NO_FATAL_FAILURE.
  void waitForReload(MainWindowModel& model) {
    QSignalSpy done(&model, &MainWindowModel::reloaded);
    ASSERT_TRUE(done.wait(10000));
  }

  vaulttest::OpenVault vault_;
  // Entries are "database" or "other database", "reconcile" and "lists", in the order they
  // happened. Tests clear it after their setup reload when they want just the effects of one
  // action.
  std::vector<std::string> events_;
};

// Forwardings are reconciled twice on start: once right after the handover, before any list is
// read, and again when the lists have arrived. The whole log is compared, so a missing, extra or
// swapped step fails.
TEST_F(MainWindowModelTest, StartHandsTheDatabaseOverReadsTheListsAndReconcilesAfterThem) {
  auto& db = *vault_.db;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  ASSERT_TRUE(
      db.repository<corvanthel::vault_store::HostGroupRecord>().insert(vaulttest::groupRecord("G1", "V1")));
  // Two hosts against one record of every other kind make a host count taken from another table
  // show up.
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(vaulttest::hostRecord("H2", "V1")));
  ASSERT_TRUE(db.repository<corvanthel::vault_store::KeyRecord>().insert(vaulttest::keyRecord("K1")));
  ASSERT_TRUE(
      db.repository<corvanthel::vault_store::IdentityRecord>().insert(vaulttest::identityRecord("I1", "K1")));

  auto model = makeModel();
  EXPECT_FALSE(model->isLoaded());
  EXPECT_EQ(model->pane(), ContentPane::sessions());
  model->start();
  waitForReload(*model);
  EXPECT_EQ(events_, (std::vector<std::string>{"database", "reconcile", "lists", "reconcile"}));
  const auto& lists = model->lists();
  EXPECT_EQ(lists.vaults.size(), 1u);
  EXPECT_EQ(lists.hosts.size(), 2u);
  EXPECT_EQ(lists.groups.size(), 1u);
  EXPECT_EQ(lists.identities.size(), 1u);
  EXPECT_EQ(lists.keys.size(), 1u);

  // A later write shows after the next reload.
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().remove("H1"));
  // The write went straight to the repository, past the model, so the lists still hold both hosts
  // until this explicit reload. Checking that the remaining id is H2 shows that the right row
  // went, not just that one did.
  model->reload();
  waitForReload(*model);
  ASSERT_EQ(model->lists().hosts.size(), 1u);
  EXPECT_EQ(model->lists().hosts[0].id, "H2");
}

// The first reload reads, then is held until the second has read the vault after a write
// and shown it: the first's older reading, finishing last, is dropped.
TEST_F(MainWindowModelTest, AnOlderReadingThatFinishesLastIsDropped) {
  auto& db = *vault_.db;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
  // Two promises fix the interleaving: firstRead tells the test that the old reading has been
  // taken, and release lets that reading finish. Without them the outcome would depend on thread
  // timing.
  std::promise<void> firstRead;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Atomic because the two readings can run on different worker threads at once. The
  // post-increment gives 0 to exactly one call, so only the first reading is held.
  std::atomic<int> reads = 0;
  auto model = makeModel([&](const corvanthel::vault_store::VaultDatabase& database) {
    // The vault is read before the block, not after it. The held result therefore contains only
    // H1, and showing it late would visibly take H2 away again.
    auto lists = corvanthel::main_window::readVaultLists(database);
    if (reads++ == 0) {
      firstRead.set_value();
      released.wait();
    }
    return lists;
  });
  // Let go before the model goes, whatever happens: its destructor waits for its workers.
  struct Release {
    std::promise<void>& promise;
    bool done = false;
    void operator()() {
      if (!std::exchange(done, true)) promise.set_value();
    }
    ~Release() { (*this)(); }
  } letGo{release};
  // One spy covers both reloads, so its count tells which of them has finished: 1 after the second
  // reload, 2 after the held first one.
  QSignalSpy finished(model.get(), &MainWindowModel::reloaded);

  model->reload();
  // H2 must not be inserted until the first reading is complete, or that reading could already
  // include it and the two results would be equal.
  firstRead.get_future().wait();
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(vaulttest::hostRecord("H2", "V1")));
  model->reload();
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, 10000));
  EXPECT_EQ(model->lists().hosts.size(), 2u);

  letGo();
  // A dropped reading still signals that its reload ended, which is what lets the test wait for
  // it. It does not signal changed lists or reconcile, so the log below holds a single pair from
  // the newer reading. There is no "database" entry because start() was not called.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 10000));
  EXPECT_EQ(model->lists().hosts.size(), 2u) << "the newer reading stays";
  EXPECT_EQ(events_, (std::vector<std::string>{"lists", "reconcile"}));
}

TEST_F(MainWindowModelTest, ASidebarWriteIsFollowedByAReloadAndAReconcile) {
  auto& db = *vault_.db;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
  auto model = makeModel();
  model->reload();
  waitForReload(*model);
  // Sidebar rows are keyed by kind and id, here "host:H1". Finding the row first shows that the
  // sidebar was filled from the reloaded lists before it is asked to rename anything.
  ASSERT_GE(model->sidebar().rowOf("host:H1"), 0);
  // Drops the "lists" and "reconcile" of the setup reload, so the comparison at the end sees only
  // what the rename caused.
  events_.clear();
  model->sidebarOperations().renameHost("H1", "renamed");
  waitForReload(*model);
  ASSERT_EQ(model->lists().hosts.size(), 1u);
  EXPECT_EQ(model->lists().hosts[0].label, "renamed");
  EXPECT_EQ(events_, (std::vector<std::string>{"lists", "reconcile"}));
}

// The host sheet's save is followed by the reload and the reconcile even when the sheet
// is cancelled while the save runs: the host is in the vault, so it must be in the lists
// and its forwardings must follow.
TEST_F(MainWindowModelTest, AHostSheetCancelledDuringItsSaveStillReloadsAndReconciles) {
  auto& db = *vault_.db;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  auto model = makeModel();
  model->reload();
  waitForReload(*model);
  events_.clear();

  auto editor = model->makeHostEditor(SidebarSheet::newHost(std::string("V1"), std::nullopt));
  QSignalSpy loaded(editor.get(), &corvanthel::host_editor::HostEditorModel::listsLoaded);
  // The spy is already in place, and the edit waits for the editor's own lists to arrive, so the
  // fields are set on an editor that has finished loading.
  editor->loadLists();
  ASSERT_TRUE(loaded.wait(10000));
  editor->edit([](corvanthel::host_editor::HostEditorState& s) {
    s.label = "saved while cancelled";
    s.address = "10.0.0.7";
    s.username = "root";
  });
  // Copied out because the editor is destroyed before the saved row is compared with this id.
  const std::string id = editor->state().recordID;
  // Created before the save starts, so the reload that follows it cannot slip past unseen.
  QSignalSpy reloaded(model.get(), &MainWindowModel::reloaded);
  editor->save();
  // Proves that the cancel on the next line falls inside the save. If the save had already ended
  // here, the test would pass without covering the case it is about.
  ASSERT_TRUE(editor->saving());
  editor.reset();  // Cancel: the sheet goes with its model
  ASSERT_TRUE(reloaded.wait(10000));
  EXPECT_EQ(events_, (std::vector<std::string>{"lists", "reconcile"}));
  ASSERT_EQ(model->lists().hosts.size(), 1u);
  EXPECT_EQ(model->lists().hosts[0].id, id);
  EXPECT_EQ(model->lists().hosts[0].label, "saved while cancelled");
}

TEST_F(MainWindowModelTest, AnUnreadableTableEmptiesItsListOnly) {
  auto& db = *vault_.db;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  ASSERT_TRUE(db.repository<corvanthel::vault_store::KeyRecord>().insert(vaulttest::keyRecord("K1")));
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
  // Raw SQL puts a value into the row that the host repository cannot turn back into a record. One
  // such row empties the whole host list, while vaults and keys, read from their own tables, keep
  // their single entries, and the reconcile still follows.
  vaulttest::execute(db, "UPDATE host SET conn_type = 'carrier-pigeon'");
  auto model = makeModel();
  model->reload();
  waitForReload(*model);
  EXPECT_TRUE(model->lists().hosts.empty());
  EXPECT_EQ(model->lists().vaults.size(), 1u);
  EXPECT_EQ(model->lists().keys.size(), 1u);
  EXPECT_EQ(events_.back(), "reconcile");
}

TEST_F(MainWindowModelTest, SheetsAreKeptByIdentity) {
  auto model = makeModel();
  QSignalSpy changed(model.get(), &MainWindowModel::sheetChanged);
  // This model was not started or reloaded, so its lists are empty and there is no vault to put a
  // new host in.
  model->requestNewHost();
  EXPECT_FALSE(model->sheet()) << "no vault: new host does nothing";

  corvanthel::vault_store::HostRecord host = vaulttest::hostRecord("H1", "V1");
  struct Case {
    SidebarSheet sheet;
    const char* id;
  };
  // Sheets about one record carry its id, as in "edit-host-H1" against "connect-H1" for the same
  // host. Both new-host cases share "new-host" although one targets a vault and the other a group:
  // the target is content, not identity.
  const Case cases[] = {
      {SidebarSheet::editVault(vaulttest::vaultRecord("V1")), "edit-vault-V1"},
      {SidebarSheet::newHost(std::string("V1"), std::nullopt), "new-host"},
      {SidebarSheet::newHost(std::nullopt, std::string("G1")), "new-host"},
      {SidebarSheet::editHost(host), "edit-host-H1"},
      {SidebarSheet::connect(host), "connect-H1"},
      {SidebarSheet::newVault(), "new-vault"},
      {SidebarSheet::exportVault(), "export-vault"},
      {SidebarSheet::importVault(), "import"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.sheet.id(), c.id);

  model->setSheet(SidebarSheet::newHost(std::string("V1"), std::nullopt));
  // The id is "new-host" both times, so the change count stays at 1, yet the stored sheet now
  // names V2. Whoever listens only to sheetChanged is not told of such a replacement. Going to the
  // connect sheet and then to none changes the identity each time, giving 2 and 3.
  model->setSheet(SidebarSheet::newHost(std::string("V2"), std::nullopt));
  EXPECT_EQ(changed.count(), 1) << "the same identity keeps the shown sheet";
  EXPECT_EQ(model->sheet()->vaultID, std::string("V2"));
  model->setSheet(SidebarSheet::connect(host));
  EXPECT_EQ(changed.count(), 2);
  model->setSheet(std::nullopt);
  EXPECT_EQ(changed.count(), 3);
  EXPECT_FALSE(model->sheet());
}

TEST_F(MainWindowModelTest, ManagerPanesOpenOnceAndClosingShowsTheTerminals) {
  auto model = makeModel();
  model->openManager(ContentPane::keys());
  model->openManager(ContentPane::forwarding());
  // Opening a manager that is already open shows it again without a second entry and without
  // moving it: keys stays ahead of forwarding in the list while becoming the shown pane.
  model->openManager(ContentPane::keys());
  model->openManager(ContentPane::sessions());  // no manager: ignored
  EXPECT_EQ(model->openManagers(),
            (std::vector<ContentPane>{ContentPane::keys(), ContentPane::forwarding()}));
  EXPECT_EQ(model->pane(), ContentPane::keys());
  model->closeManagerPane(ContentPane::forwarding());
  EXPECT_EQ(model->pane(), ContentPane::keys()) << "closing another pane keeps the shown one";
  model->closeManagerPane(ContentPane::keys());
  EXPECT_TRUE(model->openManagers().empty());
  EXPECT_EQ(model->pane(), ContentPane::sessions());
}

// The panes' remembered folders and view settings come from the vault when the window
// starts, before the lists (and a restored layout with them), and what a pane remembers
// afterwards is written back to the vault half a second later.
TEST_F(MainWindowModelTest, StartReadsThePanesMemoryBeforeTheListsAndWritesChangesBack) {
  using corvanthel::file_transfer::PaneMemory;
  using corvanthel::shell::PaneMemoryStore;
  PaneMemory stored;
  stored.setFolder("/srv/data", PaneMemory::hostKey("H1"));
  stored.setViewPrefs({"size", false, true}, PaneMemory::hostKey("H1"));
  ASSERT_TRUE(vault_.db->meta().setJSON(PaneMemoryStore::kMetaKey, stored.toJson()));
  // The dependencies hold a plain pointer to this store, so it is declared before the model and
  // outlives it.
  PaneMemoryStore memory;
  auto model = makeModel({}, [&](MainWindowModel::Dependencies& deps) { deps.paneMemory = &memory; });
  std::optional<PaneMemory> atFirstLists;
  QObject::connect(model.get(), &MainWindowModel::listsChanged, [&] {
    // Keeps only the first snapshot. A later one could hold the right memory even if it had been
    // read after the lists, which is the order this test rules out.
    if (!atFirstLists) atFirstLists = memory.memory();
  });
  model->start();
  ASSERT_NO_FATAL_FAILURE(waitForReload(*model));
  ASSERT_TRUE(atFirstLists.has_value());
  EXPECT_EQ(*atFirstLists, stored);

  memory.setFolder("/srv/other", PaneMemory::hostKey("H2"));
  // Creating the spy after the change is early enough, because the write is delayed and its signal
  // arrives once wait() runs the event loop.
  QSignalSpy saved(&memory, &PaneMemoryStore::saved);
  ASSERT_TRUE(saved.wait(10000));
  const auto json = vault_.db->meta().getJSON(PaneMemoryStore::kMetaKey);
  // The result has two layers, and both must hold before the value is used: the outer one and the
  // stored JSON inside it.
  ASSERT_TRUE(json && *json);
  const auto read = PaneMemory::fromJson(nlohmann::json::parse((*json)->dump()));
  ASSERT_TRUE(read);
  EXPECT_EQ(read->folder(PaneMemory::hostKey("H2")), "/srv/other");
  // Remembering a folder for H2 must not lose what was stored for H1, since both hosts live in one
  // JSON value that is written back under a single key.
  EXPECT_EQ(read->viewPrefs(PaneMemory::hostKey("H1")), stored.viewPrefs(PaneMemory::hostKey("H1")));
}

// The strip follows the open tabs by itself: terminals of the sessions model and the
// window's manager panes, each once, new ones at the unpinned end, closed ones gone from
// both zones; a pinned chip is compact, and a click shows its tab.
TEST_F(MainWindowModelTest, TheStripFollowsTheOpenTabsAndShowsTheChosenOne) {
  corvanthel::terminal::testing::Services tabServices;
  corvanthel::terminal::SessionsModel sessions(tabServices.services());
  auto model =
      makeModel({}, [&](MainWindowModel::Dependencies& deps) { deps.sessions = &sessions; });
  auto& strip = model->strip();
  QSignalSpy changes(&strip, &corvanthel::main_window::TabStrip::orderChanged);
  auto& a = sessions.open("a", corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt,
                          QUuid::createUuid());
  auto& b = sessions.open("b", corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt,
                          QUuid::createUuid());
  model->openManager(ContentPane::keys());
  const StripRef ta = StripRef::terminal(a.id()), tb = StripRef::terminal(b.id());
  const StripRef keys = StripRef::manager(ContentPane::keys());
  EXPECT_EQ(strip.ordered(), (std::vector<StripRef>{ta, tb, keys}));
  // A lower bound: three tabs were opened, and one opening may report more than one change of
  // order.
  EXPECT_GE(changes.count(), 3);

  // Pinning moves the chip from last place to the front, since the pinned zone comes before the
  // unpinned one; the two terminals keep their order behind it.
  strip.togglePin(keys);
  EXPECT_EQ(strip.ordered(), (std::vector<StripRef>{keys, ta, tb}));
  const auto chips = strip.chips();
  ASSERT_EQ(chips.size(), 3u);
  EXPECT_TRUE(chips[0].compact);
  EXPECT_EQ(chips[0].title, "Keys");
  EXPECT_TRUE(chips[0].active) << "the opened manager is shown";
  EXPECT_FALSE(chips[1].compact);
  EXPECT_EQ(chips[1].title, "a");
  EXPECT_TRUE(chips[1].isTerminal);

  strip.select(ta);
  EXPECT_EQ(model->pane(), ContentPane::sessions());
  EXPECT_EQ(sessions.activeTabID(), a.id());
  EXPECT_TRUE(strip.chips()[1].active);

  // Dragging b over a swaps the two, turning keys, a, b into keys, b, a. Entering the pinned chip
  // afterwards changes nothing, so the order reached before it is the one that stays when the drag
  // ends.
  strip.beginDrag(tb);
  strip.dragEntered(ta);
  strip.dragEntered(keys);  // the pinned zone: no crossing
  strip.endDrag();
  EXPECT_EQ(strip.ordered(), (std::vector<StripRef>{keys, tb, ta}));

  // Copied before closing, because b refers to a tab that the close removes. The id is needed
  // again below to try pinning a tab that is gone.
  const QUuid closed = b.id();
  sessions.close(closed);
  model->closeManagerPane(ContentPane::keys());
  EXPECT_EQ(strip.ordered(), (std::vector<StripRef>{ta}));
  EXPECT_TRUE(strip.order().pinnedOrder.empty());
  strip.togglePin(StripRef::terminal(closed));
  EXPECT_TRUE(strip.order().pinnedOrder.empty()) << "a closed tab is not pinned";
  sessions.close(a.id());
}

// A file-manager tab with a copy still queued asks before it closes; the safe answer keeps
// it with its queue, "Close Tab" closes it and the copy never happens. With nothing left
// to do it closes at once.
TEST_F(MainWindowModelTest, AFileTabWithTransfersToDoAsksBeforeClosing) {
  using corvanthel::tabs::CloseAnswer;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string from = dir.path().toStdString() + "/from.bin";
  const std::string to = dir.path().toStdString() + "/to.bin";
  std::ofstream(from, std::ios::binary) << "bytes";
  auto model = makeModel();
  model->openLocalFileTab();
  ASSERT_EQ(model->fileTabs().tabs().size(), 1u);
  auto& tab = *model->fileTabs().tabs().front();
  const QUuid id = tab.id();
  EXPECT_EQ(model->pane(), ContentPane::sftp(id));
  auto local = std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false);
  // The size given, 5, is the length of the "bytes" content written above. The same local provider
  // serves as source and destination, so no server is needed.
  tab.engine().enqueue(
      corvanthel::file_transfer::TransferJob(local, from, local, to, 5, corvanthel::file_transfer::ConflictPolicy::ask));

  auto& strip = model->strip();
  strip.requestClose(StripRef::sftp(id));
  ASSERT_TRUE(strip.closeRequest());
  EXPECT_EQ(strip.closeRequest()->text.title, "Cancel transfers?");
  EXPECT_EQ(strip.closeRequest()->count, 1);
  const auto& buttons = strip.closeRequest()->text.buttons;
  // The default button is looked up by its flag instead of its position, so the check is about
  // what Return does, whatever the order of the buttons.
  const auto safe = std::find_if(buttons.begin(), buttons.end(),
                                 [](const auto& button) { return button.isDefault; });
  ASSERT_NE(safe, buttons.end());
  EXPECT_EQ(safe->answer, CloseAnswer::keepOpen) << "Return keeps the tab";
  // An answer names the request it belongs to. After keepOpen the tab, its one pending transfer
  // and the shown pane are as before, and a second close has to ask again.
  strip.answerClose(strip.closeRequest()->id, safe->answer);
  ASSERT_NE(model->fileTabs().find(id), nullptr);
  EXPECT_EQ(tab.pendingTransfers(), 1);
  EXPECT_EQ(model->pane(), ContentPane::sftp(id));

  strip.requestClose(StripRef::sftp(id));
  ASSERT_TRUE(strip.closeRequest());
  strip.answerClose(strip.closeRequest()->id, CloseAnswer::closeTab);
  EXPECT_EQ(model->fileTabs().find(id), nullptr);
  EXPECT_TRUE(strip.ordered().empty());
  EXPECT_EQ(model->pane(), ContentPane::sessions());
  // Gives the event loop and the workers time to carry out a copy that had survived the close.
  // Without the pause, the missing file would prove nothing.
  QTest::qWait(300);
  EXPECT_FALSE(std::filesystem::exists(to)) << "the queued copy was cancelled with the tab";

  model->openLocalFileTab();
  const QUuid idle = model->fileTabs().tabs().front()->id();
  strip.requestClose(StripRef::sftp(idle));
  EXPECT_FALSE(strip.closeRequest()) << "nothing to do: no question";
  EXPECT_EQ(model->fileTabs().find(idle), nullptr);
}

// The File menu's Close Tab closes the tab that is shown, of whichever kind, the way its
// chip's close does; a terminal that is open but not shown is never the one closed, and
// with nothing shown there is nothing to close.
TEST_F(MainWindowModelTest, CloseTabClosesOnlyTheShownTabAskingWhatItsKindAsks) {
  using corvanthel::main_window::closeShownTab;
  using corvanthel::main_window::shownTab;
  using corvanthel::tabs::CloseAnswer;
  corvanthel::terminal::testing::Services tabServices;
  corvanthel::terminal::SessionsModel sessions(tabServices.services());
  auto model =
      makeModel({}, [&](MainWindowModel::Dependencies& deps) { deps.sessions = &sessions; });
  // Counted with lower bounds only, as the test cares that opening tabs is noticed, not how many
  // notifications one opening gives.
  int changes = 0;
  QObject context;
  corvanthel::main_window::watchShownTab(*model, &context, [&] { ++changes; });
  EXPECT_FALSE(shownTab(*model).has_value()) << "no tab at all";
  EXPECT_FALSE(closeShownTab(*model));

  auto& a = sessions.open("a", corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt,
                          QUuid::createUuid());
  auto& b = sessions.open("b", corvanthel::terminal::LocalSource{}, std::nullopt, std::nullopt,
                          QUuid::createUuid());
  // The ids are copied while both tabs exist; they are compared later, after the tabs behind the
  // references have been closed.
  const QUuid ida = a.id(), idb = b.id();
  EXPECT_GE(changes, 2);
  EXPECT_EQ(shownTab(*model), StripRef::terminal(idb)) << "the active terminal shows";

  // A manager pane shown: it closes, and the terminals behind it stay.
  model->openManager(ContentPane::keys());
  EXPECT_EQ(shownTab(*model), StripRef::manager(ContentPane::keys()));
  // The result tells whether there was a shown tab to act on, not whether it is gone. It is true
  // here, where the pane closes at once, and also for the file tab below, where the call only
  // raises the question.
  ASSERT_TRUE(closeShownTab(*model));
  EXPECT_TRUE(model->openManagers().empty());
  EXPECT_EQ(sessions.tabs().size(), 2u) << "no terminal the user did not see was closed";
  EXPECT_EQ(model->pane(), ContentPane::sessions());

  // A file-manager tab with a copy to do asks first; the terminals are not touched.
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string from = dir.path().toStdString() + "/from.bin";
  std::ofstream(from, std::ios::binary) << "bytes";
  model->openLocalFileTab();
  auto& files = *model->fileTabs().tabs().front();
  const QUuid idf = files.id();
  auto local = std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false);
  files.engine().enqueue(corvanthel::file_transfer::TransferJob(
      local, from, local, dir.path().toStdString() + "/to.bin", 5,
      corvanthel::file_transfer::ConflictPolicy::ask));
  EXPECT_EQ(shownTab(*model), StripRef::sftp(idf));
  ASSERT_TRUE(closeShownTab(*model));
  ASSERT_TRUE(model->strip().closeRequest());
  EXPECT_EQ(model->strip().closeRequest()->text.title, "Cancel transfers?");
  model->strip().answerClose(model->strip().closeRequest()->id, CloseAnswer::closeTab);
  EXPECT_EQ(model->fileTabs().find(idf), nullptr);
  EXPECT_EQ(sessions.tabs().size(), 2u);

  // An editor shown closes through its own close (nothing unsaved: at once).
  model->openLocalFileTab();
  const QUuid origin = model->fileTabs().tabs().front()->id();
  auto& editor = model->openEditorTab(local, from, true);
  EXPECT_EQ(shownTab(*model), StripRef::editor(editor.id()));
  ASSERT_TRUE(closeShownTab(*model));
  EXPECT_TRUE(model->editorTabs().tabs().empty());
  EXPECT_EQ(model->pane(), ContentPane::sftp(origin)) << "back to the tab it was opened from";
  EXPECT_EQ(sessions.tabs().size(), 2u);

  // The last file tab goes; then the terminals show, and each use closes the active one.
  ASSERT_TRUE(closeShownTab(*model));
  EXPECT_TRUE(model->fileTabs().tabs().empty());
  EXPECT_EQ(shownTab(*model), StripRef::terminal(idb));
  // b was active and goes, which makes a the active terminal, so the next call closes a. After
  // that nothing is shown and the call returns false again.
  ASSERT_TRUE(closeShownTab(*model));
  EXPECT_EQ(sessions.tabs().size(), 1u);
  EXPECT_EQ(sessions.tab(idb), nullptr) << "the shown terminal went";
  EXPECT_EQ(shownTab(*model), StripRef::terminal(ida)) << "the one left is active";
  ASSERT_TRUE(closeShownTab(*model));
  EXPECT_TRUE(sessions.tabs().empty());
  EXPECT_FALSE(shownTab(*model).has_value());
  EXPECT_FALSE(closeShownTab(*model));
}

// The status bar tells of the tab that is shown: a terminal's state, a file-manager tab's
// (connected once its panes reach what they show, not while one failed), and the counts
// for the other kinds.
TEST_F(MainWindowModelTest, TheStatusTellsOfTheShownTab) {
  using corvanthel::main_window::shownConnection;
  corvanthel::terminal::testing::Services tabServices;
  corvanthel::terminal::SessionsModel sessions(tabServices.services());
  auto model =
      makeModel({}, [&](MainWindowModel::Dependencies& deps) { deps.sessions = &sessions; });
  EXPECT_FALSE(shownConnection(*model)) << "nothing shown: the counts";
  auto& term = sessions.open("shell", corvanthel::terminal::LocalSource{}, std::nullopt,
                             std::nullopt, QUuid::createUuid());
  ASSERT_TRUE(shownConnection(*model));
  EXPECT_EQ(shownConnection(*model)->title, term.title());

  model->openLocalFileTab();
  auto& files = *model->fileTabs().tabs().front();
  // The left pane opens asynchronously. It counts as settled when it has a provider and no
  // connecting label; checking earlier would find the tab still connecting.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return files.left().provider() && !files.left().connectingLabel(); }, 10000));
  ASSERT_TRUE(shownConnection(*model));
  // The right pane has no connection at this point and the tab still counts as connected: a pane
  // for which nothing was chosen does not hold the status back, unlike one that failed or is
  // connecting.
  EXPECT_TRUE(shownConnection(*model)->connected) << "the file tab shown, not the terminal";
  EXPECT_EQ(shownConnection(*model)->title, files.title());
  files.right().setFailedMessage(QStringLiteral("Connection refused"));
  EXPECT_FALSE(shownConnection(*model)->connected);
  // The failure is cleared before the connecting label is set, so the next check depends on the
  // label alone.
  files.right().setFailedMessage(std::nullopt);
  files.right().setConnectingLabel(QStringLiteral("web-1"));
  EXPECT_FALSE(shownConnection(*model)->connected) << "still connecting";
  files.right().setConnectingLabel(std::nullopt);

  model->openManager(ContentPane::keys());
  EXPECT_FALSE(shownConnection(*model)) << "a manager pane: the counts";
}

// The toolbar's local file tab: the left pane opens on the local disk and has the
// keyboard; the right pane is left without a connection, for the user to choose one.
TEST_F(MainWindowModelTest, ANewLocalFileTabOpensTheLeftPaneAndLeavesTheRightToChoose) {
  using corvanthel::file_tab::Side;
  auto model = makeModel();
  model->openLocalFileTab();
  ASSERT_EQ(model->fileTabs().tabs().size(), 1u);
  auto& tab = *model->fileTabs().tabs().front();
  EXPECT_EQ(model->pane(), ContentPane::sftp(tab.id()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return tab.left().provider() && !tab.left().connectingLabel(); }, 10000));
  EXPECT_EQ(tab.activeSide(), Side::left);
  // The right pane's emptiness can only be checked after a pause, as a connection started by
  // mistake would need event loop time to show.
  QTest::qWait(200);
  EXPECT_EQ(tab.right().provider(), nullptr) << "the right pane waits for a choice";
  EXPECT_FALSE(tab.right().connectingLabel().has_value());
  EXPECT_FALSE(tab.right().failedMessage().has_value());
  EXPECT_EQ(tab.label(), "Local");
}

TEST_F(MainWindowModelTest, ConnectErrorAndSecurityFlags) {
  auto model = makeModel();
  QSignalSpy errors(model.get(), &MainWindowModel::connectErrorChanged);
  // An empty string and no value are different states: the first is an error without text, the
  // second means no alert. Setting empty, none and then a text makes three changes, hence the
  // count of 3.
  model->setConnectError(QString());
  EXPECT_EQ(model->connectError(), QString()) << "an empty message still shows the alert";
  model->setConnectError(std::nullopt);
  model->setConnectError(QStringLiteral("The jump-host chain has a loop."));
  EXPECT_EQ(errors.count(), 3);
  model->setShowSecurity(true);
  EXPECT_TRUE(model->showSecurity());
}

}  // namespace

// A terminal opened from the window outlives a lock; its back-off reconnect during the lock
// must not read the vault's trusted keys (nor ask anything) until the unlock.
namespace {

using corvanthel::host_routing::HostKeyPromptBridge;
using corvanthel::host_routing::VaultLockGate;
using corvanthel::terminal::testing::waitFor;

// Runs a real login against the test sshd, since the point where the reconnect stops lies between
// reaching the server and reading the trusted keys. The gate holds back vault reads and the bridge
// holds the questions, so both are locked and unlocked together.
TEST_F(MainWindowModelTest, ATerminalsReconnectWhileLockedReadsNothingFromTheVaultUntilTheUnlock) {
  // Sits between the client and sshd and passes the bytes on. The test can then cut the connection
  // while the server keeps running, and the reconnect finds it at the same port.
  corvanthel::ssh_engine::testing::FakeServer relay([port = testsupport::peerPort("sshd")](int fd, auto& self) {
    corvanthel::ssh_engine::testing::relayTo(port, fd, self);
  });
  const std::string vault = "00000000-0000-4000-8000-000000000001";
  const std::string login = "00000000-0000-4000-8000-000000000003";
  ASSERT_TRUE(
      vault_.db->repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord(vault)));
  corvanthel::forwarding::testing::addKeyLogin(*vault_.db, "sshd",
                                               "00000000-0000-4000-8000-000000000002", login);
  auto host = vaulttest::hostRecord("00000000-0000-4000-8000-000000000010", vault);
  host.address = "127.0.0.1";
  host.port = relay.port();
  host.identityId = login;
  ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::HostRecord>().insert(host));

  corvanthel::terminal::testing::Services tabServices;
  corvanthel::terminal::SessionsModel sessions(tabServices.services());
  HostKeyPromptBridge bridge;
  const auto gate = std::make_shared<VaultLockGate>();
  // Filled by hand because the prompt and the gate matter here and the event log does not; the
  // forwarding callbacks are left at their defaults.
  MainWindowModel::Dependencies deps;
  deps.database = vault_.db;
  deps.sessions = &sessions;
  deps.hostKeyPrompt = bridge.prompt();
  deps.lockGate = gate;
  MainWindowModel model(std::move(deps));
  model.start();
  ASSERT_TRUE(waitFor([&] { return model.isLoaded(); }));

  model.activate(host.id);
  ASSERT_TRUE(waitFor([&] { return bridge.pending().has_value(); }));
  // The first connection meets an unknown host key and asks. Accepting it is what later makes the
  // absence of a second question meaningful.
  bridge.answer(bridge.pending()->id, true);
  ASSERT_TRUE(waitFor([&] { return sessions.activeTab() && sessions.activeTab()->isConnected(); }));
  auto& tab = *sessions.activeTab();

  // Locked before the connection is cut, so that the reconnect cannot get past the gate ahead of
  // the lock.
  gate->setLocked(true);
  bridge.setLocked(true);
  relay.cut();
  ASSERT_TRUE(
      waitFor([&] { return !tab.isConnected() && !tabServices.backoff.requested.empty(); }));
  // The test's back-off only records the requested delay; firing it starts the reconnect now,
  // without waiting for real time to pass.
  ASSERT_TRUE(tabServices.backoff.fire());
  // The reconnect reaches the server and stops where it would read the trusted keys.
  ASSERT_TRUE(waitFor([&] { return gate->waiting() == 1; }));
  EXPECT_FALSE(tab.isConnected());
  // Nothing waits at the bridge, so the reconnect was stopped at the vault read and not by a held
  // question.
  EXPECT_EQ(bridge.waiting(), 0u);

  gate->setLocked(false);
  bridge.setLocked(false);
  EXPECT_TRUE(waitFor([&] { return tab.isConnected(); }));
  EXPECT_EQ(bridge.waiting(), 0u) << "the key trusted before the lock is still trusted";
  tab.close();
}

}  // namespace

namespace {

// The key loader of the test: it waits until the test lets it go (or gives up), as a
// key with a passphrase waits on its derivation.
struct SlowKey {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> ended = false;
};

// A lock drops the window's model while a host's key is still deriving: the drop does not
// wait for it, and the route it then finds opens no tab.
TEST_F(MainWindowModelTest, DroppingTheModelDuringAKeyDerivationReturnsAtOnceAndOpensNothing) {
  auto& db = *vault_.db;
  ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
  ASSERT_TRUE(db.repository<corvanthel::vault_store::KeyRecord>().insert(vaulttest::keyRecord("K1")));
  ASSERT_TRUE(
      db.repository<corvanthel::vault_store::IdentityRecord>().insert(vaulttest::identityRecord("I1", "K1")));
  auto host = vaulttest::hostRecord("H1", "V1");
  host.address = "127.0.0.1";
  host.port = corvanthel::terminal::testing::closedPort();
  host.identityId = "I1";
  ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(host));

  corvanthel::terminal::testing::Services services;
  corvanthel::terminal::SessionsModel sessions(services.services());
  // Shared ownership, because the loader keeps running after the model is dropped and still
  // touches these members.
  auto key = std::make_shared<SlowKey>();
  auto model = makeModel({}, [&](MainWindowModel::Dependencies& deps) {
    deps.sessions = &sessions;
    deps.loadKey = [key](const corvanthel::vault_store::KeyRecord&) -> std::optional<corvanthel::ssh_engine::SSHAuth> {
      // A promise can be set only once, so this loader works for a single key load; a second call
      // would throw here.
      key->entered.set_value();
      // The limit lets the worker end by itself if the test fails before releasing it. If dropping
      // the model did wait for the loader, the test would be delayed by this limit and then fail
      // on the ended flag, not hang.
      key->released.wait_for(std::chrono::seconds(20));
      key->ended = true;
      // A usable result lets the route be completed, so that the absence of a tab comes from the
      // dropped model and not from a failed key.
      return corvanthel::ssh_engine::PasswordAuth{"not used"};
    };
  });
  model->start();
  waitForReload(*model);
  model->activate("H1");
  // Blocks this thread until the loader has been entered, which places the drop in the middle of
  // the key load. The loader must therefore run on another thread, or this wait would not return.
  key->entered.get_future().wait();
  model.reset();
  EXPECT_FALSE(key->ended) << "dropping the model waited for the key";
  // The order counts: release the loader, let the pool finish, then deliver what it queued to this
  // thread. Only after all three could a tab have been opened, so checking earlier would pass
  // without meaning.
  key->release.set_value();
  QThreadPool::globalInstance()->waitForDone();
  QCoreApplication::processEvents();
  EXPECT_TRUE(key->ended);
  EXPECT_TRUE(sessions.tabs().empty());
}

}  // namespace
