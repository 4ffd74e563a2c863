// The whole window with an editor tab open: the editor's chip in the strip shows the
// unsaved-changes dot while its text is unsaved, and loses it once the text is saved.
#include <gtest/gtest.h>

#include <QTest>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/EditorTabChip.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/tabs/StripView.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/widgets/IconTable.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"

namespace {

using corvanthel::editor::UnsavedDot;
using corvanthel::main_window::MainWindow;
using corvanthel::tabs::StripRef;

// Opens an editor tab in a complete window and follows the unsaved dot on its strip chip through
// loading, typing and saving. SetUp builds the root window, whose factory creates the main window
// and leaves it in main_. The test then changes the tab itself and polls dotOf until the chip has
// caught up.
class EditorChipTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override {
    corvanthel::widgets::useBundledIconTheme();
    ASSERT_EQ(create(), std::nullopt);
    // The root window calls this factory to get its content; main_ keeps a guarded pointer to the
    // window made there, which turns null if that window is destroyed.
    root_ = std::make_unique<corvanthel::app::RootWindow>(*model_, theme_, [this]() -> QWidget* {
      corvanthel::main_window::MainWindowServices services{*model_,   theme_,    prefs_,
                                                           sessions_, hostKeys_, {}};
      main_ = new MainWindow(std::move(services), model_->database());
      return main_;
    });
    root_->resize(1100, 700);
    root_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root_.get()));
    ASSERT_TRUE(main_);
  }

  // The dot on the editor's chip as the strip shows it now; none when it shows none.
  UnsavedDot* dotOf(const StripRef& ref) const {
    // The chip is looked up on each call and not stored, so polling still works if the strip
    // replaces its widget.
    QWidget* chip = main_->strip()->chipWidget(ref);
    if (!chip || !chip->isVisible()) return nullptr;
    auto* dot = chip->findChild<UnsavedDot*>();
    return dot && dot->isVisible() ? dot : nullptr;
  }

  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
  // Declared after the pool, the prompt bridge and the sessions, so the window is destroyed before
  // the objects it was given.
  std::unique_ptr<corvanthel::app::RootWindow> root_;
  QPointer<MainWindow> main_;
};

TEST_F(EditorChipTest, TheStripChipOfAnEditorShowsTheDotWhileItsTextIsUnsaved) {
  const std::string path = (dir_.path() / "notes.txt").string();
  corvanthel::file_transfer::testing::writeFile(path, "saved\n");
  auto local = std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false);
  auto& tab = main_->model().openEditorTab(local, path, false);
  // The file is read in the background; the text added below must go in front of the loaded
  // "saved".
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tab.isLoading(); }, 10000));
  const StripRef ref = StripRef::editor(tab.id());
  ASSERT_TRUE(QTest::qWaitFor([&] { return main_->strip()->isChipShown(ref); }, 5000));
  EXPECT_EQ(dotOf(ref), nullptr) << "just read: nothing unsaved";

  tab.setText(QStringLiteral("typed\n") + tab.text());
  ASSERT_TRUE(tab.isDirty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dotOf(ref) != nullptr; }, 5000))
      << "unsaved text: the chip shows the dot";
  EXPECT_EQ(dotOf(ref)->color(), theme_.palette().reconnecting);

  // Empty until the callback runs, which tells a save still running from one that failed.
  std::optional<bool> saved;
  tab.save([&](bool ok) { saved = ok; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved.has_value(); }, 10000));
  ASSERT_TRUE(*saved);
  EXPECT_TRUE(QTest::qWaitFor([&] { return dotOf(ref) == nullptr; }, 5000))
      << "saved: the dot goes";
  // The typed line went in front of the loaded one, so the file holds both, in that order.
  EXPECT_EQ(corvanthel::file_transfer::testing::readFile(path), "typed\nsaved\n");
}

}  // namespace
