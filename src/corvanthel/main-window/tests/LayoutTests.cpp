// The session layout: what the window saves of its tabs, when, and what a later window
// brings back from it - whole, or from a damaged or newer file as far as it reads.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtTest/QTest>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/PaneReconnect.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/LayoutCapture.h"
#include "corvanthel/main-window/LayoutRestore.h"
#include "corvanthel/main-window/LockResume.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/SessionReconnect.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/tests/TabTestSupport.h"
#include "file-transfer/LocalFileProvider.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using corvanthel::main_window::MainWindowModel;
using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripRef;
using corvanthel::terminal::testing::waitFor;
namespace shell = corvanthel::shell;

// The fixture stores the vault, the login and the host under the first three identifiers; the
// tests find them again by these texts.
constexpr const char* kVault = "00000000-0000-4000-8000-000000000001";
constexpr const char* kLogin = "00000000-0000-4000-8000-000000000003";
constexpr const char* kHost = "00000000-0000-4000-8000-000000000010";
// Written into layouts and panes but never inserted into the vault, so a lookup of it ends as one
// of a deleted host does.
constexpr const char* kGoneHost = "00000000-0000-4000-8000-0000000000ff";

// The read result is two layers deep: the read may fail, and a read that succeeds may find no row.
// Both come back as an empty string, the same as a row that holds empty text, so a test that must
// tell a missing row from an empty one asks hasRow instead.
std::string savedRow(corvanthel::vault_store::VaultDatabase& db) {
  auto row = db.meta().get(corvanthel::main_window::kSessionLayoutKey);
  return row && *row ? **row : std::string();
}

// True for a row with empty text too, which savedRow cannot tell from none. A read that fails
// counts as no row.
bool hasRow(corvanthel::vault_store::VaultDatabase& db) {
  auto row = db.meta().get(corvanthel::main_window::kSessionLayoutKey);
  return row && row->has_value();
}

// One window over the test vault, with the test's own sessions model and bridge; the
// notice bar's lines are kept.
class LayoutTest : public ::testing::Test {
 protected:
  // Fills the vault from the referred-to record to the referring one: the host names both the
  // vault and the login, so it goes in last. Its address and port are those of the test SSH
  // server, which lets the tests below make real connections. The folder www/site under the
  // temporary home gives the local panes somewhere to go that is not their starting folder.
  LayoutTest() {
    EXPECT_TRUE(vault_.db->repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord(kVault)));
    corvanthel::forwarding::testing::addKeyLogin(*vault_.db, "sshd",
                                                 "00000000-0000-4000-8000-000000000002", kLogin);
    auto host = vaulttest::hostRecord(kHost, kVault);
    host.label = "sshd box";
    host.address = "127.0.0.1";
    host.port = testsupport::peerPort("sshd");
    host.identityId = kLogin;
    EXPECT_TRUE(vault_.db->repository<corvanthel::vault_store::HostRecord>().insert(host));
    EXPECT_TRUE(QDir().mkpath(QString::fromStdString((home_.path() / "www/site").string())));
  }
  // The window goes first, because it was handed plain pointers to the sessions model and the
  // bridge. The loop then closes the front tab until none is left, which relies on close taking
  // the tab out of tabs() before it returns. Last comes the wait for the shared thread pool, so
  // that no job still running there can reach into members that are being destroyed.
  ~LayoutTest() override {
    window_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
    QThreadPool::globalInstance()->waitForDone();
  }

  // Returns once the window has loaded its lists. The reference is good until the next openWindow
  // or endRun, which destroy the window behind it; tests that open several windows therefore go
  // through window_ or take a new reference. The load is checked with EXPECT and not ASSERT, since
  // ASSERT works only in functions that return void. A layout passed as lockedLayout is restored
  // without a question, whatever `offer` says.
  MainWindowModel& openWindow(bool offer = false,
                              std::optional<shell::SessionLayout> lockedLayout = std::nullopt) {
    // Destroyed before the new one is built, so that two windows never share the sessions model
    // and the bridge. The sessions' tabs stay open across this, as they do over a lock; endRun is
    // the one that closes them too.
    window_.reset();
    MainWindowModel::Dependencies deps;
    deps.lockedLayout = std::move(lockedLayout);
    deps.database = vault_.db;
    deps.sessions = &sessions_;
    deps.hostKeyPrompt = bridge_.prompt();
    deps.hostKeys = &bridge_;
    deps.offerSavedLayout = offer;
    deps.notice = [this](const QString& line) { notices_ << line; };
    window_ = std::make_unique<MainWindowModel>(std::move(deps));
    window_->start();
    EXPECT_TRUE(waitFor([&] { return window_->isLoaded(); }));
    return *window_;
  }
  // Waits, answering every host-key question yes.
  bool waitTrusting(const std::function<bool()>& done) {
    return waitFor([&] {
      if (const auto pending = bridge_.pending()) bridge_.answer(pending->id, true);
      return done();
    });
  }
  // The window is closed and the sessions' tabs too: a new start.
  void endRun() {
    window_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
  }
  std::string localPath(const std::string& relative) const { return (home_.path() / relative).string(); }
  // Takes the front tab of whichever window is open now, without checking that there is one, so a
  // file tab must exist before the call. After a new openWindow it reads from the new window, and
  // references taken earlier are dead.
  corvanthel::file_tab::SFTPTab& onlyFileTab() { return *window_->fileTabs().tabs().front(); }

  // The order of these members matters, since they are destroyed from the last to the first:
  // sessions_ is built from tabServices_ and so follows it, and window_ follows the vault,
  // sessions model and bridge that it was given pointers to.
  testsupport::TempDir home_;
  vaulttest::OpenVault vault_;
  corvanthel::terminal::testing::Services tabServices_;
  corvanthel::terminal::SessionsModel sessions_{tabServices_.services()};
  corvanthel::host_routing::HostKeyPromptBridge bridge_;
  std::unique_ptr<MainWindowModel> window_;
  QStringList notices_;
};

// Attached means all three: a provider is there, the listing has finished and the path is the
// exact one. The path alone would not do, as a listing may still be under way. Called with the
// pane's own path, as some tests do, the last part is always true and the question becomes whether
// the pane is attached anywhere.
bool attachedAt(const corvanthel::file_pane::PaneModel& pane, const std::string& path) {
  return pane.provider() && !pane.isLoading() && pane.path() == path;
}

