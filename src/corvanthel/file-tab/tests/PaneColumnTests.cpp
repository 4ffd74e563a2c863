// The pane column without a window, over folders of the local disk: which column runs a
// pane action and when it waits, the questions it asks with their safe defaults, copies
// and moves by key and by drop (Shift turning a copy into a move), the refusal of a copy
// or move onto or into itself, and the connection a pane leaves.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/PaneColumn.h"
#include "corvanthel/file-tab/QueueRows.h"
#include "corvanthel/file-tab/SFTPConsole.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/ForwardingProvider.h"

namespace corvanthel::file_tab {
namespace {

using file_pane::PaneModel;
using file_transfer::FileEntry;
using Kind = KeyboardConfirmation::Choice::Kind;

// Keeps the event loop running while it polls, which the panes and the queue need to deliver their
// results. The time is an upper limit, and false means it ran out, so callers wrap the call in an
// assertion.
bool waitFor(const std::function<bool()>& done, int ms = 20000) { return QTest::qWaitFor(done, ms); }

// Reads in binary, so line endings are compared as stored. A file that cannot be opened gives an
// empty string, the same as an empty file, so compare with non-empty content to prove that a file
// arrived.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Creates missing parent folders first, which lets a test build a tree by writing its files. The
// stream is a temporary, so the file is flushed and closed when the function returns.
void writeAll(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The local disk as a connection of its own.
class DressedRemote : public file_transfer::testing::ForwardingProvider {
 public:
  DressedRemote(std::shared_ptr<FileProvider> inner, std::string name)
      : ForwardingProvider(std::move(inner)), name_(std::move(name)) {}
  std::string label() const override { return name_; }
  // Built from the name, for example "tester@first:22", so two of these over the same disk still
  // report different origins.
  std::string origin() const override { return "tester@" + name_ + ":22"; }

 private:
  std::string name_;
};

// Closes nothing and counts the calls, so a test can tell "closed once" from "left open". The
// counter is atomic, so it may be raised on another thread than the one reading it.
class CountingSession : public file_transfer::RemoteSession {
 public:
  void disconnect() override { ++disconnects; }
  std::atomic<int> disconnects = 0;
};

// One tab whose two panes start without a provider, a PaneColumn for each side, and two folders
// under a temporary root. Tests put files on the disk first, then attach the panes so that the
// listings contain them, and wait for the effects of their actions.
class PaneColumnTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    std::filesystem::create_directories(left());
    std::filesystem::create_directories(right());
    SFTPTab::Options options;
    options.refreshDelay = std::chrono::milliseconds(100);
    tab_ = std::make_unique<SFTPTab>(std::make_unique<PaneModel>("left", file_pane::PaneServices{}),
                                     std::make_unique<PaneModel>("right", file_pane::PaneServices{}),
                                     QUuid::createUuid(), options);
    leftColumn_ = std::make_unique<PaneColumn>(*tab_, Side::left);
    rightColumn_ = std::make_unique<PaneColumn>(*tab_, Side::right);
  }

  void TearDown() override {
    // Both columns hold the tab by reference, so they are destroyed before it closes.
    leftColumn_.reset();
    rightColumn_.reset();
    // SetUp can stop at its first assertion before the tab exists, and TearDown runs even then.
    if (tab_) {
      // Created before close(), so a finish reported during the call is not missed.
      QSignalSpy finished(tab_.get(), &SFTPTab::closeFinished);
      tab_->close();
      waitFor([&] { return finished.count() == 1; });
    }
  }

  std::string left() const { return root_ + "/left"; }
  std::string right() const { return root_ + "/right"; }

