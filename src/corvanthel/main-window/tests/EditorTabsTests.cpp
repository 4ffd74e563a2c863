// The window's editor tabs: one tab per file, the pane each came from, Back to dir and
// the return action, and closing with and without unsaved text.
#include <gtest/gtest.h>

#include <QTest>
#include <filesystem>
#include <set>
#include <vector>

#include "corvanthel/main-window/EditorTabs.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/ForwardingProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::main_window {
namespace {

using corvanthel::tabs::CloseAnswer;
using corvanthel::tabs::ContentPane;

class OtherOrigin : public file_transfer::testing::ForwardingProvider {
 public:
  using ForwardingProvider::ForwardingProvider;
  std::string origin() const override { return "user@example:22"; }
};

class EditorTabsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (dir_.path() / "a.txt").string();
    file_transfer::testing::writeFile(path_, "text\n");
  }
  EditorTabs::Window window() {
    return {[this] { return shown_; }, [this](const ContentPane& p) { shown_ = p; },
            [this](const ContentPane& p) { return open_.count(p.id) > 0; }};
  }
  bool loaded(corvanthel::editor::EditorTab& tab) {
    tab.load();
    return QTest::qWaitFor([&] { return !tab.isLoading(); }, 10000);
  }

  testsupport::TempDir dir_;
  std::string path_;
  std::shared_ptr<file_transfer::FileProvider> local_ =
      std::make_shared<file_transfer::LocalFileProvider>(dir_.path().string(), false);
  QUuid fileTab_ = QUuid::createUuid();
  ContentPane shown_ = ContentPane::sftp(fileTab_);
  std::set<QUuid> open_{fileTab_};
  EditorTabs tabs_{window()};
  int returns_ = 0;
  EditorTabs::ReturnAction counting_ = [this] { ++returns_; };
};

// Edit on a file shown read-only turns that tab into the editor; View on a file being
// edited shows the editor as it is.
TEST_F(EditorTabsTest, AFileIsOpenInOneTabPerOriginAndEditTurnsItsViewerIntoTheEditor) {
  auto& viewed = tabs_.open(local_, path_, true, std::nullopt, counting_);
  EXPECT_EQ(shown_, ContentPane::editor(viewed.id()));
  ASSERT_TRUE(loaded(viewed));
  shown_ = ContentPane::sftp(fileTab_);
  auto& again = tabs_.open(local_, path_, false, std::nullopt, std::nullopt);
  EXPECT_EQ(&again, &viewed);
  EXPECT_FALSE(again.readOnly()) << "Edit edits";
  EXPECT_EQ(shown_, ContentPane::editor(viewed.id()));
  again.setText(QStringLiteral("typed\n"));
  auto& viewedAgain = tabs_.open(local_, path_, true, std::nullopt, std::nullopt);
  EXPECT_EQ(&viewedAgain, &viewed);
  EXPECT_FALSE(viewedAgain.readOnly()) << "View keeps the editor and its typed text";
  EXPECT_EQ(viewedAgain.text(), "typed\n");
  auto& remote =
      tabs_.open(std::make_shared<OtherOrigin>(local_), path_, false, "H1", std::nullopt);
  EXPECT_NE(&remote, &viewed);
  EXPECT_EQ(tabs_.tabs().size(), 2u);
  EXPECT_EQ(remote.resumeHostId(), QStringLiteral("H1"));
}

// Names a server may hold side by side: bytes that are not UTF-8 (which text conversion
// would turn into the same replacement character) and the two normal forms of one word.
TEST_F(EditorTabsTest, NamesThatDifferInAnyByteAreTwoFiles) {
  struct Case {
    const char* what;
    std::string first;
    std::string second;
  };
  const std::vector<Case> cases = {
      {"bytes that are not UTF-8", "name-\xff.txt", "name-\xfe.txt"},
      {"composed and decomposed", "caf\xc3\xa9.txt", "cafe\xcc\x81.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string first = (dir_.path() / c.first).string();
    const std::string second = (dir_.path() / c.second).string();
    file_transfer::testing::writeFile(first, "first\n");
    file_transfer::testing::writeFile(second, "second\n");
    auto& a = tabs_.open(local_, first, false, std::nullopt, std::nullopt);
    auto& b = tabs_.open(local_, second, false, std::nullopt, std::nullopt);
    EXPECT_NE(&a, &b);
    EXPECT_EQ(b.path(), second);
    EXPECT_EQ(&tabs_.open(local_, first, false, std::nullopt, std::nullopt), &a);
  }
}

TEST_F(EditorTabsTest, BackToDirShowsTheOriginAndRunsTheReturnOnlyAfterASave) {
  auto& tab = tabs_.open(local_, path_, false, std::nullopt, counting_);
  ASSERT_TRUE(loaded(tab));
  tabs_.returnFromEditor(tab.id());
  EXPECT_EQ(shown_, ContentPane::sftp(fileTab_));
  EXPECT_EQ(returns_, 0);
  tab.setText(QStringLiteral("saved\n"));
  tab.save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return tab.savedOnce(); }, 10000));
  shown_ = ContentPane::editor(tab.id());
  tabs_.returnFromEditor(tab.id());
  tabs_.returnFromEditor(tab.id());
  EXPECT_EQ(returns_, 2);
  // Opened again without an action: Back to dir only shows the pane.
  tabs_.open(local_, path_, false, std::nullopt, std::nullopt);
  tabs_.returnFromEditor(tab.id());
  EXPECT_EQ(returns_, 2);
  // The file-manager tab closed: Back to dir is off and does nothing.
  open_.clear();
  shown_ = ContentPane::editor(tab.id());
  EXPECT_FALSE(tabs_.canBackToDir(tab.id()));
  tabs_.returnFromEditor(tab.id());
  EXPECT_EQ(shown_, ContentPane::editor(tab.id()));
}