// Every tab kind goes into the layout with what brings it back, and nothing more: no
// login, no password, no terminal text.
TEST_F(LayoutTest, EveryTabKindIsCapturedWithWhatBringsItBackAndNoSecret) {
  auto& window = openWindow();
  auto& local = sessions_.open(QStringLiteral("Local"), corvanthel::terminal::LocalSource{},
                               std::nullopt, std::nullopt, QUuid::createUuid());
  auto& telnet = sessions_.open(QStringLiteral("router"),
                                corvanthel::terminal::TelnetSource{"127.0.0.1", 2323},
                                std::nullopt, std::nullopt, QUuid::createUuid());
  window.activate(kHost);
  // activate adds the SSH tab behind the two opened above, so the third tab is the one to wait
  // for, and back() finds it.
  ASSERT_TRUE(waitTrusting([&] { return sessions_.tabs().size() == 3 && sessions_.tabs().back()->isConnected(); }));
  auto& ssh = *sessions_.tabs().back();
  // A file-manager tab with the local disk on the left at a folder of its own and the
  // host on the right.
  window.openFileTab(kHost);
  auto& files = onlyFileTab();
  ASSERT_TRUE(waitTrusting([&] { return attachedAt(files.left(), files.left().path()) && files.right().provider() && !files.right().isLoading(); }));
  files.left().openFolder(localPath("www/site"));
  ASSERT_TRUE(waitFor([&] { return attachedAt(files.left(), localPath("www/site")); }));
  files.right().openFolder("/tmp");
  // Both folder changes are waited for, because openFolder only starts the move and the capture
  // below describes the panes as they stand at that moment.
  ASSERT_TRUE(waitFor([&] { return attachedAt(files.right(), "/tmp"); }));
  files.setCustomName(QStringLiteral("deploy"));
  // A local editor, a manager pane.
  QFile note(QString::fromStdString(localPath("note.txt")));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("hello\n");
  note.close();
  auto& editor = window.openEditorTab(
      std::make_shared<corvanthel::file_transfer::LocalFileProvider>(home_.path().string(), false),
      localPath("note.txt"), false);
  window.openManager(ContentPane::keys());
  window.strip().togglePin(StripRef::manager(ContentPane::keys()));
  // Selected after the other tabs have been opened, so that it is this tab which `active` has to
  // name below.
  window.strip().select(StripRef::sftp(files.id()));

  // The layout is taken straight from the window and the sessions model, without the database, so
  // the checks below compare typed values and leave encoding to the end of the test.
  const shell::SessionLayout layout = corvanthel::main_window::captureLayout(window, &sessions_);
  ASSERT_EQ(layout.terminals.size(), 3u);
  EXPECT_EQ(layout.terminals[0].title, "Local");
  EXPECT_TRUE(std::holds_alternative<shell::TermKindLocalShell>(layout.terminals[0].kind));
  EXPECT_EQ(layout.terminals[1].kind, shell::TermKind(shell::TermKindTelnet{"127.0.0.1", 2323}));
  // Only the host's identifier is kept, neither address nor port. A host edited between two runs
  // is therefore reopened with its new settings, as its record is looked up again.
  EXPECT_EQ(layout.terminals[2].kind, shell::TermKind(shell::TermKindSSH{kHost}));
  EXPECT_EQ(layout.terminals[2].id, corvanthel::tabs::uuidText(ssh.id()).toStdString());
  ASSERT_EQ(layout.sftps.size(), 1u);
  EXPECT_EQ(layout.sftps[0].name, "deploy");
  EXPECT_EQ(layout.sftps[0].left, shell::PaneSnap(shell::PaneLocal{localPath("www/site"), std::nullopt}));
  EXPECT_EQ(layout.sftps[0].right, shell::PaneSnap(shell::PaneRemote{kHost, "/tmp"}));
  ASSERT_EQ(layout.editors.size(), 1u);
  EXPECT_EQ(layout.editors[0].fileName, "note.txt");
  // For an editor the same kind of snapshot holds the path of the file itself, where for a pane it
  // holds the folder.
  EXPECT_EQ(layout.editors[0].source, shell::PaneSnap(shell::PaneLocal{localPath("note.txt"), std::nullopt}));
  ASSERT_EQ(layout.managers.size(), 1u);
  // Tabs are written as a letter, a colon and an identifier: "t:" for a terminal, "s:" for a
  // file-manager tab and "m:" for a manager, which has its kind in place of an identifier.
  // `order`, `pinned` and `active` all use this form.
  EXPECT_EQ(layout.pinned, std::vector<std::string>{"m:keys"});
  EXPECT_EQ(layout.active, "s:" + corvanthel::tabs::uuidText(files.id()).toStdString());
  // Three terminals, the file tab, the editor and the manager make six.
  EXPECT_EQ(layout.order.size(), 6u);
  EXPECT_EQ(layout.order.back(), "m:keys") << "pinning keeps the tab's place in the order";
  // These three are named only to show what was opened; the casts keep the compiler from warning
  // about unused variables.
  static_cast<void>(local);
  static_cast<void>(telnet);
  static_cast<void>(editor);

  const std::string text = shell::encodeSessionLayout(layout);
  const std::string user = testsupport::peerValue("sshd", "user");
  EXPECT_EQ(text.find("PRIVATE KEY"), std::string::npos);
  EXPECT_EQ(text.find(kLogin), std::string::npos) << "no login";
  // Searched with its quotes, as a whole JSON string, since the bare name could just as well turn
  // up inside a folder's path and fail the test for no reason.
  EXPECT_EQ(text.find("\"" + user + "\""), std::string::npos) << "no login name";
  EXPECT_EQ(text.find("bookmark"), std::string::npos);
}

