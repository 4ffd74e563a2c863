// Under Xvfb: the sidebar column in a plain harness window, in the "midnight" and
// "daylight" themes - the full tree, a search, an empty vault list, the context menus,
// a rename field and a delete confirmation - checked through the model and written as
// screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/sidebar/SidebarActions.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarOperations.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "corvanthel/widgets/IconTable.h"
#include "SidebarFixtures.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::sidebar;
using namespace sidebartest;
using corvanthel::shell::ThemeID;

// Vault P holds five hosts and three groups, one nested in another, figures the vault delete test
// expects in its message. Vault H has one group and hosts at its root, and E has nothing.
SidebarLists sampleVault() {
  SidebarLists l;
  l.vaults = {{"P", "Production", VaultColor::coral},
              {"H", "Home lab", VaultColor::teal},
              {"E", "Empty vault", VaultColor::amber}};
  l.groups = {group("web", "P", std::nullopt, "Web servers"), group("edge", "P", "web", "Edge"),
              group("db", "P", std::nullopt, "Databases", 1),
              group("old", "H", std::nullopt, "Retired")};
  auto add = [&](std::string id, std::string vaultId, std::optional<std::string> groupId,
                 std::string label, ConnType kind) {
    // The maker copies the id into the label, which is then replaced; the address stays at the
    // maker's default for every host.
    HostItem h = host(std::move(id), std::move(vaultId), std::move(groupId));
    h.label = std::move(label);
    h.connType = kind;
    l.hosts.push_back(h);
  };
  add("w1", "P", "web", "web-1.example.com", ConnType::ssh);
  add("w2", "P", "web", "web-2 (identity deleted)", ConnType::ssh);
  // Must directly follow the line that adds w2, as back() is the host added last. The id matches
  // no identity, which is what turns off SSH and SFTP in that host's menu.
  l.hosts.back().identityId = "deleted";
  add("cdn", "P", "edge", "cdn-uploads", ConnType::ftps);
  add("pg", "P", "db", "postgres-primary", ConnType::ssh);
  add("bucket", "P", std::nullopt, "backups bucket", ConnType::s3);
  add("router", "H", std::nullopt, "router", ConnType::telnet);
  add("shell", "H", std::nullopt, "Local shell", ConnType::localshell);
  add("nas", "H", "old", "old nas", ConnType::ftp);
  add("drive", "H", std::nullopt, "team drive", ConnType::gdrive);
  return l;
}

// Every test runs once per theme. The rows come from sampleVault() while the database starts
// empty, so a test that expects a write to succeed must first insert the matching records, as the
// drag test does.
class SidebarScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  // Before the view is made: it draws its symbols when it is built.
  static void SetUpTestSuite() { corvanthel::widgets::useBundledIconTheme(); }

  void SetUp() override {
    // A fatal failure in SetUp() keeps the test body from running, so on another platform the
    // tests stop here with the hint.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    // Has to come before the palette is read below, or the window would be coloured for the
    // previous theme.
    theme_.setCurrent(GetParam());
    auto* layout = new QHBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_.setFixedWidth(260);
    layout->addWidget(&view_);
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    QPalette colors = content->palette();
    colors.setColor(QPalette::Window, theme_.palette().windowBackground);
    content->setPalette(colors);
    layout->addWidget(content, 1);
    window_.setPalette(corvanthel::shell::controlPalette(theme_.palette()));
    view_.setActions(&actions_);
  }

  // Shows the window, has the whole screen photographed by an outside program, and loads the
  // picture back into shot_. Menus and message boxes are windows of their own, so a test opens
  // them first and closes them after this returns.
  void capture(const std::string& screen) {
    window_.move(0, 0);
    window_.resize(800, 560);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    // Being exposed only means the window is on the screen; the extra time lets painting finish
    // before the picture is taken.
    QTest::qWait(300);
    // Without the variable the files go to the working directory, for example
    // ./sidebar-tree-midnight.png.
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/sidebar-" + screen + "-" +
                            corvanthel::shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    shot_ = QImage(QString::fromStdString(out));
    ASSERT_FALSE(shot_.isNull());
    // The picture covers the root window, so a global position is also a pixel position. The point
    // lies 2 px inside the column's left edge at half its height, where each captured screen must
    // show the bare sidebar background.
    const QPoint inside = view_.mapToGlobal(QPoint(2, view_.height() / 2));
    EXPECT_EQ(shot_.pixelColor(inside), theme_.palette().sidebar) << screen;
  }

  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  SidebarModel model_{&prefs_};
  // Declared before view_, which becomes its child in SetUp(). The view is then destroyed first
  // and leaves its parent; in the opposite order the window would try to delete a member object.
  QWidget window_;
  SidebarView view_{model_, theme_};
  // Where the menus and drops write.
  vaulttest::OpenVault vault_;
  SidebarOperations operations_{vault_.db, nullptr};
  SidebarActions actions_{model_, operations_};
  QImage shot_;
};

