// Leaving with typed text in the window: the one question before a lock or quitting and
// what each answer does, and the editors kept over a lock nobody was asked about.
#include <gtest/gtest.h>

#include <QTest>
#include <QThreadPool>
#include <atomic>
#include <filesystem>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/main-window/EditorTabs.h"
#include "corvanthel/main-window/KeptEditors.h"
#include "corvanthel/main-window/LeaveQuestion.h"
#include "file-transfer/FileProvider.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::main_window {
namespace {

using corvanthel::editor::EditorTab;
using corvanthel::tabs::CloseAnswer;
using corvanthel::tabs::ContentPane;
using file_transfer::testing::readFile;
using file_transfer::testing::writeFile;

// Each test starts with two files holding "old\n" in its own temporary folder. Leaving is only
// counted in left_, so a test can tell whether an answer let the window go, and how often.
class LeaveQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder());
    for (const char* name : {"a.txt", "b.txt"}) writeFile(folder() + "/" + name, "old\n");
  }
  std::string folder() const { return (dir_.path() / "files").string(); }

  // Waits for the load before typing, because the typed words are put in front of the loaded text:
  // "new " gives "new old\n". The wait is checked with EXPECT, since a gtest ASSERT cannot be used
  // in a function that returns a value.
  EditorTab& openTyped(const char* name, const char* typed) {
    auto& tab = tabs_.open(local_, folder() + "/" + name, false, std::nullopt, std::nullopt);
    tab.load();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.isLoading(); }, 10000));
    tab.setText(QString::fromUtf8(typed) + tab.text());
    return tab;
  }

  testsupport::TempDir dir_;
  std::shared_ptr<file_transfer::FileProvider> local_ =
      std::make_shared<file_transfer::LocalFileProvider>("/", false);
  ContentPane shown_ = ContentPane::sessions();
  // Declared after shown_, which its callbacks read and write: members are built in this order and
  // destroyed in reverse.
  EditorTabs tabs_{{[this] { return shown_; }, [this](const ContentPane& p) { shown_ = p; },
                    [](const ContentPane&) { return true; }}};
  // Reads the unsaved tabs through a callback, so tabs opened after the fixture is built count
  // too.
  LeaveQuestion question_{[this] { return tabs_.dirtyTabs(); }};
  int left_ = 0;
  std::function<void()> leave_ = [this] { ++left_; };
};

TEST_F(LeaveQuestionTest, NothingUnsavedLeavesAtOnceAndTheQuestionNamesTheUnsavedFiles) {
  tabs_.open(local_, folder() + "/a.txt", false, std::nullopt, std::nullopt);
  EXPECT_FALSE(question_.ask(leave_));  // still loading: nothing typed yet
  openTyped("b.txt", "new ");
  ASSERT_TRUE(question_.ask(leave_));
  ASSERT_TRUE(question_.question());
  EXPECT_EQ(question_.question()->title, "Unsaved changes");
  // a.txt is open as well but has no typed text, so the count and the list hold b.txt alone.
  EXPECT_EQ(question_.question()->message, "1 file have unsaved changes: b.txt");
  // Counting the defaults catches a question with none or with two, which the check inside the
  // loop would let through.
  int defaults = 0;
  for (const auto& button : question_.question()->buttons) {
    if (!button.isDefault) continue;
    ++defaults;
    EXPECT_EQ(button.answer, CloseAnswer::cancel) << "Return must keep the text";
  }
  EXPECT_EQ(defaults, 1);
  question_.answer(CloseAnswer::cancel);
  EXPECT_FALSE(question_.question());
  EXPECT_EQ(left_, 0);
  EXPECT_TRUE(tabs_.tabs().back()->isDirty());

  // Cancel dropped the question without calling leave_, so leaving has to be asked for again.
  ASSERT_TRUE(question_.ask(leave_));
  question_.answer(CloseAnswer::discardAll);
  EXPECT_EQ(left_, 1);
  // Discarding leaves without writing: the disk still has the text from SetUp.
  EXPECT_EQ(readFile(folder() + "/b.txt"), "old\n");
}

TEST_F(LeaveQuestionTest, SaveAllWritesEveryFileThenLeaves) {
  openTyped("a.txt", "one ");
  openTyped("b.txt", "two ");
  ASSERT_TRUE(question_.ask(leave_));
  EXPECT_EQ(question_.question()->message, "2 files have unsaved changes: a.txt, b.txt");
  question_.answer(CloseAnswer::saveAll);
  // The files are read as soon as leave_ has run, with no further wait, so both writes must be
  // done before leaving.
  ASSERT_TRUE(QTest::qWaitFor([&] { return left_ == 1; }, 10000));
  EXPECT_EQ(readFile(folder() + "/a.txt"), "one old\n");
  EXPECT_EQ(readFile(folder() + "/b.txt"), "two old\n");
  EXPECT_FALSE(question_.isSaving());
}