// What cannot be described is left out (an SSH tab without its host) or saved unset (a
// pane never connected); the sessions pane without an active terminal has no "active".
TEST_F(LayoutTest, WhatCannotBeDescribedIsLeftOutOrSavedUnset) {
  auto& window = openWindow();
  // Filled in by hand with an address and no saved host, so there is no identifier that a later
  // window could look up.
  corvanthel::terminal::SshSource source;
  source.spec.host = "127.0.0.1";
  source.spec.port = 1;
  auto& orphan = sessions_.open(QStringLiteral("typed"), std::move(source), std::nullopt,
                                std::nullopt, QUuid::createUuid());
  // A tab made this way has no custom name and neither of its panes has been told to connect,
  // which gives the unset name and the unset pane checked below.
  window.fileTabs().restore(QUuid::createUuid(), std::nullopt);
  sessions_.setActiveTabID(std::nullopt);
  window.setPane(ContentPane::sessions());
  const auto layout = corvanthel::main_window::captureLayout(window, &sessions_);
  EXPECT_TRUE(layout.terminals.empty());
  // An entry in `order` may thus name a tab that is in none of the lists, so whoever reads a
  // layout has to pass over references it cannot resolve.
  EXPECT_EQ(layout.order.front(), "t:" + corvanthel::tabs::uuidText(orphan.id()).toStdString())
      << "its place stays in the order";
  ASSERT_EQ(layout.sftps.size(), 1u);
  EXPECT_EQ(layout.sftps[0].name, std::nullopt);
  EXPECT_EQ(layout.sftps[0].left, shell::PaneSnap(shell::PaneUnset{}));
  EXPECT_EQ(layout.active, std::nullopt);
}

// A burst of changes is written once, half a second after the last; quitting writes at
// once and the pending write never comes.
TEST_F(LayoutTest, ABurstIsWrittenOnceAfterTheLastChangeAndQuittingWritesAtOnce) {
  auto& window = openWindow();
  // The spy is attached after the window has loaded and counts from zero here, so the totals below
  // are those of the changes this test makes.
  QSignalSpy written(&window.layoutSaver(), &corvanthel::main_window::LayoutSaver::written);
  EXPECT_FALSE(window.layoutSaver().isPending()) << "the first signature saves nothing";
  for (int i = 0; i < 3; ++i) window.openLocalTerminal();
  ASSERT_TRUE(waitFor([&] { return written.count() >= 1; }));
  // Longer than the half second the saver waits, so a second write caused by the same burst would
  // have arrived by now and made the count two.
  QTest::qWait(800);
  EXPECT_EQ(written.count(), 1);
  EXPECT_EQ(shell::decodeSessionLayout(savedRow(*vault_.db))->terminals.size(), 3u);

  window.openManager(ContentPane::knownHosts());
  EXPECT_TRUE(window.layoutSaver().isPending());
  // Writes now and drops the waiting write as well. The row is therefore checked without any wait,
  // and after another 800 ms the count is two: one for the burst of terminals, one for this call.
  window.saveLayoutNow();
  EXPECT_FALSE(window.layoutSaver().isPending());
  EXPECT_EQ(shell::decodeSessionLayout(savedRow(*vault_.db))->managers.size(), 1u);
  QTest::qWait(800);
  EXPECT_EQ(written.count(), 2);

  // A pane's new folder is saved although the signature does not see it.
  window.openLocalFileTab();
  auto& files = onlyFileTab();
  ASSERT_TRUE(waitFor([&] { return files.left().provider() && !files.left().isLoading(); }));
  files.left().openFolder(localPath("www"));
  // Polled, because the write follows the folder change with a delay. Until then the row still
  // decodes, but to an older state, so the check looks for the new path and not just for a file
  // tab.
  EXPECT_TRUE(waitFor([&] {
    const auto saved = shell::decodeSessionLayout(savedRow(*vault_.db));
    return saved && saved->sftps.size() == 1 &&
           saved->sftps[0].left == shell::PaneSnap(shell::PaneLocal{localPath("www"), std::nullopt});
  }));

  // Closing the last tab leaves a layout with empty lists.
  window.strip().closeStripRefs(window.strip().ordered());
  ASSERT_TRUE(waitFor([&] { return shell::decodeSessionLayout(savedRow(*vault_.db))->terminals.empty(); }));
}