  // Waits until the pane reports the attachment complete, since the cursor and selection calls in
  // the tests need listed rows. A fatal assertion in a helper ends the helper but not the calling
  // test, which carries on already marked as failed.
  void attach(PaneModel& pane, std::shared_ptr<file_transfer::FileProvider> provider,
              const std::string& path) {
    bool done = false;
    pane.attach(std::move(provider), path, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  // Needed after a test changes the disk behind a pane's back; until then the pane still holds its
  // earlier rows.
  void reload(PaneModel& pane) {
    bool done = false;
    pane.reload([&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
  }
  void attachBoth() {
    attach(tab_->left(), local_, left());
    attach(tab_->right(), local_, right());
  }
  // Waits until the engine has stopped and no job is left unfinished. An empty queue counts as
  // idle at once, so callers first wait for a visible effect of their action, such as a file or a
  // console line, and then call this.
  bool idle() {
    return waitFor([&] {
      if (tab_->engine().isRunning()) return false;
      for (const auto& job : tab_->engine().jobs())
        if (!file_transfer::isFinished(job.state)) return false;
      return true;
    });
  }
  // Compares whole lines and searches the console from its start, so a line left by an earlier
  // step also matches. A test that waits on it needs a different text for each step.
  bool consoleHas(const QString& text) const {
    for (const auto& line : tab_->console().lines())
      if (line.text == text) return true;
    return false;
  }

  QTemporaryDir dir_;
  std::string root_;
  // Both panes share this provider, so a transfer between them stays on one disk and can end up on
  // its own source.
  std::shared_ptr<file_transfer::LocalFileProvider> local_ =
      std::make_shared<file_transfer::LocalFileProvider>("/", false);
  std::unique_ptr<SFTPTab> tab_;
  std::unique_ptr<PaneColumn> leftColumn_;
  std::unique_ptr<PaneColumn> rightColumn_;
};

TEST_F(PaneColumnTest, AnActionRunsOnlyInTheKeyboardActiveColumn) {
  writeAll(left() + "/a.txt", "a");
  attachBoth();
  tab_->left().placeCursor(left() + "/a.txt");
  tab_->setActiveSide(Side::left);
  // An open sheet takes the keyboard from the left column although left remains the active side.
  leftColumn_->openSheet({PaneColumn::PaneSheet::Kind::mkdir, {}});
  EXPECT_FALSE(leftColumn_->keyboardActive());
  // Neither column may take the request now, so it stays pending in the tab and no delete question
  // appears on either side.
  tab_->requestAction(PaneAction::remove);
  EXPECT_TRUE(tab_->actionRequest()) << "left has its sheet open; right is not active";
  EXPECT_FALSE(leftColumn_->deleteRequest());
  EXPECT_FALSE(rightColumn_->deleteRequest());
  // Closing the sheet must not set off the old request: a delete question turning up later would
  // surprise the user.
  leftColumn_->closeSheet();
  EXPECT_TRUE(tab_->actionRequest()) << "a waiting request is not run later";
  EXPECT_FALSE(leftColumn_->deleteRequest());

  // A fresh request is needed. This time the left column takes it within the call, which clears
  // the request in the tab and leaves the question open.
  tab_->requestAction(PaneAction::remove);
  EXPECT_FALSE(tab_->actionRequest());
  ASSERT_TRUE(leftColumn_->deleteRequest());
  EXPECT_EQ(leftColumn_->deleteRequest()->size(), 1u);

  // Nothing under the cursor: no question.
  leftColumn_->question()->choices[0].action();
  // The right folder is empty, so the same action finds nothing to delete there.
  tab_->setActiveSide(Side::right);
  tab_->requestAction(PaneAction::remove);
  EXPECT_FALSE(rightColumn_->deleteRequest());
}

TEST_F(PaneColumnTest, DeleteAsksWithCancelPreselectedAndDeletesOnlyOnYes) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) writeAll(left() + "/" + name, name);
  attachBoth();
  tab_->left().placeCursor(left() + "/a.txt");
  // Calls the column directly, bypassing the tab's request and its check of the active side.
  leftColumn_->performAction(PaneAction::remove);
  auto q = leftColumn_->question();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->title, QStringLiteral("Delete"));
  EXPECT_EQ(q->message, QStringLiteral("Delete \u201Ca.txt\u201D?"));
  // The preselected choice is index 0, the cancel choice, so confirming without reading deletes
  // nothing.
  EXPECT_EQ(q->defaultIndex, 0);
  EXPECT_EQ(q->choices[0].kind, Kind::cancel);
  EXPECT_EQ(q->choices[1].kind, Kind::destructive);
  // Running a choice's action also closes the question, which the next line checks.
  q->choices[0].action();
  EXPECT_FALSE(leftColumn_->question());
  EXPECT_TRUE(std::filesystem::exists(left() + "/a.txt"));

  // The click sets one end of the range and the extension the other, so b.txt in between is
  // included and the question counts 3 items.
  tab_->left().clickSelect(left() + "/a.txt");
  tab_->left().extendSelection(left() + "/c.txt");
  leftColumn_->performAction(PaneAction::remove);
  q = leftColumn_->question();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->title, QStringLiteral("Delete All"));
  EXPECT_EQ(q->message, QStringLiteral("Delete 3 items?"));
  q->choices[1].action();
  // The deletion finishes later, so the folder is examined only once the console reports the
  // result.
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("Deleted 3 items")); }));
  EXPECT_TRUE(std::filesystem::is_empty(left()));
}

