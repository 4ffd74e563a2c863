// The whole application with an editor holding unsaved text: the user's lock and quitting
// ask first (Return keeps the text), each answer does what it says, and a lock nobody
// was asked about keeps the text for the window after the unlock. The file-manager and
// editor tabs a lock closes come back after the unlock where they were.
#include <gtest/gtest.h>

#include <QAction>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "corvanthel/app/CorvanthelApp.h"
#include "corvanthel/app/RootWindow.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/main-window/TabStrip.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::editor::EditorTab;
using corvanthel::main_window::MainWindow;
using corvanthel::shell::AppModel;
using corvanthel::file_transfer::testing::readFile;

// Runs the complete application in a temporary directory, with an in-memory key store and fake
// biometrics, and checks what becomes of unsaved text when it locks or quits. The tests type into
// an editor, lock or close the window, press a button in the question box, and then compare the
// file on disk, the phase and the tabs. A lock takes the main window's tabs away, so the tests
// call main() again after unlock() and do not go on using models from before.
class EditorLeaveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    corvanthel::app::CorvanthelApp::Desktop desktop;
    desktop.supportDirectory = dir_.path() / "Corvanthel";
    desktop.prefs = std::make_unique<corvanthel::platform::Preferences>(
        QString::fromStdString((dir_.path() / "prefs.conf").string()));
    desktop.keyring = std::make_shared<InMemoryMasterKeyStore>();
    desktop.biometrics = std::make_unique<corvanthel::platform::FakeBiometricAuthenticator>();
    desktop.backups = std::make_unique<shelltest::RecordingBackups>();
    // The password's key derivation gets a memory cost of only 8 KiB, which keeps it quick.
    desktop.kdfMemoryKiB = 8;
    app_ = std::make_unique<corvanthel::app::CorvanthelApp>(std::move(desktop));
    app_->start();
    bool created = false;
    app_->model().createVault(shelltest::kPassword, false,
                              [&](auto problem) { created = !problem; });
    // Both are waited for: the callback reporting success, and the main window that the helpers
    // below dereference.
    ASSERT_TRUE(QTest::qWaitFor([&] { return created && app_->mainWindow(); }, 20000));
    path_ = (dir_.path() / "notes.txt").string();
    corvanthel::file_transfer::testing::writeFile(path_, "saved\n");
  }

  void TearDown() override {
    // The application goes before the temporary directory does, and the events it left in the
    // queue run before the next test starts.
    app_.reset();
    QCoreApplication::processEvents();
  }

  // Needs a main window to exist, so it must not be called between a lock and the unlock that
  // follows.
  MainWindow& main() const { return *app_->mainWindow(); }

  // Puts the typed text in front of what was loaded: "typed " with a file of "saved" gives "typed
  // saved". The checks are EXPECT because ASSERT needs a function that returns void.
  EditorTab& typeInEditor(const char* typed) {
    auto& tab = main().model().openEditorTab(local_, path_, false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tab.isLoading(); }, 10000));
    tab.setText(QString::fromUtf8(typed) + tab.text());
    EXPECT_TRUE(tab.isDirty());
    return tab;
  }

  void pressLock() {
    QAction* lock = main().toolbarAction(corvanthel::main_window::ToolbarAction::lock);
    ASSERT_NE(lock, nullptr);
    lock->trigger();
  }

  // The question box that shows, its default button checked, and the button pressed.
  void answer(const std::function<QMessageBox*()>& box, const QString& button) {
    // The box is passed as a function, not a pointer, because it may not exist yet; each poll asks
    // for it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return box() && box()->isVisible(); }, 5000));
    QMessageBox* shown = box();
    EXPECT_EQ(shown->windowTitle(), "Unsaved changes");
    ASSERT_NE(shown->defaultButton(), nullptr);
    EXPECT_EQ(shown->defaultButton()->text(), "Cancel");
    for (QAbstractButton* each : shown->buttons()) {
      if (each->text() == button) {
        // Returns straight after the click, since the click may close and delete the box.
        each->click();
        return;
      }
    }
    // A fatal failure leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    FAIL() << "no button " << button.toStdString();
  }

  bool unlock() {
    std::optional<AppModel::UnlockOutcome> outcome;
    app_->model().unlock(shelltest::kPassword, [&](AppModel::UnlockOutcome o) { outcome = o; });
    // The outcome is read only after the wait has succeeded, so the optional is never dereferenced
    // while empty.
    return QTest::qWaitFor([&] { return outcome.has_value() && app_->mainWindow(); }, 20000) &&
           *outcome == AppModel::UnlockOutcome::opened;
  }

  testsupport::TempDir dir_;
  std::string path_;
  std::shared_ptr<corvanthel::file_transfer::FileProvider> local_ =
      std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false);
  std::unique_ptr<corvanthel::app::CorvanthelApp> app_;
};