// The whole road: a window's tabs are saved, a new start offers them, and resuming brings
// back each kind with its identifier, name, folder, place and pin.
TEST_F(LayoutTest, EveryTabKindComesBackInItsPlaceWithItsNamePinAndFolder) {
  auto& first = openWindow();
  first.activate(kHost);
  ASSERT_TRUE(waitTrusting([&] { return !sessions_.tabs().empty() && sessions_.tabs().back()->isConnected(); }));
  sessions_.open(QStringLiteral("router"), corvanthel::terminal::TelnetSource{"127.0.0.1", 2323},
                 std::nullopt, std::nullopt, QUuid::createUuid());
  first.openLocalTerminal();
  first.openFileTab(kHost);
  auto& files = onlyFileTab();
  ASSERT_TRUE(waitTrusting([&] { return files.right().provider() && !files.right().isLoading(); }));
  files.right().openFolder("/tmp");
  ASSERT_TRUE(waitFor([&] { return attachedAt(files.right(), "/tmp"); }));
  files.left().openFolder(localPath("www/site"));
  ASSERT_TRUE(waitFor([&] { return attachedAt(files.left(), localPath("www/site")); }));
  first.strip().beginRename(StripRef::sftp(files.id()));
  first.strip().commitRename(QStringLiteral("deploy"));
  QFile note(QString::fromStdString(localPath("note.txt")));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("hello\n");
  note.close();
  first.openEditorTab(std::make_shared<corvanthel::file_transfer::LocalFileProvider>(home_.path().string(), false),
                      localPath("note.txt"), false);
  first.openManager(ContentPane::forwarding());
  // Pin the telnet tab, drag the editor to the front of the others, show the file tab.
  const auto ordered = first.strip().ordered();
  // Index 1 is the telnet tab: the SSH terminal was opened first and the local one third.
  first.strip().togglePin(ordered[1]);
  first.strip().beginDrag(StripRef::editor(first.editorTabs().tabs().front()->id()));
  // The strip is read again here, since `ordered` dates from before the pin.
  first.strip().dragEntered(first.strip().ordered()[1]);
  first.strip().endDrag();
  first.strip().select(StripRef::sftp(files.id()));
  // Order and pins are copied from the strip after the drag and the pin, together with the two
  // identifiers below, because the window and its tabs are gone by the time they are compared.
  const auto savedOrder = first.strip().ordered();
  const auto savedPins = first.strip().order().pinnedOrder;
  const QUuid sshId = sessions_.tabs().front()->id();
  const QUuid filesId = files.id();  // the first run's tab goes with its window
  first.saveLayoutNow();
  const std::string saved = savedRow(*vault_.db);
  endRun();

  auto& second = openWindow(true);
  // The offer is waited for separately: a window that has loaded need not show it yet.
  ASSERT_TRUE(waitFor([&] { return second.resumePrompt().has_value(); }));
  EXPECT_EQ(corvanthel::main_window::resumePromptMessage(*second.resumePrompt()).toStdString(),
            "Your last session had 6 tabs (3 terminals, 1 SFTP, 1 editor, 1 panel). Resume it, "
            "or start with a clean slate.");
  second.resumeSession();
  EXPECT_FALSE(second.resumePrompt().has_value());
  // The tab is looked up by its old identifier and not by position, since it joins the terminals
  // late. Reconnecting is what delays it, while the telnet and local terminals need no such wait.
  ASSERT_TRUE(waitTrusting([&] { return sessions_.tab(sshId) && sessions_.tab(sshId)->isConnected(); }))
      << "the SSH terminal reconnects with its own identifier";
  EXPECT_EQ(sessions_.tab(sshId)->title(), "sshd box");
  auto& back = onlyFileTab();
  EXPECT_EQ(back.id(), filesId);
  EXPECT_EQ(back.customName(), "deploy");
  ASSERT_TRUE(waitTrusting([&] { return attachedAt(back.right(), "/tmp") && attachedAt(back.left(), localPath("www/site")); }));
  EXPECT_EQ(back.right().resumeHostId(), kHost);
  ASSERT_EQ(second.editorTabs().tabs().size(), 1u);
  // The editor returns read-only, with its file read again from the saved path.
  EXPECT_TRUE(second.editorTabs().tabs().front()->readOnly());
  EXPECT_EQ(second.editorTabs().tabs().front()->fileName(), "note.txt");
  EXPECT_EQ(second.openManagers(), std::vector<ContentPane>{ContentPane::forwarding()});
  EXPECT_EQ(second.strip().ordered(), savedOrder) << "the SSH tab that came later took its place";
  EXPECT_EQ(second.strip().order().pinnedOrder, savedPins);
  EXPECT_EQ(second.pane(), ContentPane::sftp(filesId));
  // An empty notice bar means that nothing was left out, as each thing that cannot be restored
  // adds a line.
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join('\n').toStdString();
  // Saved again, the layout is the one it came from (the SSH terminal, which came last,
  // is last among the terminals now).
  second.saveLayoutNow();
  // Takes its layout by value, so sorting the terminals leaves the parsed original alone. Only
  // that one list is sorted; `order` and `pinned` are compared as they stand, so a tab in the
  // wrong place still fails the test. Comparing parsed JSON and not text keeps the formatting out
  // of it.
  auto byId = [](nlohmann::json layout) {
    auto& terminals = layout["terminals"];
    std::sort(terminals.begin(), terminals.end(),
              [](const auto& x, const auto& y) { return x["id"] < y["id"]; });
    return layout;
  };
  EXPECT_EQ(byId(nlohmann::json::parse(savedRow(*vault_.db))), byId(nlohmann::json::parse(saved)));
}

// A lock closes the window; the next one brings back at once, with no question, the
// file-manager tab at its folders (the remote pane reconnected), the editor and the
// manager in their places, and leaves the terminals, which ran on, as they are: one
// that ended while the vault was locked stays closed.
TEST_F(LayoutTest, TheTabsALockClosedComeBackReconnectedWithoutAQuestion) {
  auto& first = openWindow(true);
  first.openLocalTerminal();
  first.openFileTab(kHost);
  auto& files = onlyFileTab();
  ASSERT_TRUE(waitTrusting([&] { return files.right().provider() && !files.right().isLoading(); }));
  files.right().openFolder("/tmp");
  ASSERT_TRUE(waitFor([&] { return attachedAt(files.right(), "/tmp"); }));
  files.left().openFolder(localPath("www/site"));
  ASSERT_TRUE(waitFor([&] { return attachedAt(files.left(), localPath("www/site")); }));
  QFile note(QString::fromStdString(localPath("note.txt")));
  ASSERT_TRUE(note.open(QIODevice::WriteOnly));
  note.write("hello\n");
  note.close();
  first.openEditorTab(
      std::make_shared<corvanthel::file_transfer::LocalFileProvider>(home_.path().string(), false),
      localPath("note.txt"), false);
  first.openManager(ContentPane::keys());
  first.strip().togglePin(StripRef::manager(ContentPane::keys()));
  first.strip().select(StripRef::sftp(files.id()));
  // Not const like its neighbours: the terminal that ends during the lock is taken out of it
  // further down.
  auto order = first.strip().ordered();
  const auto pins = first.strip().order().pinnedOrder;
  const QUuid filesId = files.id();
  const QUuid terminalId = sessions_.tabs().front()->id();

  corvanthel::main_window::LockedLayout held;
  // The layout is held in memory and handed to the next window directly, so this road does not
  // depend on the saved row. take() empties the holder, which is why a second call finds nothing
  // and a later window cannot bring the same tabs back twice.
  held.keep(corvanthel::main_window::captureLayout(first, &sessions_));
  window_.reset();
  // Closed while no window exists, to stand for a shell that ended behind the lock. Its entry is
  // still in the held layout, so the next window has to notice that the sessions model no longer
  // knows it.
  sessions_.close(terminalId);
  auto& second = openWindow(true, held.take());
  EXPECT_FALSE(held.take().has_value()) << "brought back once";
  // Checked without waiting: the tab is there as soon as the window has loaded. Only the
  // connection and the folders of its panes take longer.
  ASSERT_EQ(second.fileTabs().tabs().size(), 1u);
  auto& back = onlyFileTab();
  EXPECT_EQ(back.id(), filesId);
  ASSERT_TRUE(waitTrusting([&] {
    return attachedAt(back.right(), "/tmp") && attachedAt(back.left(), localPath("www/site"));
  }));
  EXPECT_EQ(back.right().resumeHostId(), kHost);
  ASSERT_EQ(second.editorTabs().tabs().size(), 1u);
  EXPECT_EQ(second.editorTabs().tabs().front()->fileName(), "note.txt");
  EXPECT_EQ(second.openManagers(), std::vector<ContentPane>{ContentPane::keys()});
  EXPECT_TRUE(sessions_.tabs().empty()) << "the ended terminal is not opened again";
  // What is expected is the old strip without the ended terminal. The pins need no such change,
  // because the only pinned tab is the manager.
  std::erase(order, StripRef::terminal(terminalId));
  EXPECT_EQ(second.strip().ordered(), order);
  EXPECT_EQ(second.strip().order().pinnedOrder, pins);
  EXPECT_EQ(second.pane(), ContentPane::sftp(filesId));
  // A prompt may come some time after the load, so its absence is checked only after a pause. The
  // window was opened with `offer` set, hence it is the held layout that keeps the question away.
  QTest::qWait(300);
  EXPECT_FALSE(second.resumePrompt().has_value()) << "a lock's tabs come back without asking";
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join('\n').toStdString();
}

