// What a new user sees in the first hour, drawn in the real window on a private X server
// at the window's default size and at its smallest, in both themes: a file-manager tab
// with long names and its function row, a local terminal, the sidebar's Move to Group
// submenu, the host editor's top and bottom and the key generation sheet over it. Each
// screen is written to the screenshot folder for a person to look at; what can be told
// without pixels is checked here too.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <memory>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/file-ops/FunctionRow.h"
#include "corvanthel/file-pane/ColumnHeader.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/PaneView.h"
#include "corvanthel/file-tab/PaneColumnView.h"
#include "corvanthel/file-tab/SFTPTab.h"
#include "corvanthel/file-tab/SFTPTabView.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/host-routing/HostKeyPromptBridge.h"
#include "corvanthel/main-window/FileTabs.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/terminal/SessionsModel.h"
#include "corvanthel/terminal/TerminalTab.h"
#include "corvanthel/terminal/TrustSheet.h"
#include "corvanthel/widgets/IconTable.h"
#include "corvanthel/widgets/SheetFrame.h"
#include "file-transfer/LocalFileProvider.h"
#include "terminal-view/TerminalView.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using corvanthel::app::RootWindow;
using corvanthel::main_window::ToolbarAction;
using corvanthel::shell::ThemeID;

struct Screen {
  ThemeID theme;
  QSize size;
};

// The text goes into both the screenshot's file name and the test's name, so two screens of the
// suite must never give the same one: theme and size together tell them apart.
std::string nameOf(const Screen& s) {
  return corvanthel::shell::text(s.theme).toStdString() + "-" + std::to_string(s.size.width()) +
         "x" + std::to_string(s.size.height());
}

class FirstHourScreenshotTest : public shelltest::ModelFixture,
                                public ::testing::WithParamInterface<Screen> {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    corvanthel::widgets::useBundledIconTheme();
    theme_.setCurrent(GetParam().theme);
    // The vault has to exist before fillVault, which dereferences the model's database, and the
    // records have to be in before the window is built, so that its first load finds them.
    ASSERT_EQ(create(), std::nullopt);
    fillVault();
    // RootWindow gets a factory rather than a finished widget. What the factory returns is
    // expected to end up as the central widget, which is where main() looks for it.
    window_ = std::make_unique<RootWindow>(*model_, theme_, [this]() -> QWidget* {
      corvanthel::main_window::MainWindowServices services{
          *model_, theme_, prefs_, sessions_, hostKeys_, {}, &paneMemory_, &trustSheets_};
      return new corvanthel::main_window::MainWindow(std::move(services), model_->database());
    });
    ASSERT_NO_FATAL_FAILURE(shelltest::showActive(*window_, GetParam().size));
    // main() is null until the factory's widget is in place, so it is tested before the model is
    // asked whether its lists are read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return main() && main()->model().isLoaded(); }, 10000));
    // A window whose contents need more room than asked for would come out larger, and the
    // screenshots would carry a size in their names that they don't show.
    ASSERT_EQ(window_->size(), GetParam().size);
  }

  void TearDown() override {
    // The window goes first because its services refer to sessions_ and the other members. The
    // sessions are closed next, taking the front one anew each time since closing changes the
    // list, and pending events then run while the fixture is still whole.
    window_.reset();
    while (!sessions_.tabs().empty()) sessions_.close(sessions_.tabs().front()->id());
    QCoreApplication::processEvents();
  }

  void fillVault() {
    auto& db = *model_->database();
    auto vault = vaulttest::vaultRecord("V1");
    vault.name = "Walk Lab";
    ASSERT_TRUE(db.repository<corvanthel::vault_store::VaultRecord>().insert(vault));
    // Servers goes in before Printers, against the alphabet, so the submenu test can tell a sorted
    // list from one in insertion order.
    for (auto [id, name] : {std::pair{"G1", "Servers"}, std::pair{"G2", "Printers"}}) {
      auto group = vaulttest::groupRecord(id, "V1");
      group.name = name;
      // Without a parent the group sits directly under the vault's root, which gives the single
      // level of indentation the submenu test expects.
      group.parentId.reset();
      ASSERT_TRUE(db.repository<corvanthel::vault_store::HostGroupRecord>().insert(group));
    }
    auto host = vaulttest::hostRecord("H1", "V1");
    host.label = "web";
    host.groupId.reset();
    ASSERT_TRUE(db.repository<corvanthel::vault_store::HostRecord>().insert(host));
  }

  corvanthel::main_window::MainWindow* main() const {
    return qobject_cast<corvanthel::main_window::MainWindow*>(window_->centralWidget());
  }

  void capture(const std::string& screen) {
    // A fixed pause for painting to settle: there is no one condition to wait on that fits a menu,
    // a sheet and a terminal alike.
    QTest::qWait(400);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out =
        std::string(dir ? dir : ".") + "/first-hour-" + screen + "-" + nameOf(GetParam()) + ".png";
    // The whole X root window is taken rather than one widget's contents, since menus, popups and
    // dialogs are windows of their own and would be missing otherwise.
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    // Reading the file back shows that it was written and decodes as an image, which the exit
    // status alone does not.
    ASSERT_FALSE(QImage(QString::fromStdString(out)).isNull());
  }

  // A folder of entries whose names have spaces and run long, as a new user's files do.
  std::string longNames() {
    const auto root = dir_.path() / "Documents";
    std::filesystem::create_directories(root / "holiday photos from the lake");
    for (const char* name : {"quarterly report for the board.pdf", "name with spaces in it.txt",
                             "meeting notes 2024-05-14.md", "a.txt"})
      std::ofstream(root / name) << std::string(4321, 'x');
    return root.string();
  }

  // Order matters here: sessions_ is built with pool_ and trustSheets_ with hostKeys_, so each is
  // declared after what it uses and destroyed before it.
  QThreadPool pool_;
  corvanthel::host_routing::HostKeyPromptBridge hostKeys_;
  corvanthel::terminal::SessionsModel sessions_{{theme_, prefs_, pool_}};
  corvanthel::terminal::TrustSheetPresenter trustSheets_{hostKeys_, theme_};
  std::unique_ptr<RootWindow> window_;
};

