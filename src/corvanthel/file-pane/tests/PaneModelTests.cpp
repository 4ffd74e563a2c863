// The pane model without a window, over the local disk and over a provider that holds
// chosen answers back so they arrive late.

#include <gtest/gtest.h>

#include <QLocale>
#include <QSignalSpy>
#include <QThreadPool>
#include <atomic>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/tests/PaneTestSupport.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/ProviderPaths.h"
#include "file-transfer/tests/ForwardingProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::file_pane {
namespace {

namespace fs = std::filesystem;
using file_transfer::FileEntry;
using file_transfer::LocalFileProvider;
using testing::HeldProvider;
using testing::makeFile;
using testing::settle;
using testing::waitUntil;

// Most tests drive a PaneModel over a real folder tree in a temporary directory, while the sorting
// and selection tests hand it invented rows with setEntries. Calls that list a folder answer later
// through a callback, so the fixture's attach and await wait for it and let a test read as plain
// steps. HeldProvider keeps a chosen listing or size calculation waiting, which lets a newer
// request finish first and the older answer arrive late. Preferences and the memory store belong
// to the fixture, so a second pane sees what the first one stored.
std::vector<std::string> names(const PaneModel::Entries& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.name);
  return out;
}

// The path is built before name is moved from. A modified of 0 leaves the timestamp unset, which
// the sorting tests use for a file without a date.
FileEntry file(std::string name, std::uint64_t size = 0, std::int64_t modified = 0) {
  FileEntry entry;
  entry.path = "/f/" + name;
  entry.name = std::move(name);
  entry.size = size;
  if (modified != 0) entry.modified = file_transfer::Timestamp(std::chrono::seconds(modified));
  return entry;
}

FileEntry folder(std::string name) {
  FileEntry entry = file(std::move(name));
  entry.isDirectory = true;
  return entry;
}

// A pane with its own preferences file and memory store (over an open vault), over a
// folder tree.
class PaneFixture : public ::testing::Test {
 protected:
  PaneFixture()
      : prefs_(QString::fromStdString((dir_.path() / "prefs.ini").string())),
        root_(dir_.path() / "tree") {
    // A fixed default locale keeps results that follow it, such as the order of names, the same on
    // every machine.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    fs::create_directories(root_);
    // Without a database the store takes no change, so nothing a pane remembers would be kept.
    memory_.setDatabase(vault_.db);
  }

  // Each call gives a new pane over the same preferences and memory, as when a window is opened
  // again.
  std::unique_ptr<PaneModel> makePane(QThreadPool* pool = nullptr) {
    return std::make_unique<PaneModel>(QStringLiteral("left"),
                                       PaneServices{&prefs_, &memory_, pool});
  }

  // With false the folders above root_ can be reached too, which the test that starts at "/"
  // needs. The test of a confined folder passes true instead.
  std::shared_ptr<LocalFileProvider> local() {
    return std::make_shared<LocalFileProvider>(root_.string(), false);
  }

  std::string at(const std::string& relative) const { return (root_ / relative).string(); }