// One row, written directly into the vault, is followed through three windows: offered and
// dismissed, not offered, then offered again and discarded. That the prompt appears a second time
// also shows that the two windows closed before it did not write their own empty layouts over the
// row, as a layout without tabs is not offered.
TEST_F(LayoutTest, StartFreshDeletesTheSavedSessionAndDismissingKeepsIt) {
  shell::SessionLayout layout;
  layout.managers.push_back({shell::ManagerSnap::Kind::keys});
  ASSERT_TRUE(vault_.db->meta().set(corvanthel::main_window::kSessionLayoutKey,
                                    shell::encodeSessionLayout(layout)));
  openWindow(true);
  ASSERT_TRUE(waitFor([&] { return window_->resumePrompt().has_value(); }));
  window_->dismissResumePrompt();
  EXPECT_TRUE(window_->openManagers().empty());
  EXPECT_TRUE(hasRow(*vault_.db));
  openWindow(false);
  QTest::qWait(300);
  EXPECT_FALSE(window_->resumePrompt().has_value()) << "only the first window offers it";
  openWindow(true);
  ASSERT_TRUE(waitFor([&] { return window_->resumePrompt().has_value(); }));
  window_->startFresh();
  // Waited for, since the row need not be gone when startFresh returns.
  ASSERT_TRUE(waitFor([&] { return !hasRow(*vault_.db); }));
  EXPECT_TRUE(window_->openManagers().empty());
}

// A quit (or a lock) while the saved session is still offered keeps it: the window that
// holds nothing yet is not saved over it. Once answered, the window's layout is saved again.
TEST_F(LayoutTest, AQuitWhileTheSavedSessionIsOfferedKeepsIt) {
  shell::SessionLayout layout;
  layout.managers.push_back({shell::ManagerSnap::Kind::keys});
  const std::string saved = shell::encodeSessionLayout(layout);
  ASSERT_TRUE(vault_.db->meta().set(corvanthel::main_window::kSessionLayoutKey, saved));
  auto& window = openWindow(true);
  ASSERT_TRUE(waitFor([&] { return window.resumePrompt().has_value(); }));
  window.openLocalTerminal();  // what the window holds meanwhile is no answer
  window.saveLayoutNow();      // the quit's save
  // Nothing may be left waiting either, or the new terminal would bring a write that replaces the
  // offered session after the quit's save had spared it.
  EXPECT_FALSE(window.layoutSaver().isPending());
  // Compared as text: any write by this window would have added the terminal and changed it.
  EXPECT_EQ(savedRow(*vault_.db), saved);
  openWindow(true);  // a lock: the window goes with the prompt still open
  EXPECT_EQ(savedRow(*vault_.db), saved);

  ASSERT_TRUE(waitFor([&] { return window_->resumePrompt().has_value(); }));
  window_->dismissResumePrompt();
  window_->saveLayoutNow();
  // The dismissed manager was never opened, so this save records none, and the old session is gone
  // from the row. Only the managers are checked, because the terminal opened earlier lives on in
  // the sessions model across both windows.
  EXPECT_TRUE(shell::decodeSessionLayout(savedRow(*vault_.db))->managers.empty());
}

// Identifiers, titles and kinds are left blank or the same throughout, as the message depends on
// the counts alone. A kind with no tabs is not mentioned, the first number is the sum of the
// others, and each noun follows its own count: 0, 0, 1 and 2 give "3 tabs (1 editor, 2 panels)".
// "SFTP" stays the same for one or several.
TEST(ResumePrompt, TheMessageCountsEachKindThatIsThere) {
  auto layout = [](int t, int s, int e, int m) {
    shell::SessionLayout l;
    for (int i = 0; i < t; ++i) l.terminals.push_back({"", "", shell::TermKindLocalShell{}});
    for (int i = 0; i < s; ++i) l.sftps.push_back({"", std::nullopt, shell::PaneUnset{}, shell::PaneUnset{}});
    for (int i = 0; i < e; ++i) l.editors.push_back({"", "", shell::PaneUnset{}});
    for (int i = 0; i < m; ++i) l.managers.push_back({shell::ManagerSnap::Kind::keys});
    return l;
  };
  const std::string tail = ". Resume it, or start with a clean slate.";
  struct Case {
    shell::SessionLayout layout;
    std::string message;
  };
  const Case cases[] = {
      {layout(1, 0, 0, 0), "Your last session had 1 tab (1 terminal)" + tail},
      {layout(0, 2, 0, 0), "Your last session had 2 tabs (2 SFTP)" + tail},
      {layout(0, 0, 1, 2), "Your last session had 3 tabs (1 editor, 2 panels)" + tail},
      {layout(2, 1, 0, 1), "Your last session had 4 tabs (2 terminals, 1 SFTP, 1 panel)" + tail},
  };
  for (const auto& c : cases)
    EXPECT_EQ(corvanthel::main_window::resumePromptMessage(c.layout).toStdString(), c.message);
}

