// The whole window with an editor shown: no two of its commands answer the same keys
// (Qt fires neither of two that do), and the editor's keys reach the editor.
#include <gtest/gtest.h>

#include <QAction>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <map>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/EditorTabView.h"
#include "corvanthel/editor/PlainTextEditor.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/EditorPanes.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/ShownTab.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/PlainToolTip.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"

namespace {

using corvanthel::main_window::MainWindow;

// Opens a read-only editor in a complete window and checks that no key has two live owners, both
// before and after the switch to editing. liveKeys collects the owners from the window's actions
// and shortcuts at the moment it is called, so the test calls it again after each change of state.
// The same test then drives Edit, Save and Close Tab and checks their effect on the tab and the
// file.
class EditorShortcutTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override {
    corvanthel::widgets::useBundledIconTheme();
    ASSERT_EQ(create(), std::nullopt);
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

  // Every enabled key of the window that something visible answers, with its owners.
  std::map<QString, QStringList> liveKeys() const {
    std::map<QString, QStringList> keys;
    // Actions count whenever they are enabled, shown or not, and one with several shortcuts is
    // listed under each of them.
    for (const QAction* action : root_->findChildren<QAction*>()) {
      if (!action->isEnabled()) continue;
      for (const QKeySequence& key : action->shortcuts()) keys[key.toString()] << action->text();
    }
    for (const QShortcut* shortcut : root_->findChildren<QShortcut*>()) {
      const auto* owner = qobject_cast<QWidget*>(shortcut->parent());
      // A shortcut on a hidden widget, such as a page not on show, does not compete for the key,
      // so it is left out.
      if (!shortcut->isEnabled() || !owner || !owner->isVisible()) continue;
      keys[shortcut->key().toString()] << owner->metaObject()->className();
    }
    return keys;
  }

  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
  // Declared after the sessions and the prompt bridge, so the window that uses them is destroyed
  // first.
  std::unique_ptr<corvanthel::app::RootWindow> root_;
  QPointer<MainWindow> main_;
};

TEST_F(EditorShortcutTest, NoTwoCommandsShareAKeyAndTheEditorsKeysReachIt) {
  const std::string path = (dir_.path() / "notes.txt").string();
  corvanthel::file_transfer::testing::writeFile(path, "one\n");
  auto local = std::make_shared<corvanthel::file_transfer::LocalFileProvider>(dir_.path().string(), false);

  // Opened read-only, so that the Edit command has something to switch.
  auto& viewed = main_->model().openEditorTab(local, path, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !viewed.isLoading(); }, 10000));
  // A key with two owners gives a list of size 2, and the message names the key and both of them.
  for (const auto& [key, owners] : liveKeys())
    EXPECT_EQ(owners.size(), 1) << key.toStdString() << ": " << owners.join(", ").toStdString();
  auto* view = main_->editorPanes()->view(viewed.id());
  ASSERT_TRUE(view && view->isVisible());
  // Ctrl+Shift+E is Export Vault's: Edit's own key is Ctrl+Shift+Return, and its button
  // shows that key in its hint and tooltip.
  const auto* edit = view->button(corvanthel::editor::EditorCommand::edit);
  EXPECT_EQ(liveKeys()[QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_E).toString()],
            QStringList{"Export Vault…"});
  EXPECT_EQ(corvanthel::widgets::shownToolTipText(edit->toolTip()), "Edit (Ctrl+Shift+Return)");
  EXPECT_EQ(liveKeys()[QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Return).toString()].size(), 1);
  view->editor()->setFocus();
  // The key goes to the text widget and not to the button, so it also shows that the read-only
  // editor does not swallow it.
  QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(viewed.readOnly());  // Edit took its key

  // Checked a second time because editing may enable other commands than reading does.
  for (const auto& [key, owners] : liveKeys())
    EXPECT_EQ(owners.size(), 1) << key.toStdString() << ": " << owners.join(", ").toStdString();
  // The cursor is still at the start, so the words land in front of "one" and the saved file reads
  // "zero one".
  QTest::keyClicks(view->editor(), QStringLiteral("zero "));
  QTest::keyClick(view->editor(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(QTest::qWaitFor([&] { return viewed.savedOnce(); }, 10000));
  EXPECT_EQ(corvanthel::file_transfer::testing::readFile(path), "zero one\n");

  // The window's Close Tab is the editor's Close: it asks when the text is unsaved.
  QTest::keyClicks(view->editor(), QStringLiteral("x"));
  QSignalSpy asked(&main_->model().editorTabs(),
                   &corvanthel::main_window::EditorTabs::closeRequestChanged);
  // True means that the command was taken up, not that the tab has closed: the request now names
  // this tab and waits for an answer.
  EXPECT_TRUE(corvanthel::main_window::closeShownTab(main_->model()));
  EXPECT_EQ(main_->model().editorTabs().closeRequest(), viewed.id());
  ASSERT_TRUE(QTest::qWaitFor([&] { return main_->editorPanes()->unsavedChangesAlert(); }, 5000));
  main_->editorPanes()->unsavedChangesAlert()->reject();  // Keep Editing
  // Rejecting the alert withdraws the request, and the tab must still be open afterwards.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !main_->model().editorTabs().closeRequest(); }, 5000));
  EXPECT_EQ(main_->model().editorTabs().tabs().size(), 1u);
}

}  // namespace