TEST_F(EditorTabsTest, ClosingAnUnsavedTabAsksAndOnlyDiscardOrASaveCloses) {
  auto& tab = tabs_.open(local_, path_, false, std::nullopt, counting_);
  ASSERT_TRUE(loaded(tab));
  tab.setText(QStringLiteral("typed\n"));
  const QUuid id = tab.id();
  tabs_.requestClose(id);
  EXPECT_EQ(tabs_.closeRequest(), id);
  EXPECT_EQ(tabs_.dirtyTabs().size(), 1u);
  tabs_.answerCloseRequest(CloseAnswer::keepEditing);
  EXPECT_FALSE(tabs_.closeRequest());
  ASSERT_TRUE(tabs_.find(id));
  tabs_.requestClose(id);
  tabs_.answerCloseRequest(CloseAnswer::discard);
  EXPECT_FALSE(tabs_.find(id));
  EXPECT_EQ(shown_, ContentPane::sftp(fileTab_));
  EXPECT_EQ(returns_, 0);  // never saved
  EXPECT_EQ(file_transfer::testing::readFile(path_), "text\n");

  // Save: the text is written first, then the tab closes.
  auto& again = tabs_.open(local_, path_, false, std::nullopt, counting_);
  ASSERT_TRUE(loaded(again));
  again.setText(QStringLiteral("kept\n"));
  const QUuid saving = again.id();
  tabs_.requestClose(saving);
  tabs_.answerCloseRequest(CloseAnswer::save);
  EXPECT_FALSE(tabs_.closeRequest());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tabs_.find(saving); }, 10000));
  EXPECT_EQ(file_transfer::testing::readFile(path_), "kept\n");
}

TEST_F(EditorTabsTest, ASaveThatFailsWhileClosingKeepsTheTabAndItsText) {
  auto& tab = tabs_.open(local_, path_, false, std::nullopt, counting_);
  ASSERT_TRUE(loaded(tab));
  tab.setText(QStringLiteral("typed\n"));
  std::filesystem::remove(path_);
  std::filesystem::create_directory(path_);  // the save cannot replace a folder
  tabs_.requestClose(tab.id());
  tabs_.answerCloseRequest(CloseAnswer::save);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.isSaving(); }, 10000));
  ASSERT_TRUE(tabs_.find(tab.id())) << "a failed save closes nothing";
  EXPECT_EQ(tab.text(), "typed\n");
  EXPECT_TRUE(tab.status().has_value()) << "the failure shows in the tab";
}

TEST_F(EditorTabsTest, ClosingTheShownTabReturnsToItsPaneOrToTheTerminals) {
  auto& first = tabs_.open(local_, path_, false, std::nullopt, counting_);
  ASSERT_TRUE(loaded(first));
  first.save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return first.savedOnce(); }, 10000));
  tabs_.requestClose(first.id());  // clean: closes at once
  EXPECT_EQ(shown_, ContentPane::sftp(fileTab_));
  EXPECT_EQ(returns_, 1);

  auto& second = tabs_.open(local_, path_, false, std::nullopt, counting_);
  open_.clear();
  tabs_.close(second.id());
  EXPECT_EQ(shown_, ContentPane::sessions());

  // A tab that is not shown closes without touching the shown pane or its action.
  open_.insert(fileTab_);
  shown_ = ContentPane::sftp(fileTab_);
  auto& third = tabs_.open(local_, path_, false, std::nullopt, counting_);
  shown_ = ContentPane::keys();
  tabs_.close(third.id());
  EXPECT_EQ(shown_, ContentPane::keys());
  EXPECT_EQ(returns_, 1);
}

}  // namespace
}  // namespace corvanthel::main_window