// A damaged, newer or outdated layout: what reads comes back, each thing left out has a
// line in the notice bar, and nothing reads as a session that was never there.
TEST_F(LayoutTest, ADamagedLayoutRestoresWhatItCanAndSaysWhatItLeftOut) {
  const std::string a = "A0000000-0000-4000-8000-000000000001";
  const std::string b = "B0000000-0000-4000-8000-000000000002";
  const std::string c = "C0000000-0000-4000-8000-000000000003";
  const std::string local = R"({"id":")" + a + R"(","title":"one","kind":{"localShell":{}}})";
  const std::string local2 = R"({"id":")" + b + R"(","title":"two","kind":{"localShell":{}}})";
  // Builds a layout around the given lists. `order` puts b before a while the terminals are
  // usually passed as a, then b, so titles that come back as "two", "one" prove that the strip
  // follows `order` and not the list. `extra` lands between two members and must bring its own
  // trailing comma. The managers come last, so a cut anywhere before them loses them.
  auto whole = [&](const std::string& terminals, const std::string& extra = "",
                   const std::string& sftps = "") {
    return R"({"order":["t:)" + b + R"(","t:)" + a + R"("],"pinned":["t:)" + b + R"("],)" + extra +
           R"("terminals":[)" + terminals + R"(],"sftps":[)" + sftps +
           R"(],"editors":[],"managers":[{"kind":"keys"}]})";
  };
  const std::string full = whole(local + "," + local2);
  struct Case {
    const char* name;
    // Without a value there is no row at all, which is an ordinary first start and says nothing. A
    // row with empty text is a damaged one and gets a notice.
    std::optional<std::string> row;
    bool prompt;
    std::vector<std::string> terminals;  // titles restored, in strip order
    std::size_t managers;
    std::vector<std::string> notices;    // a part of each line, in order
  };
  // The first truncated case cuts three characters into "two", quote included, in the middle of
  // the second title: the first terminal is complete and returns, the second gets a line of its
  // own beside the one about the cut, and the managers were never reached. In the cases with a
  // foreign or unreadable terminal, b is still named in `order` and `pinned`, or a is fine beside
  // it, and the rest is restored regardless. The last case has references but no tabs, so nothing
  // is offered.
  const Case cases[] = {
      {"missing", std::nullopt, false, {}, 0, {}},
      {"empty", "", false, {}, 0, {"could not be read"}},
      {"not JSON", "session", false, {}, 0, {"could not be read"}},
      {"not an object", "[1,2]", false, {}, 0, {"could not be read"}},
      {"whole", full, true, {"two", "one"}, 1, {}},
      {"truncated in the second terminal", full.substr(0, full.find("\"two\"") + 3), true, {"one"}, 0,
       {"not saved completely", "terminal tab could not be read"}},
      {"truncated after the terminals", full.substr(0, full.find("\"managers\"")), true,
       {"two", "one"}, 0, {"not saved completely"}},
      {"newer version", whole(local + R"(,{"id":")" + b + R"(","title":"s","kind":{"serial":{"line":1}}})",
                              R"("version":2,)"), true, {"one"}, 1,
       {"newer version", "terminal tab could not be read"}},
      {"unknown tab kind", whole(local + R"(,{"id":")" + b + R"(","title":"s","kind":{"serial":{}}})"),
       true, {"one"}, 1, {"terminal tab could not be read"}},
      {"bad identifier", whole(R"({"id":"nope","title":"x","kind":{"localShell":{}}},)" + local), true,
       {"one"}, 1, {"terminal tab could not be read"}},
      {"deleted host", whole(local + R"(,{"id":")" + b + R"(","title":"web-1","kind":{"ssh":{"hostId":")" +
                                 kGoneHost + R"("}}})", "",
                             R"({"id":")" + c + R"(","left":{"unset":{}},"right":{"remote":{"hostId":")" +
                                 kGoneHost + R"(","path":"/var"}}})"),
       true, {"one"}, 1, {"\u201cweb-1\u201d was not reopened", "pane was not reconnected"}},
      {"only order and pins", R"({"order":["m:keys"],"pinned":[],"terminals":[],"sftps":[],"editors":[],"managers":[]})",
       false, {}, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the tabs and notices of the one before, which would otherwise be
    // counted again. The row is removed after the old window has gone, so nothing that window
    // wrote can reach this case.
    endRun();
    notices_.clear();
    ASSERT_TRUE(vault_.db->meta().remove(corvanthel::main_window::kSessionLayoutKey));
    if (c.row) {
      ASSERT_TRUE(vault_.db->meta().set(corvanthel::main_window::kSessionLayoutKey, *c.row));
    }
    auto& window = openWindow(true);
    // Where a prompt is due the long limit costs nothing, as the wait ends when it appears. Where
    // none is due the whole time passes, so that limit is kept short.
    const bool prompted = waitFor([&] { return window.resumePrompt().has_value(); }, c.prompt ? 20000 : 1500);
    ASSERT_EQ(prompted, c.prompt);
    if (prompted) window.resumeSession();
    std::vector<std::string> titles;
    for (const auto& ref : window.strip().ordered()) {
      // Only terminals are collected, in the order of the strip; the managers are counted
      // separately below.
      if (ref.kind == StripRef::Kind::terminal) titles.push_back(sessions_.tab(ref.id)->title().toStdString());
    }
    EXPECT_EQ(titles, c.terminals);
    EXPECT_EQ(window.openManagers().size(), c.managers);
    // The count is an ASSERT because the loop below indexes notices_ by the expected lines and
    // would read past the end if there were fewer. It also catches a line too many.
    ASSERT_EQ(std::size_t(notices_.size()), c.notices.size()) << notices_.join('\n').toStdString();
    for (std::size_t i = 0; i < c.notices.size(); ++i)
      EXPECT_NE(notices_[int(i)].toStdString().find(c.notices[i]), std::string::npos) << notices_[int(i)].toStdString();
    // The extra checks are tied to the case's name, so renaming the case in the table would skip
    // them without a failure. Here the file tab itself returns, although its left pane is unset
    // and its right one has lost its host; the reason is shown on the right pane.
    if (std::string(c.name) == "deleted host") {
      ASSERT_EQ(window.fileTabs().tabs().size(), 1u);
      EXPECT_EQ(window.fileTabs().tabs().front()->right().failedMessage(), "That host no longer exists.");
    }
    if (std::string(c.name) == "whole") {
      EXPECT_EQ(window.strip().order().pinnedOrder.size(), 1u);
    }
  }
}