  // Attaches and waits for the first listing.
  void attach(PaneModel& pane, std::shared_ptr<file_transfer::FileProvider> provider,
              std::optional<std::string> start = std::nullopt) {
    // A failed ASSERT leaves this helper only; the test that called it goes on.
    bool done = false;
    pane.attach(std::move(provider), std::move(start), [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }

  template <class Operation>
  void await(Operation operation) {
    bool done = false;
    // The lambda takes any arguments, so one helper serves callbacks of different shapes: none for
    // reload, a bool for navigate, an optional bool for goUp.
    operation([&](auto&&...) { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
  }

  // The order of these members matters. prefs_ and root_ are built from dir_, so it must come
  // first, and memory_ comes after vault_ so that it is destroyed while the database still exists.
  testsupport::TempDir dir_;
  platform::Preferences prefs_;
  vaulttest::OpenVault vault_;
  corvanthel::shell::PaneMemoryStore memory_;
  fs::path root_;
};

// ---- state, widths, memory ----

using PaneState = PaneFixture;

TEST_F(PaneState, ColumnWidthsStartAsStoredAndAreClampedWhenSet) {
  // A stored width above the limit is used as it stands: 500 stays 500, although setExtWidth would
  // cut it to 160. Zero and negative values give way to the defaults, 90 for Size and 140 for
  // Modified.
  prefs_.setNumber(QStringLiteral("sftpCol.left.ext"), 500);
  prefs_.setNumber(QStringLiteral("sftpCol.left.size"), 0);
  prefs_.setNumber(QStringLiteral("sftpCol.left.modified"), -3);
  auto pane = makePane();
  EXPECT_EQ(pane->extWidth(), 500);
  EXPECT_EQ(pane->sizeWidth(), 90);
  EXPECT_EQ(pane->modifiedWidth(), 140);

  struct Case {
    // Pointers to the setter and getter let one loop check all three columns; key is the end of
    // the preference's name.
    void (PaneModel::*set)(double);
    double (PaneModel::*get)() const;
    const char* key;
    double given;
    double expected;
  };
  for (const Case& c :
       {Case{&PaneModel::setExtWidth, &PaneModel::extWidth, "ext", 500, 160},
        Case{&PaneModel::setExtWidth, &PaneModel::extWidth, "ext", 1, 30},
        Case{&PaneModel::setSizeWidth, &PaneModel::sizeWidth, "size", 10, 60},
        Case{&PaneModel::setSizeWidth, &PaneModel::sizeWidth, "size", 120, 120},
        Case{&PaneModel::setModifiedWidth, &PaneModel::modifiedWidth, "modified", 400, 260}}) {
    ((*pane).*c.set)(c.given);
    EXPECT_EQ(((*pane).*c.get)(), c.expected) << c.key << " " << c.given;
    // The clamped width is what gets stored: after setExtWidth(500) the preference holds 160.
    EXPECT_EQ(prefs_.number(QStringLiteral("sftpCol.left.") + QLatin1String(c.key)), c.expected);
  }
  // The other side keeps its own.
  PaneModel right(QStringLiteral("right"), PaneServices{&prefs_, nullptr, nullptr});
  // 50 is the default. The left pane last stored 30 for this column, so a preference shared by
  // both sides would show up as 30 here.
  EXPECT_EQ(right.extWidth(), 50);
}

TEST_F(PaneState, WithoutProviderEveryCapabilityIsOffered) {
  auto pane = makePane();
  EXPECT_EQ(pane->capabilities(), file_transfer::ProviderCapabilities::all());
  // Having no provider does not count as being on the local disk.
  EXPECT_FALSE(pane->isLocal());
}

TEST_F(PaneState, RemembersFolderAndViewSettingsPerPlace) {
  fs::create_directories(root_ / "docs");
  {
    auto pane = makePane();
    attach(*pane, local());
    EXPECT_EQ(pane->memoryKey(), "l:" + root_.string());
    await([&](auto done) { pane->openFolder(at("docs"), done); });
    pane->sortBy(SortKey::size);
    pane->setShowHidden(true);
  }
  // The key names the place by its home folder, not by the folder shown, and the folder last shown
  // is the value under it. The pane that wrote it is gone by now, so what is read next comes from
  // the store.
  auto key = "l:" + root_.string();
  EXPECT_EQ(memory_.memory().folder(key), at("docs"));
  EXPECT_EQ(memory_.memory().viewPrefs(key), (file_transfer::PaneViewPrefs{"size", true, true}));

  auto again = makePane();
  attach(*again, local());
  // No start folder was given, so the remembered one is opened instead of the home folder.
  EXPECT_EQ(again->path(), at("docs"));
  EXPECT_EQ(again->sortKey(), SortKey::size);
  EXPECT_TRUE(again->showHidden());

  // A remembered sort key of no known kind applies as the name.
  memory_.setViewPrefs({"colour", false, false}, key);
  // Only the unknown key falls back. The rest of the same record still applies, which is why the
  // order is descending afterwards.
  again->applyViewPrefs();
  EXPECT_EQ(again->sortKey(), SortKey::name);
  EXPECT_FALSE(again->sortAscending());
}

// A lock empties the memory and drops its database while the old window still lives: a
// listing that finishes in that gap must not leave its one folder to be written over all
// the others after the next unlock.
TEST_F(PaneState, AListingThatFinishesAfterALockKeepsEveryRememberedFolder) {
  fs::create_directories(root_ / "docs");
  // Two folders of other places, written to the database before the pane opens, are what a wrong
  // save would wipe out.
  memory_.setFolder("/srv/www", "h:WEB");
  memory_.setFolder("/var/log", "h:DB");
  memory_.flush();
  auto provider = std::make_shared<HeldProvider>(local());
  auto pane = makePane();
  attach(*pane, provider);
  provider->hold(at("docs"));
  bool listed = false;
  pane->navigate(at("docs"), [&](bool) { listed = true; });
  // The lock must fall while the listing is under way, so the test goes on only once the provider
  // has been asked.
  ASSERT_TRUE(waitUntil([&] { return provider->waitingListings(at("docs")) == 1; }));

  memory_.flush();  // the lock, as the application model does it
  memory_.detach();
  provider->release(at("docs"));
  ASSERT_TRUE(waitUntil([&] { return listed; }));
  ASSERT_EQ(pane->path(), at("docs"));
  EXPECT_TRUE(memory_.memory().empty()) << "a store without its vault takes no change";
  EXPECT_FALSE(memory_.savePending());

  memory_.setDatabase(vault_.db);  // the unlock
  bool loaded = false;
  memory_.load([&] { loaded = true; });
  ASSERT_TRUE(waitUntil([&] { return loaded; }));
  // A change wrongly kept from before the unlock would be written here. Waiting for the writes
  // makes sure that the row read next is the final one.
  memory_.flush();
  memory_.waitForWrites();
  const auto row = vault_.db->meta().getJSON(corvanthel::shell::PaneMemoryStore::kMetaKey);
  ASSERT_TRUE(row && *row);
  const auto stored = file_transfer::PaneMemory::fromJson(nlohmann::json::parse((*row)->dump()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->folder("h:WEB"), "/srv/www");
  EXPECT_EQ(stored->folder("h:DB"), "/var/log");
}

// ---- navigation and history ----

class PaneNavigation : public PaneFixture {
 protected:
  // The root lists three rows: folders a and b, then top.txt. Many counts in the tests below start
  // from these three, so a file added here changes them.
  PaneNavigation() {
    makeFile(root_ / "a" / "inner" / "deep.txt");
    makeFile(root_ / "a" / "one.txt");
    makeFile(root_ / "b" / "two.txt");
    makeFile(root_ / "top.txt");
  }
};

TEST_F(PaneNavigation, AttachOpensHomeWithTheCursorOnTheFirstFolder) {
  auto pane = makePane();
  attach(*pane, local());
  EXPECT_EQ(pane->path(), root_.string());
  EXPECT_EQ(names(pane->visibleEntries()), (std::vector<std::string>{"a", "b", "top.txt"}));
  EXPECT_EQ(pane->cursorPath(), at("a"));
  EXPECT_FALSE(pane->isLoading());
  EXPECT_FALSE(pane->error());
}

TEST_F(PaneNavigation, OpenUpBackAndForwardWalkTheHistory) {
  auto pane = makePane();
  attach(*pane, local());
  await([&](auto done) { pane->openFolder(at("a"), done); });
  EXPECT_EQ(pane->path(), at("a"));
  EXPECT_EQ(pane->cursorPath(), at("a/inner"));
  // Opening a folder records the place left; the first attach recorded none.
  ASSERT_EQ(pane->backStack().size(), 1u);

  // goUp has three answers: false after it moved, true at the top where there is nothing to do,
  // and an empty one when the folder above needs access first.
  std::optional<bool> upAnswer;
  await([&](auto done) {
    pane->goUp([&, done](std::optional<bool> answer) {
      upAnswer = answer;
      done();
    });
  });
  EXPECT_EQ(upAnswer, false);
  EXPECT_EQ(pane->path(), root_.string());
  EXPECT_EQ(pane->cursorPath(), at("a"));  // the folder just left
  // Going up is recorded like any other step, so the stack now holds the root and then a.
  EXPECT_EQ(pane->backStack().size(), 2u);

  await([&](auto done) { pane->goBack(done); });
  EXPECT_EQ(pane->path(), at("a"));
  // Going back sets no cursor, while opening a folder puts it on the first row and going up on the
  // folder just left.
  EXPECT_FALSE(pane->cursorPath());
  EXPECT_EQ(pane->forwardStack().size(), 1u);
  await([&](auto done) { pane->goForward(done); });
  EXPECT_EQ(pane->path(), root_.string());
  EXPECT_TRUE(pane->forwardStack().empty());

  // Any navigation empties the forward history; the back history keeps the newest 100.
  await([&](auto done) { pane->goBack(done); });
  // The walk starts in a with one place on the back stack, and the moves alternate between b and a
  // so that each one leads to another folder. Together that would make 102 places; the cap drops
  // the two oldest.
  for (int i = 0; i < 101; ++i) {
    await([&](auto done) { pane->navigate(i % 2 == 0 ? at("b") : at("a"), done); });
  }
  EXPECT_TRUE(pane->forwardStack().empty());
  EXPECT_EQ(pane->backStack().size(), 100u);
}

TEST_F(PaneNavigation, UpAtTheTopHasNothingToDo) {
  auto pane = makePane();
  attach(*pane, local(), "/");
  std::optional<bool> answer;
  await([&](auto done) {
    pane->goUp([&, done](std::optional<bool> a) {
      answer = a;
      done();
    });
  });
  EXPECT_EQ(answer, true);
  EXPECT_TRUE(pane->backStack().empty());
}

TEST_F(PaneNavigation, UpOutOfAConfinedFolderAsksForAccess) {
  auto pane = makePane();
  attach(*pane, std::make_shared<LocalFileProvider>(root_.string(), true));
  // Starts as false so that an empty answer can only have come from the callback.
  std::optional<bool> answer = false;
  await([&](auto done) {
    pane->goUp([&, done](std::optional<bool> a) {
      answer = a;
      done();
    });
  });
  EXPECT_EQ(answer, std::nullopt);
  EXPECT_EQ(pane->path(), root_.string());
  EXPECT_FALSE(pane->error());

  bool accessNeeded = false;
  await([&](auto done) {
    // navigate tells its caller the same through a bool, true when access is needed. It is not
    // treated as a failure, so no error line appears.
    pane->navigate("/", [&, done](bool needed) {
      accessNeeded = needed;
      done();
    });
  });
  EXPECT_TRUE(accessNeeded);
  EXPECT_FALSE(pane->error());
}

TEST_F(PaneNavigation, FailedNavigationKeepsThePlaceAndSaysWhy) {
  auto pane = makePane();
  attach(*pane, local());
  // A copy of the rows from before, to compare with after each of the two failures.
  const auto before = pane->visibleEntries();
  await([&](auto done) { pane->navigate(at("missing"), done); });
  EXPECT_EQ(pane->path(), root_.string());
  EXPECT_EQ(pane->visibleEntries(), before);
  // A failed navigation records nothing, so Back would not lead to the folder that is still shown.
  EXPECT_TRUE(pane->backStack().empty());
  ASSERT_TRUE(pane->error());
  EXPECT_EQ(*pane->error(),
            QStringLiteral("Couldn't open that folder. No such file or directory."));

  // A folder that went away: the reload says so and the old rows stay under the line.
  fs::remove_all(root_);
  await([&](auto done) { pane->reload(done); });
  ASSERT_TRUE(pane->error());
  EXPECT_EQ(*pane->error(),
            QStringLiteral("Couldn't list this folder. No such file or directory."));
  EXPECT_EQ(pane->visibleEntries(), before);
}

// The local disk until its "connection" drops: every listing then fails as a lost one.
class DroppingProvider : public file_transfer::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  // Fails with notConnected and not with some other error, since only that kind makes the pane
  // report a lost connection. The flag is read at each call, so one provider can drop, recover and
  // drop again.
  file_transfer::ProviderResult<std::vector<FileEntry>> list(const std::string& folder) override {
    if (dropped)
      return file_transfer::providerFailure(file_transfer::FileProviderError::notConnected());
    return inner_->list(folder);
  }
  // Atomic because the test sets it on its own thread while listings read it on a pool thread.
  std::atomic<bool> dropped = false;
};

// A listing that fails because the connection is gone says so to the pane's owner, from
// a reload, a navigation, going up and a quiet refresh alike; any other failure does not,
// nor a lost connection of a provider the pane no longer shows.
TEST_F(PaneNavigation, ALostConnectionIsReportedForThePanesOwnProviderOnly) {
  fs::create_directories(root_ / "sub");
  auto pane = makePane();
  auto remote = std::make_shared<DroppingProvider>(local());
  attach(*pane, remote, at("sub"));
  QSignalSpy lost(pane.get(), &PaneModel::connectionLost);
  await([&](auto done) { pane->navigate(at("missing"), done); });
  EXPECT_EQ(lost.count(), 0) << "a missing folder is no lost connection";

  remote->dropped = true;
  await([&](auto done) { pane->reload(done); });
  EXPECT_EQ(lost.count(), 1);
  EXPECT_EQ(pane->path(), at("sub")) << "the folder stays for the retry";
  // The reload above gave the first signal. These three calls, a navigation, a step up and a quiet
  // refresh, add one each, which makes four.
  await([&](auto done) { pane->navigate(root_.string(), done); });
  await([&](auto done) { pane->goUp(done); });
  await([&](auto done) { pane->refreshInPlace(done); });
  EXPECT_EQ(lost.count(), 4);

  // A refresh of the dropped provider that answers after the pane moved to another.
  remote->dropped = false;
  // held passes listings on to remote. The attach needs a working connection, so the drop is set
  // again only after it, and the hold too is placed after it so that the first listing gets
  // through.
  auto held = std::make_shared<HeldProvider>(remote);
  attach(*pane, held, at("sub"));
  held->hold(at("sub"));
  remote->dropped = true;
  // Forgets the four signals counted so far, so the zero below speaks for the late answer alone.
  lost.clear();
  bool refreshed = false;
  pane->refreshInPlace([&] { refreshed = true; });
  // The new provider shows the same folder, so the path cannot tell the late answer from a current
  // one; the pane has to go by the provider.
  attach(*pane, local(), at("sub"));
  held->release(at("sub"));
  ASSERT_TRUE(waitUntil([&] { return refreshed; }));
  EXPECT_EQ(lost.count(), 0);
}

TEST_F(PaneNavigation, UnreadableFolderShowsItsOwnReason) {
  fs::create_directories(root_ / "locked");
  fs::permissions(root_ / "locked", fs::perms::none);
  // The pool's threads are made while the file modes apply, so they obey them too.
  file_transfer::testing::FileModesApply modes;
  QThreadPool pool;
  auto pane = makePane(&pool);
  attach(*pane, local());
  await([&](auto done) { pane->navigate(at("locked"), done); });
  // Given back before the ASSERT below can end the test, so that the temporary tree can be
  // removed.
  fs::permissions(root_ / "locked", fs::perms::owner_all);
  ASSERT_TRUE(pane->error());
  EXPECT_EQ(*pane->error(), QStringLiteral("Couldn't open that folder. Permission denied."));
  EXPECT_EQ(pane->path(), root_.string());
}

TEST_F(PaneNavigation, AFolderThatCannotBeOpenedShowsNoRowsOfTheFolderLeft) {
  fs::create_directories(root_ / "locked");
  fs::permissions(root_ / "locked", fs::perms::none);
  file_transfer::testing::FileModesApply modes;
  QThreadPool pool;
  auto pane = makePane(&pool);
  attach(*pane, local());
  ASSERT_FALSE(pane->visibleEntries().empty());
  // openFolder moves even when the listing fails: the pane stands in the locked folder with an
  // error and no rows. navigate, in the test before, stays where it was.
  await([&](auto done) { pane->openFolder(at("locked"), done); });
  fs::permissions(root_ / "locked", fs::perms::owner_all);
  ASSERT_TRUE(pane->error());
  EXPECT_EQ(pane->path(), at("locked"));
  EXPECT_TRUE(pane->visibleEntries().empty());
  EXPECT_FALSE(pane->cursorPath());
}

TEST_F(PaneNavigation, RefreshInPlaceKeepsSelectionAndCursor) {
  auto pane = makePane();
  attach(*pane, local());
  // Toggling also puts the cursor on the row, so both marks point at the file that is then
  // removed.
  pane->toggleSelection(at("top.txt"));
  fs::remove(root_ / "top.txt");
  makeFile(root_ / "new.txt");
  await([&](auto done) { pane->refreshInPlace(done); });
  EXPECT_EQ(names(pane->visibleEntries()), (std::vector<std::string>{"a", "b", "new.txt"}));
  EXPECT_TRUE(pane->isSelected(at("top.txt")));
  EXPECT_EQ(pane->cursorPath(), at("top.txt"));
  EXPECT_TRUE(pane->selectedOrCursorEntries().empty());  // selected, but no longer listed
}

TEST_F(PaneNavigation, ResetThenBackReturnsToWhatWasShown) {
  auto pane = makePane();
  auto provider = local();
  attach(*pane, provider);
  pane->setConnectingLabel(QStringLiteral("somewhere"));
  // reset lets go of the provider, the rows and the label but records where the pane was. Going
  // back then restores provider and folder together, so a place in the history includes its
  // provider.
  pane->reset();
  EXPECT_FALSE(pane->provider());
  EXPECT_EQ(pane->path(), "/");
  EXPECT_TRUE(pane->entries().empty());
  EXPECT_FALSE(pane->connectingLabel());
  await([&](auto done) { pane->goBack(done); });
  EXPECT_EQ(pane->provider(), provider);
  EXPECT_EQ(pane->path(), root_.string());
  EXPECT_EQ(pane->visibleEntries().size(), 3u);
}

TEST_F(PaneNavigation, AttachingARemoteProviderStartsAFreshHistory) {
  auto pane = makePane();
  attach(*pane, local());
  await([&](auto done) { pane->openFolder(at("a"), done); });
  ASSERT_EQ(pane->backStack().size(), 1u);
  // A second local provider records where the pane was.
  attach(*pane, local());
  EXPECT_EQ(pane->backStack().size(), 2u);
  // A wrapper that is not the local disk counts as remote.
  struct Remote : file_transfer::testing::ForwardingProvider {
    using ForwardingProvider::ForwardingProvider;
    std::string origin() const override { return "remote"; }
  };
  // For a remote place the host id makes the memory key, "h:HOST-1"; a local place uses "l:" and
  // its home folder.
  pane->setResumeHostId(std::string("HOST-1"));
  attach(*pane, std::make_shared<Remote>(local()));
  // The two places recorded on the local disk are gone, so Back does not lead out of the remote
  // session.
  EXPECT_TRUE(pane->backStack().empty());
  EXPECT_EQ(pane->memoryKey(), "h:HOST-1");
  EXPECT_FALSE(pane->isLocal());
}

// ---- listings that arrive late ----

TEST_F(PaneNavigation, ASlowListingNeverOverwritesANewerNavigation) {
  auto provider = std::make_shared<HeldProvider>(local());
  auto pane = makePane();
  attach(*pane, provider);
  // Held only after the attach, and for this one folder, so the navigation to b gets through.
  provider->hold(at("a"));
  bool slowDone = false;
  pane->navigate(at("a"), [&](bool) { slowDone = true; });
  // Without this wait b might be asked for before the listing of a had even begun, and nothing
  // would arrive late.
  ASSERT_TRUE(waitUntil([&] { return provider->waitingListings(at("a")) == 1; }));
  await([&](auto done) { pane->navigate(at("b"), done); });
  ASSERT_EQ(pane->path(), at("b"));

  provider->release(at("a"));
  ASSERT_TRUE(waitUntil([&] { return slowDone; }));
  EXPECT_EQ(pane->path(), at("b"));
  EXPECT_EQ(names(pane->visibleEntries()), (std::vector<std::string>{"two.txt"}));
  // Only the move to b was recorded. The answer for a changes nothing in the pane, yet its
  // callback still runs, so whoever asked learns that the request has ended.
  EXPECT_EQ(pane->backStack().size(), 1u);
  EXPECT_FALSE(pane->error());
}

TEST_F(PaneNavigation, AReloadOfTheFolderLeftIsDropped) {
  auto provider = std::make_shared<HeldProvider>(local());
  auto pane = makePane();
  attach(*pane, provider);
  provider->hold(root_.string());
  bool reloaded = false;
  pane->reload([&] { reloaded = true; });
  ASSERT_TRUE(waitUntil([&] { return provider->waitingListings(root_.string()) == 1; }));
  EXPECT_TRUE(pane->isLoading());
  await([&](auto done) { pane->openFolder(at("b"), done); });
  // Leaving the folder ends the loading mark of its reload, although that listing is still held.
  // Its late answer must not bring the mark back either.
  EXPECT_FALSE(pane->isLoading());

  provider->release(root_.string());
  ASSERT_TRUE(waitUntil([&] { return reloaded; }));
  EXPECT_EQ(pane->path(), at("b"));
  EXPECT_EQ(names(pane->visibleEntries()), (std::vector<std::string>{"two.txt"}));
  EXPECT_FALSE(pane->isLoading());
}

TEST_F(PaneNavigation, AnOlderReloadArrivingLastIsDropped) {
  auto provider = std::make_shared<HeldProvider>(local());
  auto pane = makePane();
  attach(*pane, provider);
  // Holds a single listing, so the refresh of the same folder that follows is answered at once.
  // hold would stop both.
  provider->holdNext(root_.string());
  bool first = false;
  pane->reload([&] { first = true; });
  ASSERT_TRUE(waitUntil([&] { return provider->waitingListings(root_.string()) == 1; }));
  // The folder changes; a newer listing sees it and arrives first.
  makeFile(root_ / "late.txt");
  await([&](auto done) { pane->refreshInPlace(done); });
  ASSERT_EQ(pane->visibleEntries().size(), 4u);
  EXPECT_TRUE(pane->isLoading());  // the reload still runs
  fs::remove(root_ / "late.txt");
  provider->release(root_.string());
  ASSERT_TRUE(waitUntil([&] { return first; }));
  // The held listing was made after the removal, but it was asked for first.
  EXPECT_EQ(pane->visibleEntries().size(), 4u);
  EXPECT_FALSE(pane->isLoading());
}

TEST_F(PaneNavigation, AListingOrderedBeforeASortChangeIsShownInTheNewOrder) {
  // By size the files of b come as two, small, big, and by name as big, small, two, so the result
  // shows which order was applied.
  makeFile(root_ / "b" / "big.txt", 500);
  makeFile(root_ / "b" / "small.txt", 5);
  auto provider = std::make_shared<HeldProvider>(local());
  auto pane = makePane();
  attach(*pane, provider);
  provider->hold(at("b"));
  bool done = false;
  pane->navigate(at("b"), [&](bool) { done = true; });
  ASSERT_TRUE(waitUntil([&] { return provider->waitingListings(at("b")) == 1; }));
  pane->sortBy(SortKey::size);
  provider->release(at("b"));
  ASSERT_TRUE(waitUntil([&] { return done; }));
  EXPECT_EQ(names(pane->visibleEntries()),
            (std::vector<std::string>{"two.txt", "small.txt", "big.txt"}));
  // Compares the rows kept by the pane with a fresh computation from its current settings.
  EXPECT_EQ(pane->visibleEntries(), pane->recomputeVisibleEntries());
}

// The two trees hold different files, so the rows show whose listing won.
TEST_F(PaneNavigation, ASecondAttachWinsOverASlowFirst) {
  auto slowTree = dir_.path() / "slow";
  makeFile(slowTree / "old.txt");
  auto slow =
      std::make_shared<HeldProvider>(std::make_shared<LocalFileProvider>(slowTree.string(), false));
  slow->hold(slowTree.string());
  auto pane = makePane();
  bool firstDone = false;
  pane->attach(slow, std::nullopt, [&] { firstDone = true; });
  ASSERT_TRUE(waitUntil([&] { return slow->waitingListings(slowTree.string()) == 1; }));
  auto fast = local();
  attach(*pane, fast);
  slow->release(slowTree.string());
  ASSERT_TRUE(waitUntil([&] { return firstDone; }));
  // The first callback has run by now; this leaves time for any change that might still follow it.
  settle();
  EXPECT_EQ(pane->provider(), fast);
  EXPECT_EQ(pane->path(), root_.string());
  EXPECT_EQ(names(pane->visibleEntries()), (std::vector<std::string>{"a", "b", "top.txt"}));
}

TEST_F(PaneNavigation, AnswersForAPaneThatIsGoneAreDropped) {
  auto provider = std::make_shared<HeldProvider>(local());
  auto pane = makePane();
  attach(*pane, provider);
  provider->hold(at("a"));
  bool called = false;
  pane->navigate(at("a"), [&](bool) { called = true; });
  ASSERT_TRUE(waitUntil([&] { return provider->waitingListings(at("a")) == 1; }));
  // The pane goes while its listing is held. Unlike a dropped answer in a living pane, this one
  // must not call back at all, since what the callback uses may have gone with the pane.
  pane.reset();
  provider->release(at("a"));
  // No callback is expected, so there is nothing to wait for; this gives a stray one time to run.
  settle();
  EXPECT_FALSE(called);
}

TEST_F(PaneNavigation, ChangingProviderDropsTheOldRows) {
  auto pane = makePane();
  attach(*pane, local());
  pane->selectOnly(at("top.txt"));
  auto other = dir_.path() / "other";
  fs::create_directories(other);
  auto provider =
      std::make_shared<HeldProvider>(std::make_shared<LocalFileProvider>(other.string(), false));
  provider->hold(other.string());
  // Called directly and not through the helper, which would wait for the first listing, and that
  // is held here.
  pane->attach(provider, std::nullopt);
  // While the new provider lists, no row of the old one is offered for an action.
  EXPECT_TRUE(pane->visibleEntries().empty());
  EXPECT_TRUE(pane->selectedOrCursorEntries().empty());
  provider->release(other.string());
  ASSERT_TRUE(waitUntil([&] { return pane->path() == other.string() && !pane->isLoading(); }));
}

// ---- sorting ----

class PaneSorting : public PaneFixture {
 protected:
  // No provider is attached: setEntries filters and sorts the rows it is given, so these tests
  // read no folder.
  std::unique_ptr<PaneModel> paneWith(PaneModel::Entries entries) {
    auto pane = makePane();
    pane->setEntries(std::move(entries));
    return pane;
  }
};

TEST_F(PaneSorting, NamesSortLikeWordsNotLikeBytes) {
  auto pane = paneWith({file("zebra"), file("Émile"), file("apple"), file("Banana"), file("banana"),
                        file("éclair"), file("Zürich"), file("eagle"), folder("Zoo"),
                        folder("alpha"), file(".hidden"), folder(".git")});
  // Folders come first, and case and accents do not separate words: "éclair" stands before "Émile"
  // because c comes before m. Banana and banana count as equal and keep their listing order, also
  // in the descending list below.
  EXPECT_EQ(names(pane->visibleEntries()),
            (std::vector<std::string>{"alpha", "Zoo", "apple", "Banana", "banana", "eagle",
                                      "éclair", "Émile", "zebra", "Zürich"}));
  pane->setSortAscending(false);
  EXPECT_EQ(names(pane->visibleEntries()),
            (std::vector<std::string>{"Zoo", "alpha", "Zürich", "zebra", "Émile", "éclair", "eagle",
                                      "Banana", "banana", "apple"}));
  pane->setShowHidden(true);
  pane->setSortAscending(true);
  // The folders .git, alpha and Zoo take the first three places, so the first file, .hidden, is at
  // index 3.
  EXPECT_EQ(names(pane->visibleEntries()).front(), ".git");
  EXPECT_EQ(names(pane->visibleEntries())[3], ".hidden");
}

TEST_F(PaneSorting, EveryColumnKeepsFoldersFirstAndEqualsInListingOrder) {
  auto pane = paneWith({file("b.TXT", 5, 300), file("a.txt", 5, 100), file("noext", 9),
                        file("c.gz", 1, 200), folder("dir.2024"), folder("adir")});
  struct Case {
    SortKey key;
    bool ascending;
    std::vector<std::string> expected;
  };
  // Ties are settled by column. Under Ext, a.txt goes before b.TXT and adir before dir.2024, by
  // name; under Size the two files of 5 bytes stay as listed, b.TXT first. noext has no date, so
  // it leads the files when Modified ascends and ends them when it descends, while the folders
  // stay on top either way.
  for (const Case& c : {
           Case{SortKey::ext, true, {"adir", "dir.2024", "noext", "c.gz", "a.txt", "b.TXT"}},
           Case{SortKey::size, true, {"dir.2024", "adir", "c.gz", "b.TXT", "a.txt", "noext"}},
           Case{SortKey::modified, true, {"dir.2024", "adir", "noext", "a.txt", "c.gz", "b.TXT"}},
           Case{SortKey::modified, false, {"dir.2024", "adir", "b.TXT", "c.gz", "a.txt", "noext"}},
       }) {
    pane->setSortKey(c.key);
    pane->setSortAscending(c.ascending);
    EXPECT_EQ(names(pane->visibleEntries()), c.expected)
        << sortKeyText(c.key) << (c.ascending ? " up" : " down");
  }
}

TEST_F(PaneSorting, HeaderClicksFlipTheColumnOrStartAscending) {
  auto pane = paneWith({});
  pane->sortBy(SortKey::name);
  EXPECT_FALSE(pane->sortAscending());
  pane->sortBy(SortKey::name);
  EXPECT_TRUE(pane->sortAscending());
  // Leaves Name descending, so the ascending order after the click on Size cannot be one carried
  // over.
  pane->sortBy(SortKey::name);
  pane->sortBy(SortKey::size);
  EXPECT_EQ(pane->sortKey(), SortKey::size);
  EXPECT_TRUE(pane->sortAscending());
  EXPECT_EQ(sortKeyFromText("modified"), SortKey::modified);
  // The text must match exactly: a capital letter makes it unknown.
  EXPECT_EQ(sortKeyFromText("Name"), std::nullopt);
}

// ---- selection and cursor ----

class PaneSelection : public PaneFixture {
 protected:
  PaneSelection() {
    pane_ = makePane();
    // The rows get paths under /f/, the same that p builds, and no cursor, anchor or selection has
    // been set yet.
    pane_->setEntries({file("a"), file("b"), file("c"), file("d"), file("e")});
    pane_->setPath("/f");  // not the top: the parent row is shown
  }
  static std::string p(const char* name) { return std::string("/f/") + name; }
  PathSet selected() const { return pane_->selection(); }
  std::unique_ptr<PaneModel> pane_;
};

TEST_F(PaneSelection, ShiftClicksSelectTheRangeFromTheAnchor) {
  pane_->extendSelection(p("b"));  // no anchor: just that row, which becomes the anchor
  EXPECT_EQ(selected(), (PathSet{p("b")}));
  EXPECT_EQ(pane_->anchorPath(), p("b"));
  // b stays the anchor through this call and the next, so the range runs from b to d and then from
  // a to b, letting go of c and d.
  pane_->extendSelection(p("d"));
  EXPECT_EQ(selected(), (PathSet{p("b"), p("c"), p("d")}));
  pane_->extendSelection(p("a"));  // replaces, not adds
  EXPECT_EQ(selected(), (PathSet{p("a"), p("b")}));
  EXPECT_EQ(pane_->cursorPath(), p("a"));

  // The anchor row filtered away: only the clicked row.
  pane_->setEntries({file("a"), file("c"), file("d"), file("e")});
  pane_->extendSelection(p("d"));
  EXPECT_EQ(selected(), (PathSet{p("d")}));
}

TEST_F(PaneSelection, CtrlClicksToggleAndSurviveArrows) {
  pane_->toggleSelection(p("b"));
  pane_->toggleSelection(p("d"));
  EXPECT_EQ(selected(), (PathSet{p("b"), p("d")}));
  pane_->toggleSelection(p("b"));
  EXPECT_EQ(selected(), (PathSet{p("d")}));
  // Selects b again and leaves the cursor on it, so one step down lands on c. Rows picked by
  // toggling stay selected when the cursor moves on.
  pane_->toggleSelection(p("b"));
  EXPECT_EQ(pane_->moveCursorByArrow(1, false), p("c"));
  EXPECT_EQ(selected(), (PathSet{p("b"), p("d")}));
  // A Shift-click after Ctrl-clicks ranges from the last toggled row.
  pane_->extendSelection(p("e"));
  EXPECT_EQ(selected(), (PathSet{p("b"), p("c"), p("d"), p("e")}));
}

TEST_F(PaneSelection, APlainClickSelectionGoesWithTheNextArrow) {
  // A plain click marks the selection as its own, and with that mark the next arrow drops both the
  // selection and its anchor. It asks for no reveal, unlike selectOnly and placeCursor.
  pane_->clickSelect(p("b"));
  EXPECT_TRUE(pane_->selectedByClick());
  EXPECT_FALSE(pane_->revealRequest());
  EXPECT_EQ(pane_->moveCursorByArrow(1, false), p("c"));
  EXPECT_TRUE(selected().empty());
  EXPECT_FALSE(pane_->anchorPath());
}

TEST_F(PaneSelection, ArrowsWalkTheRowsWithTheParentRowFirst) {
  EXPECT_EQ(pane_->moveCursorByArrow(-1, false), p("e"));  // no cursor: the last row
  EXPECT_EQ(pane_->moveCursorByArrow(1, false), p("e"));   // stays on the last
  // Shift-arrows extend from the anchor; the first one anchors where it lands.
  EXPECT_EQ(pane_->moveCursorByArrow(-1, true), p("d"));
  EXPECT_EQ(selected(), (PathSet{p("d")}));
  // The anchor is d, set by the first Shift step. Two more steps pass c and reach b, which gives b
  // to d.
  pane_->moveCursorByArrow(-1, true);
  pane_->moveCursorByArrow(-1, true);
  EXPECT_EQ(selected(), (PathSet{p("b"), p("c"), p("d")}));
  // Shift onto ".." moves like a plain arrow and keeps the Shift selection.
  pane_->moveCursorByArrow(-1, true);
  EXPECT_EQ(pane_->moveCursorByArrow(-1, true), "..");
  EXPECT_EQ(pane_->moveCursorByArrow(-1, false), "..");  // stays on the first
  EXPECT_EQ(selected(), (PathSet{p("a"), p("b"), p("c"), p("d")}));
  // The cursor is on the parent row, but a selection goes before the cursor, so the four selected
  // entries are what an action gets.
  EXPECT_EQ(pane_->selectedOrCursorEntries().size(), 4u);

  PaneModel fresh(QStringLiteral("left"), PaneServices{});
  fresh.setEntries({file("a")});
  fresh.setPath("/f");
  EXPECT_EQ(fresh.moveCursorByArrow(1, false), "..");    // no cursor: the first row
  EXPECT_TRUE(fresh.selectedOrCursorEntries().empty());  // the parent row is no entry
}

TEST_F(PaneSelection, TypingFindsTheNextNameAndWraps) {
  pane_->setEntries({file("apple"), file("Banana"), file("avocado"), file("cherry")});
  // The rows are sorted apple, avocado, Banana, cherry, and each search starts after the cursor.
  // From apple the next "a" is avocado; from avocado it passes Banana and cherry and wraps to
  // apple. Case is ignored both ways.
  EXPECT_EQ(pane_->typeToSelect(QStringLiteral("a")), p("apple"));
  EXPECT_EQ(pane_->typeToSelect(QStringLiteral("A")), p("avocado"));
  EXPECT_EQ(pane_->typeToSelect(QStringLiteral("a")), p("apple"));  // wrapped
  EXPECT_EQ(pane_->typeToSelect(QStringLiteral("b")), p("Banana"));
  EXPECT_EQ(pane_->typeToSelect(QStringLiteral("z")), std::nullopt);
  // A letter that matches no name leaves the cursor where the last match put it.
  EXPECT_EQ(pane_->cursorPath(), p("Banana"));
  EXPECT_TRUE(selected().empty());
}

TEST_F(PaneSelection, PlacementsAfterFileOperations) {
  pane_->selectOnly(p("c"));
  EXPECT_EQ(selected(), (PathSet{p("c")}));
  EXPECT_EQ(pane_->revealRequest(), p("c"));
  pane_->clearRevealRequest();
  pane_->placeCursor(p("d"));
  EXPECT_TRUE(selected().empty());
  EXPECT_FALSE(pane_->anchorPath());
  EXPECT_EQ(pane_->revealRequest(), p("d"));
  // 99 lies beyond the five rows, so the cursor stops on the last one, e. placeCursor emptied the
  // selection, so the cursor's entry alone is acted on.
  pane_->moveCursorToIndex(99);
  EXPECT_EQ(pane_->cursorPath(), p("e"));
  EXPECT_EQ(names(pane_->selectedOrCursorEntries()), (std::vector<std::string>{"e"}));
}

TEST_F(PaneSelection, HiddenSelectedEntriesAreNotActedOn) {
  pane_->setEntries({file(".dot"), file("plain")});
  pane_->setShowHidden(true);
  pane_->clickSelect(p(".dot"));
  // The click left both the selection and the cursor on .dot. Once that row is filtered out
  // neither counts, so an action cannot reach a file the user does not see.
  pane_->setShowHidden(false);
  EXPECT_TRUE(pane_->selectedOrCursorEntries().empty());
}

// ---- folder sizes ----

class PaneFolderSizes : public PaneFixture {
 protected:
  PaneFolderSizes() {
    // big holds 3000 bytes directly and 2000 one level down, so the 5000 expected later also shows
    // that subfolders are counted.
    makeFile(root_ / "big" / "one.bin", 3000);
    makeFile(root_ / "big" / "sub" / "two.bin", 2000);
    makeFile(root_ / "small" / "one.bin", 10);
    makeFile(root_ / "empty" / ".keep", 0);
    makeFile(root_ / "loose.bin", 100);
    // Every calculation the test holds keeps a thread: a pool as small as a two-core
    // machine's would never run them all at once.
    pool_.setMaxThreadCount(PaneModel::kConcurrentFolderSizes + 2);
    provider_ = std::make_shared<HeldProvider>(local());
    pane_ = makePane(&pool_);
    attach(*pane_, provider_);
  }
  // False both for a folder not asked for and for one still being calculated, so waiting on it
  // ends only with a size.
  bool known(const std::string& name) const {
    auto state = pane_->folderSize(at(name));
    return state && state->isKnown();
  }
  // Declared before pane_, so the pane is destroyed first and its pool is still there while it
  // goes.
  QThreadPool pool_;
  std::shared_ptr<HeldProvider> provider_;
  std::unique_ptr<PaneModel> pane_;
};

TEST_F(PaneFolderSizes, OneCalculationPerFolderAndTheSizeSortFollows) {
  pane_->setSortKey(SortKey::size);
  EXPECT_EQ(names(pane_->visibleEntries()),
            (std::vector<std::string>{"big", "empty", "small", "loose.bin"}));
  pane_->calculateFolderSizes(pane_->visibleEntries());
  EXPECT_EQ(pane_->folderSizes().size(), 3u);  // no calculation for the file
  ASSERT_TRUE(waitUntil([&] { return known("big") && known("small") && known("empty"); }));
  EXPECT_EQ(pane_->folderSize(at("big")), FolderSizeState::known(5000));
  // The sizes 0, 10 and 5000 now order the folders. loose.bin, with 100 bytes, still comes after
  // all of them, because folders stay ahead of files.
  EXPECT_EQ(names(pane_->visibleEntries()),
            (std::vector<std::string>{"empty", "small", "big", "loose.bin"}));
  // A known size is not calculated again, also not after a refresh in place.
  await([&](auto done) { pane_->refreshInPlace(done); });
  pane_->calculateFolderSizes(pane_->visibleEntries());
  settle();
  EXPECT_EQ(provider_->sizeCalls(), 3);
  EXPECT_EQ(pane_->folderSize(at("big")), FolderSizeState::known(5000));
}

TEST_F(PaneFolderSizes, CancellingDropsTheSpinnerAndTheLateAnswer) {
  provider_->holdSizes(true);
  provider_->ignoreCancel(true);  // the late answer still comes
  const auto big = pane_->visibleEntries().front();
  ASSERT_EQ(big.name, "big");
  pane_->calculateFolderSizes({big});
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 1; }));
  pane_->calculateFolderSizes({big});  // under way: nothing new starts
  pane_->cancelFolderSizes({big});
  // The state goes at once, although the calculation is still running in the provider.
  EXPECT_FALSE(pane_->folderSize(big.path));
  provider_->holdSizes(false);
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 0; }));
  settle();
  EXPECT_FALSE(pane_->folderSize(big.path));
  // A new request calculates afresh, and cancelling leaves a known size alone.
  pane_->calculateFolderSizes({big});
  ASSERT_TRUE(waitUntil([&] { return known("big"); }));
  pane_->cancelFolderSizes({big});
  EXPECT_TRUE(known("big"));
  // One call for the cancelled calculation and one for the request after it; asking again while
  // the first was under way added none.
  EXPECT_EQ(provider_->sizeCalls(), 2);
}