TEST_F(EditorLeaveTest, TheUsersLockAsksFirstAndAnAutomaticLockKeepsTheText) {
  EditorTab& tab = typeInEditor("typed ");
  pressLock();
  ASSERT_NO_FATAL_FAILURE(answer([&] { return main().leaveQuestionBox(); }, "Cancel"));
  // Cancel should change nothing, so there is no event to wait for; the pause gives a wrong lock
  // time to happen before the phase is checked.
  QTest::qWait(100);
  EXPECT_EQ(app_->model().phase(), AppModel::Phase::unlocked);
  EXPECT_EQ(tab.text(), "typed saved\n");

  pressLock();
  ASSERT_NO_FATAL_FAILURE(answer([&] { return main().leaveQuestionBox(); }, "Discard All"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app_->model().phase() == AppModel::Phase::locked; }));
  ASSERT_TRUE(unlock());
  EXPECT_TRUE(main().model().editorTabs().tabs().empty()) << "discarded, not kept";
  // The file still has its first content, so discarding wrote nothing.
  EXPECT_EQ(readFile(path_), "saved\n");

  // Idle or the screen locking: nobody to ask; the text comes back after the unlock.
  typeInEditor("again ");
  // Locks through the model and not the toolbar action, which is the path that asks no question.
  // The phase is locked as soon as the call returns, whereas the answered locks have to be waited
  // for.
  app_->model().lock();
  ASSERT_EQ(app_->model().phase(), AppModel::Phase::locked);
  ASSERT_TRUE(unlock());
  const auto& tabs = main().model().editorTabs().tabs();
  ASSERT_EQ(tabs.size(), 1u);
  EXPECT_EQ(tabs.front()->text(), "again saved\n");
  EXPECT_TRUE(tabs.front()->isDirty());

  // Save All before the user's lock: written, then locked.
  pressLock();
  ASSERT_NO_FATAL_FAILURE(answer([&] { return main().leaveQuestionBox(); }, "Save All"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return app_->model().phase() == AppModel::Phase::locked; }));
  // The text kept over the automatic lock was still unsaved, so this lock asked again, and Save
  // All wrote "again " in front of the original line.
  EXPECT_EQ(readFile(path_), "again saved\n");
}