TEST_P(SidebarScreenshotTest, TreeOfVaultsGroupsAndHosts) {
  model_.setLists(sampleVault());
  model_.toggleGroupCollapsed("old");
  // The outline is set by hand here, to have it in the picture without a drag.
  model_.setDropHoverId("group:db");
  view_.setShownManager(ManagerEntry::keys);
  view_.tree()->setCurrentIndex(model_.index(model_.rowOf("host:w1")));
  capture("tree");
}

TEST_P(SidebarScreenshotTest, SearchShowsEveryGroupAndOnlyMatchingHosts) {
  model_.setLists(sampleVault());
  // Vault H is collapsed on purpose: the router row must appear all the same, because a search
  // looks past collapsed rows.
  model_.toggleVaultCollapsed("H");
  view_.searchField()->setText("r");
  // The label "web-1.example.com" has no "r", though its group "Web servers" and vault
  // "Production" do: a group's or vault's name does not bring in its hosts.
  EXPECT_EQ(model_.rowOf("host:w1"), -1);
  EXPECT_GE(model_.rowOf("host:router"), 0);
  // Its one host, "old nas", does not match either, yet the group stays listed.
  EXPECT_GE(model_.rowOf("group:old"), 0);
  capture("search");
}

TEST_P(SidebarScreenshotTest, NoVaultsYet) {
  model_.setLists({});
  EXPECT_EQ(model_.rowCount(), 0);
  capture("empty");
}

QStringList actionTexts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* a : menu.actions()) {
    // Disabled entries are marked, so that one comparison covers order, wording and state.
    texts << (a->isSeparator() ? QStringLiteral("-")
                               : a->text() + (a->isEnabled() ? "" : " (off)"));
  }
  return texts;
}

TEST_P(SidebarScreenshotTest, HostMenuWithItsMoveSubmenu) {
  model_.setLists(sampleVault());
  window_.move(0, 0);
  window_.resize(800, 560);
  window_.show();
  // The row's rectangle is needed next, and it is only dependable once the window has been laid
  // out and shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  const QRect row = view_.tree()->visualRect(model_.index(model_.rowOf("host:w2")));
  // The menu opens at a global position, so the row's centre is converted from viewport
  // coordinates.
  QMenu* menu =
      view_.openContextMenu("host:w2", view_.tree()->viewport()->mapToGlobal(row.center()));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  EXPECT_EQ(actionTexts(*menu),
            (QStringList{"SSH (off)", "SFTP (off)", "-", "Rename", "Duplicate", "Move to Group",
                         QString::fromUtf8("Edit\u2026"), "-", "Delete Host"}));
  QAction* move = menu->actions()[5];
  menu->setActiveAction(move);
  // The submenu may not be up when setActiveAction() returns, so the event loop runs until it is
  // visible; otherwise the picture could miss it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return move->menu()->isVisible(); }, 3000));
  // The list starts with the host's own vault: w2 belongs to P, whose name is "Production".
  EXPECT_EQ(actionTexts(*move->menu()).first(), "Production  (root)");
  capture("host-menu");
  menu->close();
}