// A saved pane whose host does not answer shows why on its card and keeps its host, so
// that "Try Again" and the reconnect round can reach it.
TEST_F(LayoutTest, ARestoredPaneWhoseHostDoesNotAnswerSaysSoAndKeepsItsHost) {
  // A copy of the stored record with only the port changed, so the label stays "sshd box" and
  // turns up in the message below.
  auto host = *vault_.db->repository<corvanthel::vault_store::HostRecord>().find(kHost).value();
  host.port = 1;  // nothing listens there
  ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::HostRecord>().update(host));
  const std::string tab = "C0000000-0000-4000-8000-000000000003";
  const std::string layout = R"({"order":[],"pinned":[],"terminals":[],"sftps":[{"id":")" + tab +
                             R"(","left":{"unset":{}},"right":{"remote":{"hostId":")" + kHost +
                             R"(","path":"/tmp"}}}],"editors":[],"managers":[]})";
  ASSERT_TRUE(vault_.db->meta().set(corvanthel::main_window::kSessionLayoutKey, layout));
  auto& window = openWindow(true);
  ASSERT_TRUE(waitFor([&] { return window.resumePrompt().has_value(); }));
  window.resumeSession();
  auto& files = onlyFileTab();
  // Already set when resumeSession returns, with no wait in between, so the pane shows the attempt
  // from the start and is never seen as empty and idle.
  EXPECT_TRUE(files.right().connectingLabel().has_value());
  ASSERT_TRUE(waitFor([&] { return files.right().failedMessage().has_value(); }));
  EXPECT_EQ(files.right().failedMessage(), "Couldn't reconnect to sshd box.");
  // After a failure the pane is neither connecting nor attached, and its message is what remains.
  // The host's identifier stays for a later attempt, and the notice bar stays empty because the
  // pane itself tells the user.
  EXPECT_FALSE(files.right().connectingLabel().has_value());
  EXPECT_FALSE(files.right().provider());
  EXPECT_EQ(files.right().resumeHostId(), kHost);
  EXPECT_TRUE(notices_.isEmpty()) << notices_.join('\n').toStdString();
}

// The reconnect round (the network path back, the unlock) reaches the file panes whose
// connection failed, after the terminals, and connects them to their saved host again.
TEST_F(LayoutTest, TheReconnectRoundConnectsAFailedPaneAgain) {
  auto host = *vault_.db->repository<corvanthel::vault_store::HostRecord>().find(kHost).value();
  // Kept to put the right port back later, after the pane has failed on the wrong one.
  const auto port = host.port;
  host.port = 1;  // nothing listens there
  ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::HostRecord>().update(host));
  auto& window = openWindow();
  window.openFileTab(kHost);
  auto& files = onlyFileTab();
  ASSERT_TRUE(waitFor([&] { return files.right().failedMessage().has_value(); }));
  ASSERT_FALSE(files.right().provider());

  host.port = port;  // the server is back
  ASSERT_TRUE(vault_.db->repository<corvanthel::vault_store::HostRecord>().update(host));
  // The window works from its own copy of the host list, so a changed record has to be loaded
  // before a reconnect can use the new port. The vault holds a single host, hence front().
  window.reload();
  ASSERT_TRUE(waitFor([&] { return window.lists().hosts.front().port == port; }));
  QSignalSpy started(window.sessionReconnect(),
                     &corvanthel::main_window::SessionReconnect::paneReconnectStarted);
  window.reconnectDroppedSessions();
  // Checked right after the call, without a wait, so the attempt must start inside it. The left
  // pane did not fail and adds nothing, which leaves one.
  EXPECT_EQ(started.count(), 1);
  EXPECT_TRUE(waitTrusting([&] { return files.right().provider() && !files.right().isLoading(); }));
  EXPECT_FALSE(files.right().failedMessage().has_value());
  window.reconnectDroppedSessions();
  EXPECT_EQ(started.count(), 1) << "a connected pane is left alone";
}

// The file tab's menu offers Reconnect once a pane is on a saved host, and it connects
// that pane again although it is still connected; a local-only tab has no Reconnect.
TEST_F(LayoutTest, TheFileTabMenuReconnectsThePaneOfItsSavedHost) {
  auto& window = openWindow();
  window.openLocalFileTab();
  const QUuid local = window.fileTabs().tabs().front()->id();
  // Asks the strip for the tab's menu anew on each call, as the entries depend on the state of its
  // panes at that moment.
  auto offers = [&](const QUuid& id) {
    const auto items = window.strip().menu(StripRef::sftp(id));
    return std::any_of(items.begin(), items.end(), [](const auto& item) {
      return item.action == corvanthel::tabs::StripMenuAction::reconnect;
    });
  };
  EXPECT_FALSE(offers(local));
  window.openFileTab(kHost);
  // back() and not onlyFileTab(), because the local tab opened first is at the front.
  auto& files = *window.fileTabs().tabs().back();
  ASSERT_TRUE(waitTrusting([&] { return files.right().provider() && !files.right().isLoading(); }));
  EXPECT_TRUE(offers(files.id()));
  // Kept to recognise the new connection: the pane was connected before the click, so having a
  // session afterwards proves nothing, and only a different one does.
  const auto before = files.right().remoteSession();
  window.strip().runMenuAction(StripRef::sftp(files.id()), corvanthel::tabs::StripMenuAction::reconnect);
  EXPECT_TRUE(files.right().connectingLabel().has_value());
  EXPECT_TRUE(waitTrusting([&] {
    return files.right().remoteSession() != before && !files.right().connectingLabel() &&
           !files.right().isLoading();
  }));
}