TEST_F(PaneColumnTest, CopyAndMoveByKeyGoIntoTheOtherPanesFolder) {
  writeAll(left() + "/a.txt", "alpha");
  writeAll(left() + "/tree/one.txt", "one");
  writeAll(left() + "/tree/sub/two.txt", "two");
  attachBoth();
  tab_->setActiveSide(Side::left);
  tab_->left().clickSelect(left() + "/a.txt");
  // The selection mixes a file and a folder, so a single request covers a plain copy and a
  // recursive one.
  tab_->left().extendSelection(left() + "/tree");
  tab_->requestAction(PaneAction::copy);
  // Waits for the deepest file and then for the queue, because a file can exist before its content
  // is complete.
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(right() + "/tree/sub/two.txt"); }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(readAll(right() + "/a.txt"), "alpha");
  EXPECT_EQ(readAll(right() + "/tree/sub/two.txt"), "two");
  EXPECT_TRUE(std::filesystem::exists(left() + "/a.txt"));

  // Move back from the right pane: the sources go once their copies are verified.
  std::filesystem::remove_all(left());
  std::filesystem::create_directories(left());
  // Both listings are out of date here: the left folder was emptied on the disk and the right one
  // gained the copies. The selection below needs the new rows.
  reload(tab_->left());
  reload(tab_->right());
  tab_->setActiveSide(Side::right);
  tab_->right().clickSelect(right() + "/a.txt");
  tab_->right().extendSelection(right() + "/tree");
  tab_->requestAction(PaneAction::move);
  // The source folder can disappear only after its contents have gone, so its absence marks the
  // late end of the move.
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(right() + "/tree"); }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(readAll(left() + "/a.txt"), "alpha");
  EXPECT_EQ(readAll(left() + "/tree/sub/two.txt"), "two");
  EXPECT_FALSE(std::filesystem::exists(right() + "/a.txt"));
}

TEST_F(PaneColumnTest, AFolderMoveKeepsTheLinksItCouldNotMove) {
  writeAll(left() + "/tree/one.txt", "one");
  std::filesystem::create_directories(root_ + "/elsewhere");
  // The link points outside the moved tree, so following it would reach a folder the user never
  // selected.
  std::filesystem::create_directory_symlink(root_ + "/elsewhere", left() + "/tree/link");
  attachBoth();
  tab_->left().placeCursor(left() + "/tree");
  tab_->setActiveSide(Side::left);
  tab_->requestAction(PaneAction::move);
  // Waits for the file rather than the folder: the folder stays because it still holds the link.
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(left() + "/tree/one.txt"); }));
  ASSERT_TRUE(idle());
  EXPECT_EQ(readAll(right() + "/tree/one.txt"), "one");
  EXPECT_TRUE(std::filesystem::is_symlink(left() + "/tree/link"));
  // The target of the link must survive as well, which shows that removing the sources did not go
  // through the link.
  EXPECT_TRUE(std::filesystem::exists(root_ + "/elsewhere"));
}