TEST_P(SidebarScreenshotTest, VaultMenu) {
  model_.setLists(sampleVault());
  // The first menu entry depends on this state: with the vault collapsed it must read "Expand".
  model_.toggleVaultCollapsed("H");
  window_.move(0, 0);
  window_.resize(800, 560);
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  const QRect row = view_.tree()->visualRect(model_.index(model_.rowOf("vault:H")));
  QMenu* menu =
      view_.openContextMenu("vault:H", view_.tree()->viewport()->mapToGlobal(row.center()));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(actionTexts(*menu).first(), "Expand");
  capture("vault-menu");
  menu->close();
}

TEST_P(SidebarScreenshotTest, GroupMenuWithItsMoveSubmenu) {
  model_.setLists(sampleVault());
  window_.move(0, 0);
  window_.resize(800, 560);
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  const QRect row = view_.tree()->visualRect(model_.index(model_.rowOf("group:db")));
  QMenu* menu =
      view_.openContextMenu("group:db", view_.tree()->viewport()->mapToGlobal(row.center()));
  ASSERT_NE(menu, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  EXPECT_EQ(actionTexts(*menu), (QStringList{QString::fromUtf8("Add Host\u2026"), "New Subgroup",
                                             "Rename", "Move to Group", "-", "Delete Group"}));
  // This menu has no separator ahead of the submenu: Add Host is 0, New Subgroup 1, Rename 2, and
  // Move to Group 3.
  QAction* move = menu->actions()[3];
  menu->setActiveAction(move);
  ASSERT_TRUE(QTest::qWaitFor([&] { return move->menu()->isVisible(); }, 3000));
  capture("group-menu");
  menu->close();
}

TEST_P(SidebarScreenshotTest, HostDeleteConfirmation) {
  model_.setLists(sampleVault());
  actions_.perform(MenuAction::deleteHost, "host:pg");
  QMessageBox* box = view_.deleteConfirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Delete this host?");
  capture("delete-host");
  const auto* remove = box->findChild<QPushButton*>("deleteButton");
  ASSERT_NE(remove, nullptr);
  // Taken from the button's palette instead of the picture, so text smoothing cannot disturb the
  // comparison.
  EXPECT_EQ(remove->palette().color(QPalette::ButtonText), theme_.palette().dangerText);
  box->close();
}

TEST_P(SidebarScreenshotTest, RenameFieldOfANewName) {
  model_.setLists(sampleVault());
  // Editing starts before the window is shown; capture() then shows it and runs the event loop,
  // which is why the field is looked up only afterwards.
  actions_.beginGroupRename("db");
  capture("rename");
  const auto* field = view_.tree()->viewport()->findChild<QLineEdit*>();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "Databases");
}

TEST_P(SidebarScreenshotTest, VaultDeleteConfirmation) {
  model_.setLists(sampleVault());
  actions_.perform(MenuAction::deleteVault, "vault:P");
  QMessageBox* box = view_.deleteConfirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Delete this vault?");
  // Hosts and groups at any depth count: cdn sits in the nested group edge, and both are included.
  EXPECT_TRUE(box->informativeText().contains("5 hosts and 3 groups"));
  capture("delete-vault");
  // Closing the box without choosing a button counts as Cancel, so nothing may remain pending.
  box->close();
  EXPECT_FALSE(actions_.pendingDelete());
}