TEST_F(PaneFolderSizes, NavigatingAwayCancelsAndForgetsThem) {
  provider_->holdSizes(true);
  provider_->ignoreCancel(true);
  pane_->calculateFolderSizes(pane_->visibleEntries());
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 3; }));
  await([&](auto done) { pane_->openFolder(at("big"), done); });
  EXPECT_TRUE(pane_->folderSizes().empty());
  EXPECT_EQ(provider_->cancelledSizes(), 0);  // they notice once they look
  // Back in the folder before the late answers arrive: they still change nothing.
  await([&](auto done) { pane_->goBack(done); });
  provider_->holdSizes(false);
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 0; }));
  settle();
  EXPECT_EQ(provider_->cancelledSizes(), 3);
  // The pane is back in the folder the answers belong to, so comparing paths would let them in.
  // They must be dropped because their requests were cancelled.
  EXPECT_TRUE(pane_->folderSizes().empty());
}

// Away and back while a calculation runs, then the same folder asked again: the first
// calculation's late "cancelled" must not end the newer one, whose size then shows.
TEST_F(PaneFolderSizes, ALateCancelledAnswerLeavesTheNewerCalculationOfTheFolder) {
  provider_->holdSizes(true);
  provider_->ignoreCancel(true);  // the first calculation stays until the test lets it go
  const auto big = pane_->visibleEntries().front();
  ASSERT_EQ(big.name, "big");
  pane_->calculateFolderSizes({big});
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 1; }));
  await([&](auto done) { pane_->openFolder(at("big"), done); });
  await([&](auto done) { pane_->goBack(done); });
  // Two calculations of the same path now run side by side: the old one, already asked to stop,
  // and this one.
  pane_->calculateFolderSizes({big});
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 2; }));

  provider_->ignoreCancel(false);  // the first one now answers "cancelled"; the newer waits
  // The cancelled count shows that the provider noticed, and a single active thread that the first
  // job has left the pool. By then its answer is on its way to the pane.
  ASSERT_TRUE(waitUntil([&] { return provider_->cancelledSizes() == 1 && pool_.activeThreadCount() == 1; }));
  QCoreApplication::processEvents();  // its answer reaches the pane
  EXPECT_TRUE(pane_->folderSize(big.path) && pane_->folderSize(big.path)->isCalculating());
  provider_->holdSizes(false);
  ASSERT_TRUE(waitUntil([&] { return known("big"); }));
  EXPECT_EQ(pane_->folderSize(big.path), FolderSizeState::known(5000));
}