TEST_F(PaneColumnTest, ACopyOrMoveOntoOrIntoItselfIsRefused) {
  writeAll(left() + "/a.txt", "alpha");
  writeAll(left() + "/box/inner.txt", "inner");
  // Both panes show the same folder: a file would be its own target.
  attach(tab_->left(), local_, left());
  attach(tab_->right(), local_, left());
  tab_->setActiveSide(Side::left);
  tab_->left().placeCursor(left() + "/a.txt");
  // Source and target are the same path here. A move that went ahead could delete its own result,
  // and a copy could empty the file while reading it, hence the content check below.
  tab_->requestAction(PaneAction::move);
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("\u201Ca.txt\u201D can't be moved onto itself.")); }));
  tab_->left().placeCursor(left() + "/a.txt");
  tab_->requestAction(PaneAction::copy);
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("\u201Ca.txt\u201D can't be copied onto itself.")); }));
  EXPECT_EQ(readAll(left() + "/a.txt"), "alpha");

  // The other pane shows the folder itself: the folder would go into its own tree.
  attach(tab_->right(), local_, left() + "/box");
  tab_->left().placeCursor(left() + "/box");
  tab_->requestAction(PaneAction::move);
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("\u201Cbox\u201D can't be moved into itself.")); }));
  tab_->left().placeCursor(left() + "/box");
  tab_->requestAction(PaneAction::copy);
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("\u201Cbox\u201D can't be copied into itself.")); }));
  // Makes sure no job is still running before the files are checked, so a late write cannot slip
  // past.
  EXPECT_TRUE(idle());
  EXPECT_EQ(readAll(left() + "/box/inner.txt"), "inner");
  // This is the first folder a copy of box into itself would create.
  EXPECT_FALSE(std::filesystem::exists(left() + "/box/box"));

  // Each refusal is a failed row of the queue that says why, where the user looks.
  const auto jobs = tab_->engine().jobs();
  // Fatal on a mismatch, because the loop below uses the job index to read an array of four texts.
  ASSERT_EQ(jobs.size(), 4u);
  // In the order of the requests: the file moved, the file copied, the folder moved, the folder
  // copied. The status text is the console sentence with "failed: " in front.
  const char* said[] = {"failed: \u201Ca.txt\u201D can't be moved onto itself.",
                        "failed: \u201Ca.txt\u201D can't be copied onto itself.",
                        "failed: \u201Cbox\u201D can't be moved into itself.",
                        "failed: \u201Cbox\u201D can't be copied into itself."};
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    EXPECT_EQ(jobs[i].state, file_transfer::TransferState::failed);
    EXPECT_EQ(jobStatusText(jobs[i]).toStdString(), said[i]);
  }
}

// One pane reaches the folders through a link: the texts differ, the folders do not. A
// folder with no file (only empty folders) passes the same check as a file's job, so it
// is neither removed as "moved" onto itself nor copied into its own tree.
TEST_F(PaneColumnTest, AnEmptyFolderOntoOrIntoItselfThroughALinkIsRefused) {
  // The tree holds folders and no file, so a check made only when a file is transferred would
  // never see it.
  std::filesystem::create_directories(left() + "/box/empty/deeper");
  // "/linked" and "/left" now name the same folder. Comparing path texts would call them
  // different, so the refusal has to rest on what the paths resolve to.
  std::filesystem::create_directory_symlink(left(), root_ + "/linked");
  attach(tab_->left(), local_, left());
  attach(tab_->right(), local_, root_ + "/linked");
  tab_->setActiveSide(Side::left);
  tab_->left().placeCursor(left() + "/box");
  tab_->requestAction(PaneAction::move);
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("\u201Cbox\u201D can't be moved onto itself.")); }));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(std::filesystem::is_directory(left() + "/box/empty/deeper"));

  // Through the link this is left/box/empty, a folder inside the one being moved, so the wording
  // changes from "onto" to "into".
  attach(tab_->right(), local_, root_ + "/linked/box/empty");
  tab_->left().placeCursor(left() + "/box");
  tab_->requestAction(PaneAction::move);
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("\u201Cbox\u201D can't be moved into itself.")); }));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(std::filesystem::is_directory(left() + "/box/empty/deeper"));
  // Checked by the real path, where a move through the link would have left its result.
  EXPECT_FALSE(std::filesystem::exists(left() + "/box/empty/box"));
}