// Each Reconnect replaces the pane's connection: the one it had is closed, and the tab
// keeps only the new one, however often the user asks.
TEST_F(LayoutTest, AReconnectedPaneClosesTheConnectionItHadBefore) {
  auto& window = openWindow();
  window.openFileTab(kHost);
  auto& files = onlyFileTab();
  ASSERT_TRUE(waitTrusting([&] { return attachedAt(files.right(), files.right().path()); }));
  // The second round replaces a connection that was itself made by a reconnect, so a leftover from
  // either kind would show in the count of sessions.
  for (int round = 0; round < 2; ++round) {
    // Held past the reconnect so that the old provider can still be asked for a listing once the
    // pane has moved on to the new one.
    const auto oldProvider = files.right().provider();
    const auto oldSession = files.right().remoteSession();
    ASSERT_TRUE(oldProvider && oldSession);
    window.strip().runMenuAction(StripRef::sftp(files.id()),
                                 corvanthel::tabs::StripMenuAction::reconnect);
    ASSERT_TRUE(waitTrusting([&] {
      return files.right().remoteSession() != oldSession && !files.right().connectingLabel() &&
             !files.right().isLoading();
    })) << "round " << round;
    // The old session leaves the tab's list some time after the new one is in use, so this is
    // waited for. Both conditions are needed: a list of one could still hold the old session.
    EXPECT_TRUE(waitFor([&] {
      return files.sessions().size() == 1 &&
             std::count(files.sessions().begin(), files.sessions().end(), oldSession) == 0;
    })) << "round " << round << ": " << files.sessions().size() << " connection(s)";
    // The old connection answers nothing more once it is closed (off the UI thread).
    EXPECT_TRUE(waitFor([&] { return !oldProvider->list("/tmp"); })) << "round " << round;
    // The new connection has to answer the same request that the old one now refuses, which shows
    // that the closing hit the right one.
    EXPECT_TRUE(bool(files.right().provider()->list("/tmp"))) << "round " << round;
  }
}

// The menu's Reconnect connects the left pane, then the right one once the left one's
// attempt has ended; the two never connect at the same time.
TEST_F(LayoutTest, TheFileTabMenuReconnectsItsPanesOneAfterTheOther) {
  auto& window = openWindow();
  window.openFileTab(kHost);
  auto& files = onlyFileTab();
  ASSERT_TRUE(waitTrusting([&] { return attachedAt(files.right(), files.right().path()); }));
  // The left pane onto the same host too.
  files.left().setResumeHostId(kHost);
  corvanthel::file_tab::connectAgain(files, files.left(), window.lists().hosts.front(),
                                     window.fileTabs().connector(), std::nullopt);
  ASSERT_TRUE(waitTrusting([&] {
    return files.left().remoteSession() && !files.left().connectingLabel() &&
           !files.left().isLoading();
  }));
  const auto leftBefore = files.left().remoteSession();
  const auto rightBefore = files.right().remoteSession();
  std::vector<std::string> order;
  bool together = false;
  // Run at each label change of either pane, which are the moments when an overlap could begin, so
  // even a short one is caught. Looking only from the wait below could miss it between two checks.
  auto note = [&] {
    if (files.left().connectingLabel() && files.right().connectingLabel()) together = true;
  };
  QObject::connect(&files.left(), &corvanthel::file_pane::PaneModel::connectingLabelChanged, [&] {
    note();
    // The signal comes both when a label is set and when it is cleared; only the setting counts as
    // a start. One attempt each thus gives exactly two entries.
    if (files.left().connectingLabel()) order.push_back("left");
  });
  QObject::connect(&files.right(), &corvanthel::file_pane::PaneModel::connectingLabelChanged, [&] {
    note();
    if (files.right().connectingLabel()) order.push_back("right");
  });
  window.strip().runMenuAction(StripRef::sftp(files.id()),
                               corvanthel::tabs::StripMenuAction::reconnect);
  // The first two conditions see to it that both panes have really been renewed. The missing
  // labels alone would also hold between the end of the left attempt and the start of the right
  // one.
  ASSERT_TRUE(waitTrusting([&] {
    return files.left().remoteSession() != leftBefore &&
           files.right().remoteSession() != rightBefore && !files.left().connectingLabel() &&
           !files.right().connectingLabel();
  }));
  EXPECT_EQ(order, (std::vector<std::string>{"left", "right"}));
  EXPECT_FALSE(together);
  // One session for each pane: the two from before the menu action are closed and gone from the
  // tab's list.
  EXPECT_TRUE(waitFor([&] { return files.sessions().size() == 2; }));
}

// A pane without a saved host, or one connecting already, is passed over without a word
// in the console, and its attempt counts as ended at once.
TEST_F(LayoutTest, APaneThatCannotBeReconnectedIsSkippedSilently) {
  auto& window = openWindow();
  window.openLocalFileTab();
  auto& files = onlyFileTab();
  struct Case {
    const char* name;
    std::optional<std::string> hostId;
    bool connecting;
  };
  // Each case blocks the attempt for one reason. In the last the host does exist, so nothing but
  // the label can hold it back.
  const Case cases[] = {
      {"no saved host", std::nullopt, false},
      {"a host that is not in the vault", kGoneHost, false},
      {"connecting already", kHost, true},
  };
  for (const Case& c : cases) {
    // The same pane serves all three cases, so host and label are set afresh here and the label is
    // cleared at the end of each round.
    auto& pane = files.right();
    pane.setResumeHostId(c.hostId);
    pane.setConnectingLabel(c.connecting ? std::optional<QString>(QStringLiteral("sshd box"))
                                         : std::nullopt);
    const auto linesBefore = files.console().lines().size();
    int ended = 0;
    corvanthel::file_tab::reconnectPane(files, true, window.lists().hosts,
                                        window.fileTabs().connector(), [&] { ++ended; });
    // The callback must have run before reconnectPane returns, and once only. A caller that goes
    // on to the next pane from this callback would stop for good at a skipped pane if it stayed
    // away.
    EXPECT_EQ(ended, 1) << c.name;
    EXPECT_EQ(files.console().lines().size(), linesBefore) << c.name;
    // The label is left as it was found: a skip neither starts one nor wipes out that of the
    // attempt already running.
    EXPECT_EQ(pane.connectingLabel().has_value(), c.connecting) << c.name;
    EXPECT_FALSE(pane.failedMessage().has_value()) << c.name;
    pane.setConnectingLabel(std::nullopt);
  }
}

}  // namespace