TEST_P(FirstHourScreenshotTest, FileTabWithLongNames) {
  main()->toolbarAction(ToolbarAction::openLocalFileTab)->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !main()->model().fileTabs().tabs().empty(); }, 10000));
  auto& tab = *main()->model().fileTabs().tabs().front();
  // A new local tab leaves its right pane to the chooser: the local disk there too.
  tab.right().attach(std::make_shared<corvanthel::file_transfer::LocalFileProvider>("/", false), std::nullopt);
  const std::string folder = longNames();
  for (auto* pane : {&tab.left(), &tab.right()}) {
    // A pane may get its provider only after the tab appears, and navigating needs one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->provider() != nullptr; }, 10000));
    bool done = false;
    pane->navigate(folder, [&](bool) { done = true; });
    // The callback's own result is ignored; the path decides. A navigation that ended without
    // reaching the folder fails here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done && pane->path() == folder; }, 10000));
  }
  auto* view = main()->fileTabView(tab.id());
  ASSERT_NE(view, nullptr);
  // Lets the layout settle after the listings arrive, as the checks below measure real widths.
  QTest::qWait(200);
  auto* row = view->findChild<corvanthel::file_ops::FunctionRowView*>();
  ASSERT_NE(row, nullptr);
  for (int i = 0; i < 7; ++i)
    EXPECT_TRUE(row->chip(i)->titleFits()) << row->chip(i)->state().title.toStdString();
  auto* header = view->findChild<corvanthel::file_pane::ColumnHeader*>();
  ASSERT_NE(header, nullptr);
  // Name keeps room for a name; at the default size it is the widest column.
  EXPECT_GE(header->cells().name.width(), 70);
  // At the smallest size the columns are held only to the 70 pixel floor above.
  if (GetParam().size.width() == RootWindow::kDefaultWidth) {
    EXPECT_GE(header->cells().name.width(), header->cells().modified.width());
  }
  capture("file-tab");
}