TEST_F(PaneFolderSizes, ManyFoldersWaitTheirTurn) {
  for (int i = 0; i < 10; ++i) makeFile(root_ / ("f" + std::to_string(i)) / "x.bin", 1);
  await([&](auto done) { pane_->refreshInPlace(done); });
  provider_->holdSizes(true);
  pane_->calculateFolderSizes(pane_->visibleEntries());
  // Ten folders were added to the first three, which makes 13. The pool has two threads more than
  // the pane's limit, so it is the pane and not the pool that holds the rest back.
  ASSERT_TRUE(
      waitUntil([&] { return provider_->runningSizes() == PaneModel::kConcurrentFolderSizes; }));
  // Gives a calculation beyond the limit time to start, so that the next count would show it.
  settle();
  EXPECT_EQ(provider_->runningSizes(), PaneModel::kConcurrentFolderSizes);
  EXPECT_EQ(pane_->folderSizes().size(), 13u);  // every folder shows it is being calculated
  provider_->holdSizes(false);
  ASSERT_TRUE(waitUntil([&] {
    for (const auto& [path, state] : pane_->folderSizes())
      if (!state.isKnown()) return false;
    // Checked as well because the loop above would also pass over an empty map.
    return pane_->folderSizes().size() == 13u;
  }));
}

TEST_F(PaneFolderSizes, AClosedPaneIsNotKeptAliveOrTouched) {
  provider_->holdSizes(true);
  pane_->calculateFolderSizes(pane_->visibleEntries());
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 3; }));
  // The hold stays on and ignoreCancel is not set, so the three calculations can end only by being
  // asked to stop.
  pane_.reset();
  // The pane asked its calculations to stop as it went.
  ASSERT_TRUE(waitUntil([&] { return provider_->runningSizes() == 0; }));
  EXPECT_EQ(provider_->cancelledSizes(), 3);
  // An answer that still tried to use the destroyed pane would arrive here.
  settle();
}

}  // namespace
}  // namespace corvanthel::file_pane