// A save that fails keeps the window: nothing leaves, the text stays as typed and the
// editor says why.
TEST_F(LeaveQuestionTest, AFailedSaveKeepsTheWindowAndTheText) {
  EditorTab& tab = openTyped("a.txt", "kept ");
  // The text is already loaded, so removing the folder takes away only the place the save would
  // write to.
  std::filesystem::remove_all(folder());
  ASSERT_TRUE(question_.ask(leave_));
  question_.answer(CloseAnswer::saveAll);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !question_.isSaving(); }, 10000));
  // Gives a late call of leave_ time to arrive; checked at once, a count of 0 could pass too
  // early.
  QTest::qWait(100);
  EXPECT_EQ(left_, 0);
  EXPECT_TRUE(tab.isDirty());
  EXPECT_EQ(tab.text(), "kept old\n");
  EXPECT_TRUE(tab.status());
}

// The unsaved editors leave one window and come back in the next with their text, the
// clean ones stay behind; a kept tab saves as before.
TEST_F(LeaveQuestionTest, KeptEditorsComeBackWithTheirText) {
  EditorTab& typed = openTyped("a.txt", "typed ");
  // Copied by value, as the same id is looked up in both windows' tabs after the editor has moved.
  const QUuid id = typed.id();
  tabs_.open(local_, folder() + "/b.txt", false, std::nullopt, std::nullopt);
  KeptEditors keep;
  keep.keep(tabs_.take(id));
  EXPECT_EQ(tabs_.find(id), nullptr);
  ASSERT_EQ(keep.tabs().size(), 1u);

  // The second window has its own shown pane, so an adopt that brought the tab to the front would
  // change this value.
  ContentPane shown = ContentPane::sessions();
  EditorTabs next{{[&] { return shown; }, [&](const ContentPane& p) { shown = p; },
                   [](const ContentPane&) { return true; }}};
  for (auto& kept : keep.takeAll()) next.adopt(std::move(kept));
  EXPECT_TRUE(keep.empty());
  EditorTab* back = next.find(id);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->text(), "typed old\n");
  EXPECT_TRUE(back->isDirty());
  EXPECT_FALSE(next.canBackToDir(id));
  EXPECT_EQ(shown, ContentPane::sessions()) << "a kept tab is not pushed to the front";
  bool saved = false;
  // saved turns true only when the save reports success, so a failed one ends in the timeout
  // below.
  back->save([&](bool ok) { saved = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved; }, 10000));
  EXPECT_EQ(readFile(folder() + "/a.txt"), "typed old\n");
}

// Two kept files of one pane share its connection: it closes once, with the last of them.
TEST_F(LeaveQuestionTest, AKeptConnectionClosesWithTheLastTabThatUsesIt) {
  // The count is atomic because a disconnect may run on a pool thread, which is also why the test
  // waits for the global pool before reading it.
  struct CountingSession : file_transfer::RemoteSession {
    std::atomic<int> disconnects = 0;
    void disconnect() override { ++disconnects; }
  };
  auto session = std::make_shared<CountingSession>();
  std::vector<QUuid> ids;
  {
    // The inner scope destroys the keeper before any tab is closed, so the later count of 0 also
    // shows that handing the tabs over disconnects nothing.
    KeptEditors keep;
    for (const char* name : {"a.txt", "b.txt"}) {
      EditorTab& tab = openTyped(name, "x");
      ids.push_back(tab.id());
      KeptEditor kept = tabs_.take(tab.id());
      // The tabs were opened on local files, so the shared session is put in by hand, the same
      // pointer for both.
      kept.session = session;
      keep.keep(std::move(kept));
    }
    for (auto& kept : keep.takeAll()) tabs_.adopt(std::move(kept));
  }
  tabs_.close(ids[0]);
  // Without this wait a disconnect still in the queue would be missed and the check for 0 would
  // pass wrongly.
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(session->disconnects, 0);
  tabs_.close(ids[1]);
  QThreadPool::globalInstance()->waitForDone();
  EXPECT_EQ(session->disconnects, 1);
}

}  // namespace
}  // namespace corvanthel::main_window