TEST_F(PaneColumnTest, DropsCopyFromTheOtherPaneAndShiftMoves) {
  writeAll(left() + "/a.txt", "alpha");
  writeAll(left() + "/b.txt", "beta");
  std::filesystem::create_directories(right() + "/into");
  attachBoth();
  // On the list: a copy into this pane's folder, a move with Shift.
  rightColumn_->acceptListDrop({left() + "/a.txt"}, false);
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(right() + "/a.txt"); }));
  ASSERT_TRUE(idle());
  EXPECT_TRUE(std::filesystem::exists(left() + "/a.txt"));
  // The second argument stands for Shift: true turns the drop into a move, so the source has to
  // disappear.
  rightColumn_->acceptListDrop({left() + "/b.txt"}, true);
  ASSERT_TRUE(waitFor([&] { return !std::filesystem::exists(left() + "/b.txt"); }));
  EXPECT_EQ(readAll(right() + "/b.txt"), "beta");
  // Rows of this same pane dropped on its list do nothing.
  rightColumn_->acceptListDrop({right() + "/a.txt"}, false);

  // On a folder row: asked first, the confirm choice preselected.
  reload(tab_->left());
  reload(tab_->right());
  // Built by hand as the row that would receive the drop; the column takes the target's name and
  // path from it.
  const FileEntry into{"into", right() + "/into", true, false, 0, {}, {}};
  // Puts the keyboard on the right first, so that the later change to the left side can be
  // observed.
  tab_->setActiveSide(Side::right);
  rightColumn_->requestDrop(into, {left() + "/a.txt"}, false);
  auto q = rightColumn_->question();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->title, QStringLiteral("Copy into folder?"));
  EXPECT_EQ(q->message,
            QStringLiteral("Copy 1 item into \u201Cinto\u201D?\n") + QString::fromStdString(into.path));
  // Index 1 is the confirming choice. Unlike a delete, a drop is already a deliberate gesture, so
  // the default here is to go ahead.
  EXPECT_EQ(q->defaultIndex, 1);
  q->choices[1].action();
  ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(right() + "/into/a.txt"); }));
  // The keyboard goes back to the side the rows came from.
  ASSERT_TRUE(waitFor([&] { return tab_->activeSide() == Side::left; }));
  EXPECT_TRUE(std::filesystem::exists(left() + "/a.txt"));

  // The file x was never created. The question counts the dropped paths, and the drop is cancelled
  // before anything would read them.
  rightColumn_->requestDrop(into, {left() + "/a.txt", left() + "/x"}, true);
  EXPECT_EQ(rightColumn_->question()->title, QStringLiteral("Move into folder?"));
  EXPECT_TRUE(rightColumn_->question()->message->startsWith(QStringLiteral("Move 2 items")));
  rightColumn_->question()->choices[0].action();
  // Shift is not held, yet the request becomes a move because the row already belongs to this
  // pane.
  rightColumn_->requestDrop(into, {right() + "/a.txt"}, false);
  EXPECT_TRUE(rightColumn_->dropConfirm()->move) << "rows of the same pane move";
  rightColumn_->question()->choices[0].action();
}

