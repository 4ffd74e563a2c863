// A pane's View and Edit without a window: what the pane hands the editor opener for its
// selection, and what the return action does to the pane once it runs.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <filesystem>
#include <fstream>

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/EditorOpening.h"
#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneListView.h"
#include "corvanthel/file-pane/PaneView.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "file-transfer/LocalFileProvider.h"

namespace {

using corvanthel::file_pane::PaneModel;
using corvanthel::file_tab::EditorReturn;
using corvanthel::file_tab::SFTPTab;
using corvanthel::file_tab::Side;

struct Opened {
  corvanthel::file_transfer::FileProvider* provider;
  std::string path;
  bool readOnly;
  std::optional<QString> resumeHostId;
  std::optional<EditorReturn> onReturn;
};

class EditorOpeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    std::filesystem::create_directories(root_ + "/folder");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) std::ofstream(root_ + "/" + name) << name;
    tab_ = std::make_unique<SFTPTab>(std::make_unique<PaneModel>("left", services_),
                                     std::make_unique<PaneModel>("right", services_),
                                     QUuid::createUuid());
    bool done = false;
    tab_->right().attach(local_, root_, [&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    // As a remote pane has it (the local disk's own pane has none).
    tab_->right().setResumeHostId(std::string("H-7"));
  }

  corvanthel::file_tab::OpenEditor recorder() {
    return [this](std::shared_ptr<corvanthel::file_transfer::FileProvider> provider, const std::string& path,
                  bool readOnly, std::optional<QString> host, std::optional<EditorReturn> back) {
      opened_.push_back({provider.get(), path, readOnly, std::move(host), std::move(back)});
    };
  }

  QTemporaryDir dir_;
  std::string root_;
  corvanthel::file_pane::PaneServices services_;
  std::shared_ptr<corvanthel::file_transfer::LocalFileProvider> local_ =
      std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false);
  std::unique_ptr<SFTPTab> tab_;
  std::vector<Opened> opened_;
};

// Every selected file in the pane's order, folders skipped, with the pane's provider and
// saved host; the cursor's file when nothing is selected; nothing for folders alone.
TEST_F(EditorOpeningTest, TheSelectedFilesOpenInThePanesOrderAndFoldersAreSkipped) {
  PaneModel& pane = tab_->right();
  pane.clickSelect(root_ + "/c.txt");
  pane.toggleSelection(root_ + "/folder");
  pane.toggleSelection(root_ + "/a.txt");
  corvanthel::file_tab::openSelectionInEditor(*tab_, Side::right, false, recorder());
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[0].path, root_ + "/a.txt");
  EXPECT_EQ(opened_[1].path, root_ + "/c.txt");
  for (const Opened& one : opened_) {
    EXPECT_EQ(one.provider, local_.get());
    EXPECT_FALSE(one.readOnly);
    EXPECT_EQ(one.resumeHostId, QStringLiteral("H-7"));
    EXPECT_TRUE(one.onReturn.has_value());
  }

  opened_.clear();
  pane.clickSelect(root_ + "/b.txt");
  pane.toggleSelection(root_ + "/b.txt");  // nothing selected, the cursor stays on b.txt
  ASSERT_TRUE(pane.selection().empty());
  corvanthel::file_tab::openSelectionInEditor(*tab_, Side::right, true, recorder());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].path, root_ + "/b.txt");
  EXPECT_TRUE(opened_[0].readOnly);

  opened_.clear();
  pane.clickSelect(root_ + "/folder");
  corvanthel::file_tab::openSelectionInEditor(*tab_, Side::right, false, recorder());
  EXPECT_TRUE(opened_.empty());

  // A pane without a connection opens nothing.
  tab_->left().clickSelect(root_ + "/a.txt");
  corvanthel::file_tab::openSelectionInEditor(*tab_, Side::left, false, recorder());
  EXPECT_TRUE(opened_.empty());
}

// The return action lists the folder again (a file written meanwhile shows), makes the
// file the only selected row under the cursor, and gives this side the keyboard; once the
// tab has closed it does nothing.
TEST_F(EditorOpeningTest, TheReturnActionListsAgainAndSelectsTheFile) {
  PaneModel& pane = tab_->right();
  pane.clickSelect(root_ + "/a.txt");
  pane.toggleSelection(root_ + "/c.txt");
  tab_->setActiveSide(Side::left);
  std::ofstream(root_ + "/new.txt") << "written by the editor";
  const qint64 bump = tab_->focusBump();
  EditorReturn back =
      corvanthel::file_tab::editorReturnAction(*tab_, Side::right, root_ + "/new.txt");
  back();
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane.cursorPath() == root_ + "/new.txt"; }, 10000));
  EXPECT_EQ(pane.selection(), corvanthel::file_pane::PathSet{root_ + "/new.txt"});
  EXPECT_TRUE(std::any_of(pane.entries().begin(), pane.entries().end(),
                          [](const auto& entry) { return entry.name == "new.txt"; }));
  EXPECT_EQ(tab_->activeSide(), Side::right);
  EXPECT_GT(tab_->focusBump(), bump);

  tab_->close();
  pane.clickSelect(root_ + "/a.txt");
  back();
  QTest::qWait(200);
  EXPECT_EQ(pane.cursorPath(), root_ + "/a.txt");
  tab_.reset();
  back();  // the tab has gone
}

}  // namespace

namespace {

// A double click on a file in the pane opens it read-only, as View does; one on a folder
// opens the folder.
TEST_F(EditorOpeningTest, ADoubleClickedFileOpensReadOnly) {
  corvanthel::platform::Preferences prefs(dir_.path() + "/prefs.conf");
  corvanthel::shell::ThemeManager theme(prefs);
  corvanthel::file_tab::SFTPTabView view(
      *tab_, theme, [] { return std::vector<corvanthel::vault_store::HostRecord>{}; },
      [](SFTPTab&, const corvanthel::vault_store::HostRecord&, auto) {});
  view.setOpenEditor(recorder());
  view.resize(1000, 600);
  view.show();
  corvanthel::file_pane::PaneView* pane = view.column(Side::right)->paneView();
  auto rowOf = [&](const std::string& path) {
    return pane->listing()->visualRect(pane->rows()->index(*pane->rows()->rowOfPath(path)));
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane->rows()->rowOfPath(root_ + "/b.txt").has_value(); }, 5000));
  QTest::mouseDClick(pane->listing()->viewport(), Qt::LeftButton, {}, rowOf(root_ + "/b.txt").center());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_EQ(opened_[0].path, root_ + "/b.txt");
  EXPECT_TRUE(opened_[0].readOnly);
  EXPECT_EQ(opened_[0].resumeHostId, QStringLiteral("H-7"));

  QTest::mouseDClick(pane->listing()->viewport(), Qt::LeftButton, {}, rowOf(root_ + "/folder").center());
  EXPECT_TRUE(QTest::qWaitFor([&] { return tab_->right().path() == root_ + "/folder"; }, 5000));
  EXPECT_EQ(opened_.size(), 1u);
}

}  // namespace