// A real drag with the X server's pointer: a host row dropped on a group row moves the
// host there, and the row under the pointer is outlined while the drag hovers.
TEST_P(SidebarScreenshotTest, DraggingAHostOntoAGroupMovesIt) {
  ASSERT_EQ(testsupport::runCommand("command -v xdotool").status, 0) << "install xdotool";
  auto db = vault_.db;
  // The drop writes to the database, so the vault, both groups and the host must exist there under
  // the ids the rows use. The host starts in web, which makes arriving in db a real change.
  ASSERT_TRUE(db->repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("P")));
  ASSERT_TRUE(
      db->repository<corvanthel::vault_store::HostGroupRecord>().insert(vaulttest::groupRecord("web", "P")));
  ASSERT_TRUE(
      db->repository<corvanthel::vault_store::HostGroupRecord>().insert(vaulttest::groupRecord("db", "P")));
  auto w1 = vaulttest::hostRecord("w1", "P");
  w1.groupId = "web";
  ASSERT_TRUE(db->repository<corvanthel::vault_store::HostRecord>().insert(w1));
  // This fixture does not connect reloadRequested, so the rows stay as laid out here and the
  // positions measured below still hold after the drop.
  model_.setLists(sampleVault());
  window_.move(0, 0);
  window_.resize(800, 560);
  window_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  QTest::qWait(200);

  // xdotool works in screen coordinates, hence the conversion to a global position.
  auto centre = [&](const char* rowId) {
    const QRect r = view_.tree()->visualRect(model_.index(model_.rowOf(rowId)));
    return view_.tree()->viewport()->mapToGlobal(r.center());
  };
  const QPoint from = centre("host:w1");
  // Low in the target row, so that the dragged row's picture leaves its top edge visible.
  const QRect targetRow = view_.tree()->visualRect(model_.index(model_.rowOf("group:db")));
  const QPoint to =
      view_.tree()->viewport()->mapToGlobal(QPoint(targetRow.center().x(), targetRow.bottom() - 3));
  const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
  const std::string out = std::string(dir ? dir : ".") + "/sidebar-drag-" +
                          corvanthel::shell::text(GetParam()).toStdString() + ".png";
  auto xy = [](const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
  // The drag runs its own event loop here while the pointer is driven from outside.
  std::atomic<int> status{-1};
  // Uses the test's local variables by reference, so it has to be joined before they go out of
  // scope. No assertion that returns early may stand between here and join(), since destroying a
  // running thread ends the program.
  std::thread pointer([&] {
    // The first move of 12 px exceeds Qt's usual 10 px threshold for starting a drag. The pointer
    // then stops 2 px above the goal and moves once more, so that the target row gets a further
    // move event, and the last pause gives the outline time to be drawn.
    const std::string press = "xdotool mousemove " + xy(from) +
                              " mousedown 1 sleep 0.2 mousemove " + xy(from + QPoint(0, 12)) +
                              " sleep 0.2 mousemove " + xy(to + QPoint(0, -2)) +
                              " sleep 0.2 mousemove " + xy(to) + " sleep 0.5";
    int result = testsupport::runCommand(press).status;
    // Taken with the button still held, because the outline exists only while the drag hovers. The
    // results are combined with |=, so a failed picture is remembered while the button is still
    // released and the drag can end.
    result |= testsupport::runCommand("import -window root '" + out + "'").status;
    result |= testsupport::runCommand("xdotool mouseup 1").status;
    status = result;
  });
  // The event loop that carries the drag runs inside this wait. The scripted pauses add up to
  // about 1.1 seconds, well within the limit.
  const bool moved = QTest::qWaitFor(
      [&] { return (*db->repository<corvanthel::vault_store::HostRecord>().find("w1"))->groupId == "db"; },
      15000);
  pointer.join();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(moved);
  EXPECT_FALSE(model_.dropHoverId());
  const QImage shot(QString::fromStdString(out));
  ASSERT_FALSE(shot.isNull());
  // The outline of the row under the pointer, in the accent's light colour.
  const QPoint edge =
      view_.tree()->viewport()->mapToGlobal(QPoint(targetRow.left() + 40, targetRow.top() + 2));
  EXPECT_EQ(shot.pixelColor(edge), theme_.palette().accentLight);
}

INSTANTIATE_TEST_SUITE_P(Themes, SidebarScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) {
                           // Names the instances by theme instead of by number, as in
                           // Themes/SidebarScreenshotTest.VaultMenu/midnight.
                           return corvanthel::shell::text(info.param).toStdString();
                         });

}  // namespace