TEST_F(PaneColumnTest, ARecursivePermissionChangeAsksWithCancelPreselected) {
  writeAll(left() + "/box/inner.txt", "i");
  attachBoth();
  const FileEntry box{"box", left() + "/box", true, false, 0, {}, {}};
  // The mode is octal: 0700 gives everything to the owner and nothing to others, and the console
  // prints it as "700".
  leftColumn_->applyPermissions(box, 0700, true);
  auto q = leftColumn_->question();
  ASSERT_TRUE(q);
  EXPECT_EQ(q->defaultIndex, 0);
  EXPECT_EQ(q->choices[1].kind, Kind::destructive);
  // The change covers box itself and inner.txt inside it, which makes the 2 items in the console
  // line.
  q->choices[1].action();
  ASSERT_TRUE(waitFor([&] { return consoleHas(QStringLiteral("Set permissions 700 on 2 items in box")); }));
  // Masks the status down to the permission bits, then expects exactly those of the owner, so a
  // leftover group or other bit fails the test.
  EXPECT_EQ(std::filesystem::status(left() + "/box/inner.txt").permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(PaneColumnTest, ANameInUseReopensTheSheetOnRename) {
  std::filesystem::create_directories(left() + "/docs");
  attachBoth();
  // The call returns before the result is known. The conflict shows up once the attempt to create
  // the folder has failed, so the test waits for it.
  leftColumn_->createFolder(QStringLiteral("docs"));
  ASSERT_TRUE(waitFor([&] { return leftColumn_->nameConflict().has_value(); }));
  auto q = leftColumn_->question();
  EXPECT_EQ(q->title, QStringLiteral("Name already in use"));
  EXPECT_EQ(q->message,
            QStringLiteral("\u201Cdocs\u201D already exists here. Choose a different name."));
  EXPECT_EQ(q->defaultIndex, 1);
  // The second choice leads back to the sheet of the failed action, identified as "mkdir", so the
  // user can type another name.
  q->choices[1].action();
  ASSERT_TRUE(leftColumn_->activeSheet());
  EXPECT_EQ(leftColumn_->activeSheet()->identity(), QStringLiteral("mkdir"));
}

TEST_F(PaneColumnTest, AConnectionALeftPaneShowedIsClosedUnlessTheOtherPaneUsesIt) {
  attachBoth();
  auto first = std::make_shared<CountingSession>();
  auto second = std::make_shared<CountingSession>();
  auto firstRemote = std::make_shared<DressedRemote>(local_, "first");
  auto secondRemote = std::make_shared<DressedRemote>(local_, "second");
  // Each link pairs a provider with the session that keeps it open. The test holds on to both, so
  // it can compare pointers and read the counters after the pane has moved on.
  std::vector<PaneLink> links{{firstRemote, first}, {secondRemote, second}};
  // Stands in for the real connection and answers inside the call, picking the link by the host's
  // id.
  leftColumn_->setConnectHost([&](SFTPTab&, const vault_store::HostRecord& host, auto done) {
    done(host.id == "first" ? links[0] : links[1]);
  });
  vault_store::HostRecord host{};
  host.id = "first";
  host.label = "first";
  // Empties the pane as a user does before choosing another host; the session it used is not
  // closed by this step alone.
  tab_->left().reset();
  leftColumn_->connectHost(host);
  ASSERT_TRUE(waitFor([&] { return tab_->left().provider() == firstRemote; }));
  EXPECT_FALSE(tab_->left().connectingLabel());
  EXPECT_EQ(tab_->sessions().size(), 1u);

  // Changed to another host (through the chooser, after a reset): the first closes.
  tab_->left().reset();
  host.id = host.label = "second";
  leftColumn_->connectHost(host);
  ASSERT_TRUE(waitFor([&] { return tab_->left().provider() == secondRemote; }));
  // The old session is closed once the pane has its new connection, and exactly once. The tab then
  // lists one session again, the second.
  ASSERT_TRUE(waitFor([&] { return first->disconnects == 1; }));
  EXPECT_EQ(tab_->sessions().size(), 1u);

  // The other pane on the same connection keeps it open.
  attach(tab_->right(), secondRemote, right());
  // Tells the right pane which session its provider belongs to, so that the tab can see that the
  // second connection is still in use.
  tab_->right().setRemoteSession(second);
  tab_->left().reset();
  host.id = host.label = "first";
  leftColumn_->connectHost(host);
  ASSERT_TRUE(waitFor([&] { return tab_->left().provider() == firstRemote; }));
  // Nothing can be waited for when the expected result is that nothing happens, so this gives a
  // mistaken disconnect 100 ms to show itself.
  QTest::qWait(100);
  EXPECT_EQ(second->disconnects, 0);

  // A failed connection says so on the pane, with the reason it failed for.
  leftColumn_->setConnectHost([](SFTPTab&, const vault_store::HostRecord&, auto done) {
    done(corvanthel::base::fail(QStringLiteral("Login incorrect.")));
  });
  tab_->left().reset();
  host.label = "broken";
  leftColumn_->connectHost(host);
  // Read without waiting, since the replaced connector reports its failure before connectHost
  // returns.
  EXPECT_EQ(tab_->left().failedMessage(), QStringLiteral("Couldn't connect to broken."));
  EXPECT_EQ(tab_->left().failedReason(), QStringLiteral("Login incorrect."));
  // Only the label was changed to "broken"; the id is still "first", and it is the id that is kept
  // for trying again.
  EXPECT_EQ(tab_->left().resumeHostId(), std::string("first"));
  tab_->left().setFailedMessage(std::nullopt);
  EXPECT_FALSE(tab_->left().failedReason()) << "the reason goes with its message";
}

}  // namespace
}  // namespace corvanthel::file_tab