TEST_P(FirstHourScreenshotTest, LocalTerminal) {
  main()->toolbarAction(ToolbarAction::openLocalTerminal)->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sessions_.tabs().empty(); }, 10000));
  auto* view = sessions_.tabs().front()->view();
  // ESC[2J clears what the shell has printed so far and ESC[H puts the cursor at the top left, so
  // the first letter lands in the first column, where a clipped left edge would show.
  view->feed("\x1b[2J\x1b[Hfirst column starts here\r\nsecond line\r\n");
  capture("terminal");
}

TEST_P(FirstHourScreenshotTest, MoveToGroupSubmenu) {
  QTreeView* tree = main()->sidebarView()->tree();
  const int rowIndex = main()->model().sidebar().rowOf("host:H1");
  ASSERT_GE(rowIndex, 0);
  // visualRect answers in the viewport's coordinates, so the point is mapped to the screen from
  // the viewport and not from the tree, whose header or frame could shift it.
  const QRect rowRect = tree->visualRect(tree->model()->index(rowIndex, 0));
  QMenu* menu =
      main()->sidebarView()->openContextMenu("host:H1", tree->viewport()->mapToGlobal(rowRect.center()));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  QAction* move = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "Move to Group") move = a;
  ASSERT_NE(move, nullptr);
  // Making the entry active opens its submenu without a mouse; it may take a moment, hence the
  // wait.
  menu->setActiveAction(move);
  ASSERT_TRUE(QTest::qWaitFor([&] { return move->menu()->isVisible(); }, 3000));
  // The destinations read as the vault's outline: its root, then its groups a level in.
  QStringList texts;
  for (const QAction* a : move->menu()->actions()) texts << a->text();
  EXPECT_EQ(texts, (QStringList{"Walk Lab  (root)", "   Printers", "   Servers"}));
  capture("move-to-group");
  menu->close();
}

TEST_P(FirstHourScreenshotTest, HostEditorAndKeySheet) {
  main()->toolbarAction(ToolbarAction::newHost)->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return main()->sheetDialog() != nullptr; }, 5000));
  auto* sheet = qobject_cast<corvanthel::host_editor::HostEditorDialog*>(main()->sheetDialog());
  ASSERT_NE(sheet, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  capture("host-editor-top");
  // The type list is opened only for its picture and hidden again, or it would cover the editor in
  // the later ones.
  sheet->typePicker()->showPopup();
  capture("host-editor-picker");
  sheet->typePicker()->hidePopup();
  // visibleRegion is clipped by the parents, so a button partly scrolled out gives a smaller
  // rectangle than its own. This has to come before the scrolling below.
  EXPECT_EQ(sheet->testButton()->visibleRegion().boundingRect(), sheet->testButton()->rect())
      << "Test Connection is in view without scrolling";
  QScrollArea* rows = sheet->findChild<corvanthel::widgets::SheetFrame*>()->scroller();
  rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum());
  capture("host-editor-bottom");
  // Back to the top, so that the key sheet is pictured over the editor as it first opens.
  rows->verticalScrollBar()->setValue(0);
  sheet->generateKeyLink()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->keySheet() != nullptr; }, 5000));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->keySheet()));
  capture("key-sheet");
  // The inner sheet is dismissed before the editor that opened it, both by rejecting.
  sheet->keySheet()->reject();
  sheet->reject();
}

// Two themes by two sizes make four screens, so the four tests above run sixteen times.
INSTANTIATE_TEST_SUITE_P(
    Screens, FirstHourScreenshotTest,
    ::testing::Values(Screen{ThemeID::daylight, {RootWindow::kDefaultWidth, RootWindow::kDefaultHeight}},
                      Screen{ThemeID::midnight, {RootWindow::kDefaultWidth, RootWindow::kDefaultHeight}},
                      Screen{ThemeID::daylight, {RootWindow::kMinimumWidth, RootWindow::kMinimumHeight}},
                      Screen{ThemeID::midnight, {RootWindow::kMinimumWidth, RootWindow::kMinimumHeight}}),
    [](const ::testing::TestParamInfo<Screen>& info) {
      std::string name = nameOf(info.param);
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so the
      // hyphens nameOf puts in are replaced here; the file names keep them.
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

}  // namespace