// Either lock: the file-manager tab comes back at its folder and the editors come back
// (the unsaved one once, with its text), in their places in the strip, the shown one shown.
TEST_F(EditorLeaveTest, TheTabsALockClosedComeBackAfterTheUnlock) {
  const std::string folder = (dir_.path() / "site").string();
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string other = (dir_.path() / "other.txt").string();
  corvanthel::file_transfer::testing::writeFile(other, "other\n");
  auto& model = main().model();
  model.openLocalFileTab();
  ASSERT_EQ(model.fileTabs().tabs().size(), 1u);
  auto& pane = model.fileTabs().tabs().front()->left();
  // The pane needs its provider and its first listing before it can be sent to another folder.
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane.provider() && !pane.isLoading(); }, 10000));
  pane.openFolder(folder);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pane.path() == folder && !pane.isLoading(); }, 10000));
  auto& clean = model.openEditorTab(local_, other, false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !clean.isLoading(); }, 10000));
  typeInEditor("typed ");
  const QUuid fileTab = model.fileTabs().tabs().front()->id();
  // Opening the editors came after the file tab, so it is selected again to be the shown tab when
  // the lock comes.
  model.strip().select(corvanthel::tabs::StripRef::sftp(fileTab));
  // The order and the tab's id are copies, so they can still be compared once the lock has taken
  // this model's tabs away.
  const auto order = model.strip().ordered();

  // The automatic lock must come first: it keeps the text unsaved, so the second round still has
  // something to ask about. The other way round, Save All would leave nothing unsaved for the
  // automatic lock to keep.
  for (const bool usersLock : {false, true}) {
    SCOPED_TRACE(usersLock ? "the user's lock" : "an automatic lock");
    if (usersLock) {
      pressLock();
      ASSERT_NO_FATAL_FAILURE(answer([&] { return main().leaveQuestionBox(); }, "Save All"));
      ASSERT_TRUE(
          QTest::qWaitFor([&] { return app_->model().phase() == AppModel::Phase::locked; }));
    } else {
      app_->model().lock();
      ASSERT_EQ(app_->model().phase(), AppModel::Phase::locked);
    }
    ASSERT_TRUE(unlock());
    auto& back = main().model();
    // The tabs may come back a while after the unlock has reported its outcome, so their number is
    // waited for: one file tab and two editors.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return back.fileTabs().tabs().size() == 1u && back.editorTabs().tabs().size() == 2u;
        },
        10000));
    auto& files = *back.fileTabs().tabs().front();
    EXPECT_EQ(files.id(), fileTab);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return files.left().path() == folder && !files.left().isLoading(); }, 10000));
    EXPECT_EQ(back.strip().ordered(), order);
    EXPECT_EQ(back.pane(), corvanthel::tabs::ContentPane::sftp(fileTab));
    // Starts from the last tab so that the pointer is valid, then picks the unsaved file by name
    // instead of relying on the editors' order.
    const auto* typed = back.editorTabs().tabs().back().get();
    for (const auto& tab : back.editorTabs().tabs())
      if (tab->fileName() == "notes.txt") typed = tab.get();
    // A tab brought back reads its file once it is shown.
    back.setPane(corvanthel::tabs::ContentPane::editor(typed->id()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !typed->isLoading(); }, 10000));
    // Shows the file tab again, because the next round expects it to be the shown one after its
    // unlock.
    back.setPane(corvanthel::tabs::ContentPane::sftp(fileTab));
    EXPECT_EQ(typed->text(), "typed saved\n");
    EXPECT_EQ(typed->isDirty(), !usersLock)
        << "kept unsaved over the automatic lock, saved by the answer";
  }
}

TEST_F(EditorLeaveTest, QuittingAsksFirstWhileUnlockedAndWhileLocked) {
  typeInEditor("typed ");
  corvanthel::app::RootWindow* window = app_->window();
  // close() returns false because the question is still open; the window may go only after an
  // answer.
  EXPECT_FALSE(window->close());
  ASSERT_NO_FATAL_FAILURE(answer([&] { return main().leaveQuestionBox(); }, "Cancel"));
  QTest::qWait(100);
  EXPECT_TRUE(window->isVisible());

  // Locked with the text kept: the question comes over the lock screen.
  app_->model().lock();
  EXPECT_FALSE(window->close());
  // Over the lock screen there is no main window to ask for its box, so the visible message box is
  // searched for under the root window.
  auto rootBox = [&]() -> QMessageBox* {
    for (auto* box : window->findChildren<QMessageBox*>())
      if (box->isVisible()) return box;
    return nullptr;
  };
  ASSERT_NO_FATAL_FAILURE(answer(rootBox, "Cancel"));
  QTest::qWait(100);
  EXPECT_TRUE(window->isVisible());
  // Cancel ended the former attempt, so quitting has to be started anew and asks once more.
  EXPECT_FALSE(window->close());
  ASSERT_NO_FATAL_FAILURE(answer(rootBox, "Discard All"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 5000));
  // Discard All dropped the text kept over the lock, and the file was not written.
  EXPECT_EQ(readFile(path_), "saved\n");
}

}  // namespace
