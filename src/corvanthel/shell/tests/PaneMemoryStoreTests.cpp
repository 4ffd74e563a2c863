/*
 * Checks how remembered pane folders and view settings travel between memory and one JSON row in
 * the vault database. A change marks a save as pending; the row is written half a second after the
 * last change, or sooner by a flush, a lock or a load. The tests read the row through the database
 * itself, so they see what was really stored and not what the store remembers. Writes may still be
 * running after the call that started them, so waitForWrites or the store's destruction comes
 * before the row is read.
 */
#include "ShellTestSupport.h"

#include "vault-store/VaultDatabase.h"

#include <QElapsedTimer>
#include <QSignalSpy>

namespace {

using corvanthel::file_transfer::PaneMemory;
using corvanthel::file_transfer::PaneViewPrefs;

class PaneMemoryStoreTest : public shelltest::ModelFixture {
 protected:
  // Loading reports through a callback, so the fixture waits for it. Without the wait, a late load
  // could replace what a test has just set.
  void SetUp() override {
    ASSERT_EQ(create(), std::nullopt);
    database_ = model_->database();
    paneMemory_.setDatabase(database_);
    bool loaded = false;
    paneMemory_.load([&] { loaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  }

  // The stored row, decoded; nothing when there is no row.
  std::optional<PaneMemory> stored() const {
    // The result is tested twice: the first check catches a failed read, the second a read that
    // found no row. Both come back as nothing, so a test that expects a row must assert that it
    // has one.
    auto row = database_->meta().get(corvanthel::shell::PaneMemoryStore::kMetaKey);
    if (!row || !*row) {
      return std::nullopt;
    }
    auto memory = PaneMemory::fromJson(nlohmann::json::parse(**row));
    return memory ? std::optional(*memory) : std::nullopt;
  }

  // The fixture keeps its own share of the database, so stored() can still read the row after a
  // lock has made the store drop its share.
  std::shared_ptr<corvanthel::vault_store::VaultDatabase> database_;
};

TEST_F(PaneMemoryStoreTest, ABurstOfChangesIsWrittenOnceHalfASecondAfterTheLast) {
  QSignalSpy saves(&paneMemory_, &corvanthel::shell::PaneMemoryStore::saved);
  QElapsedTimer clock;
  paneMemory_.setFolder("/srv", "h:1");
  QTest::qWait(200);
  paneMemory_.setFolder("/tmp", "l:/tmp");
  clock.start();
  // This ends about 500 ms after the first change but only 300 ms after the second. A delay
  // counted from the first change would be due here, one restarted by the second is not.
  QTest::qWait(300);
  EXPECT_FALSE(stored()) << "nothing is written before the delay has passed";
  ASSERT_TRUE(QTest::qWaitFor([&] { return saves.count() == 1; }, 2000));
  // The clock started at the second change; 480 instead of 500 leaves room for a timer that fires
  // slightly early.
  EXPECT_GE(clock.elapsed(), 480);
  const auto row = stored();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->folder("h:1"), "/srv");
  EXPECT_EQ(row->folder("l:/tmp"), "/tmp");
  // Longer than the delay, so a second save left over from the first change would show up in the
  // count.
  QTest::qWait(700);
  EXPECT_EQ(saves.count(), 1);
}

TEST_F(PaneMemoryStoreTest, LockWritesAtOnceAndTheDelayedSaveWritesNothing) {
  QSignalSpy saves(&paneMemory_, &corvanthel::shell::PaneMemoryStore::saved);
  paneMemory_.setFolder("/home/me", "h:7");
  model_->lock();
  // The lock only starts the write, so the row is read after the write has ended.
  paneMemory_.waitForWrites();
  const auto row = stored();
  ASSERT_TRUE(row) << "written before the database was dropped";
  EXPECT_EQ(row->folder("h:7"), "/home/me");
  EXPECT_FALSE(paneMemory_.database());
  EXPECT_TRUE(paneMemory_.memory().empty());
  // A change while locked is not taken, and nothing is written.
  paneMemory_.setFolder("/x", "h:8");
  paneMemory_.setViewPrefs({"size", true, true}, "h:8");
  paneMemory_.forgetHosts({"7"});
  EXPECT_TRUE(paneMemory_.memory().empty());
  EXPECT_FALSE(paneMemory_.savePending());
  QTest::qWait(800);
  // The spy counts no save at all: the write made by the lock shows in the row, not as this
  // signal, and the delayed save never ran.
  EXPECT_EQ(saves.count(), 0);
  EXPECT_FALSE(stored()->folder("h:8"));
}

TEST_F(PaneMemoryStoreTest, ResetDropsAPendingSave) {
  QSignalSpy saves(&paneMemory_, &corvanthel::shell::PaneMemoryStore::saved);
  paneMemory_.setFolder("/srv", "h:1");
  paneMemory_.reset();
  // Waits past the half second, since a timer left running by reset would write only then.
  QTest::qWait(800);
  EXPECT_EQ(saves.count(), 0);
  EXPECT_FALSE(stored());
  EXPECT_TRUE(paneMemory_.memory().empty());
}

TEST_F(PaneMemoryStoreTest, UnchangedViewSettingsScheduleNoSave) {
  const PaneViewPrefs prefs{"name", true, false};
  paneMemory_.setViewPrefs(prefs, "h:1");
  EXPECT_TRUE(paneMemory_.savePending());
  paneMemory_.flush();
  EXPECT_FALSE(paneMemory_.savePending());
  paneMemory_.setViewPrefs(prefs, "h:1");
  EXPECT_FALSE(paneMemory_.savePending());
  // Each step differs from the one before in one field: the sort key, then the first flag, then
  // the second. A comparison that left out a field would miss a change and schedule no save.
  for (const PaneViewPrefs& changed : {PaneViewPrefs{"size", true, false}, PaneViewPrefs{"size", false, false},
                                       PaneViewPrefs{"size", false, true}}) {
    paneMemory_.setViewPrefs(changed, "h:1");
    EXPECT_TRUE(paneMemory_.savePending());
    paneMemory_.flush();
  }
  // The flush clears the pending mark before its write is known to be done, so the row is read
  // only after this wait.
  paneMemory_.waitForWrites();
  EXPECT_EQ(stored()->viewPrefs("h:1"), (PaneViewPrefs{"size", false, true}));
}

TEST_F(PaneMemoryStoreTest, AStoreThatGoesFinishesTheFlushFirst) {
  auto store = std::make_unique<corvanthel::shell::PaneMemoryStore>();
  store->setDatabase(database_);
  store->setFolder("/last", "h:9");
  store->flush();
  EXPECT_FALSE(store->savePending());
  // No waitForWrites here: the destructor itself has to wait for the flush, or the row below could
  // be missing.
  store.reset();  // as at the end of the process
  const auto row = stored();
  ASSERT_TRUE(row) << "nothing asked for is lost";
  EXPECT_EQ(row->folder("h:9"), "/last");
}

TEST_F(PaneMemoryStoreTest, LoadAlwaysReadsTheRowAndAChangeNotYetWrittenGoesFirst) {
  paneMemory_.setFolder("/a", "h:1");
  paneMemory_.flush();
  paneMemory_.detach();
  paneMemory_.setDatabase(database_);
  bool loaded = false;
  paneMemory_.load([&] { loaded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  EXPECT_EQ(paneMemory_.memory().folder("h:1"), "/a");

  // Replaces the row behind the store's back. The next load must take the row as it is and not
  // merge it, so h:2 appears and h:1 is gone.
  ASSERT_TRUE(database_->meta().set(corvanthel::shell::PaneMemoryStore::kMetaKey,
                                    R"({"folders":{"h:2":"/b"}})"));
  loaded = false;
  paneMemory_.load([&] { loaded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  EXPECT_EQ(paneMemory_.memory().folder("h:2"), "/b") << "a filled memory is read again";
  EXPECT_FALSE(paneMemory_.memory().folder("h:1"));

  // This change exists only in memory when load is called. Reading first would overwrite it;
  // writing first puts h:2 and h:3 in the row, and both come back.
  paneMemory_.setFolder("/c", "h:3");
  ASSERT_TRUE(paneMemory_.savePending());
  loaded = false;
  paneMemory_.load([&] { loaded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  EXPECT_EQ(paneMemory_.memory().folder("h:3"), "/c") << "written before the read";
  EXPECT_EQ(paneMemory_.memory().folder("h:2"), "/b");
}

TEST_F(PaneMemoryStoreTest, AnUndecodableRowLoadsAsEmpty) {
  // Valid JSON, but the view entry has only its sort key. The load must still call back, with an
  // empty memory, or whoever waits for it would wait for ever.
  ASSERT_TRUE(database_->meta().set(corvanthel::shell::PaneMemoryStore::kMetaKey,
                                    R"({"views":{"h:1":{"sortKey":"name"}}})"));
  paneMemory_.detach();
  paneMemory_.setDatabase(database_);
  bool loaded = false;
  paneMemory_.load([&] { loaded = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 5000));
  EXPECT_TRUE(paneMemory_.memory().empty());
}

}  // namespace
