// Under Xvfb: the sidebar column in a plain harness window, in the "midnight" and
// "daylight" themes - the full tree, a search, an empty vault list - checked through
// the model and written as screenshots for a person to look at.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <cstdlib>

#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/sidebar/SidebarModel.h"
#include "Corvanthel/sidebar/SidebarView.h"
#include "SidebarFixtures.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace {

using namespace sidebar;
using namespace sidebartest;
using shell::ThemeID;

// Sample lists that bring the sidebar's different cases into one picture: a group nested in
// another, hosts with and without a group, a vault with nothing in it, and a host for each
// connection type that symbolFor handles.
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
    HostItem h = host(std::move(id), std::move(vaultId), std::move(groupId));
    h.label = std::move(label);
    h.connType = kind;
    l.hosts.push_back(h);
  };
  add("w1", "P", "web", "web-1.example.com", ConnType::ssh);
  add("w2", "P", "web", "web-2 (identity deleted)", ConnType::ssh);
  // Changes the host added just before, so it has to stay directly after that call. No identity
  // with this id is added here.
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

class SidebarScreenshotTest : public ::testing::TestWithParam<ThemeID> {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run under Xvfb (run-under-xvfb.sh)";
    // Names the icon theme outright, so the symbols do not depend on the desktop's own setting.
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    theme_.setCurrent(GetParam());
    auto* layout = new QHBoxLayout(&window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_.setFixedWidth(260);
    layout->addWidget(&view_);
    auto* content = new QWidget;
    // Without this a child widget lets its parent's background show through, and the window colour
    // set below would not be painted.
    content->setAutoFillBackground(true);
    QPalette colors = content->palette();
    colors.setColor(QPalette::Window, theme_.palette().windowBackground);
    content->setPalette(colors);
    layout->addWidget(content, 1);
  }

  void capture(const std::string& screen) {
    window_.move(0, 0);
    window_.resize(800, 560);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    QTest::qWait(300);
    const char* dir = std::getenv("CORVANTHEL_SCREENSHOT_DIR");
    const std::string out = std::string(dir ? dir : ".") + "/sidebar-" + screen + "-" +
                            shell::text(GetParam()).toStdString() + ".png";
    const auto shot = testsupport::runCommand("import -window root '" + out + "'");
    ASSERT_EQ(shot.status, 0) << "import (imagemagick) failed";
    shot_ = QImage(QString::fromStdString(out));
    ASSERT_FALSE(shot_.isNull());
    // The sampled point lies 3 pixels in from the column's right edge at half height, so (257,
    // 280) for a column of 260 by 560. The sidebar's plain colour is expected there, so nothing
    // else may be drawn at that spot.
    const QPoint inside = view_.mapToGlobal(QPoint(view_.width() - 3, view_.height() / 2));
    EXPECT_EQ(shot_.pixelColor(inside), theme_.palette().sidebar) << screen;
  }

  // The members depend on this order: the directory holds the preferences file, the theme and the
  // model use the preferences, and the view uses the model and the theme. SetUp makes view_ a
  // child of window_, yet view_ is declared later and so destroyed first, which detaches it. The
  // other way round, window_ would try to delete a member that is not on the heap.
  testsupport::TempDir dir_;
  // A file in the temporary directory keeps the test apart from the user's own preferences.
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  SidebarModel model_{&prefs_};
  QWidget window_;
  SidebarView view_{model_, theme_};
  QImage shot_;
};

TEST_P(SidebarScreenshotTest, TreeOfVaultsGroupsAndHosts) {
  model_.setLists(sampleVault());
  model_.toggleGroupCollapsed("old");
  // Row ids carry a prefix for their kind, as in "group:db", whereas the collapse toggles take the
  // bare id.
  model_.setDropHoverId("group:db");
  view_.setShownManager(ManagerEntry::keys);
  // rowOf can find the host only after setLists has filled the model.
  view_.tree()->setCurrentIndex(model_.index(model_.rowOf("host:w1")));
  capture("tree");
}

TEST_P(SidebarScreenshotTest, SearchShowsEveryGroupAndOnlyMatchingHosts) {
  model_.setLists(sampleVault());
  // The vault is collapsed first, so the checks below also show that a search reaches the rows
  // inside a collapsed vault.
  model_.toggleVaultCollapsed("H");
  view_.searchField()->setText("r");
  EXPECT_EQ(model_.rowOf("host:w1"), -1);
  EXPECT_GE(model_.rowOf("host:router"), 0);
  // The one host in this group, "old nas", has no "r" in its label, yet the group's row is
  // expected to stay.
  EXPECT_GE(model_.rowOf("group:old"), 0);
  capture("search");
}

TEST_P(SidebarScreenshotTest, NoVaultsYet) {
  model_.setLists({});
  EXPECT_EQ(model_.rowCount(), 0);
  capture("empty");
}

// Three tests in two themes write six images, told apart by the screen and theme in their names.
INSTANTIATE_TEST_SUITE_P(Themes, SidebarScreenshotTest,
                         ::testing::Values(ThemeID::midnight, ThemeID::daylight),
                         [](const auto& info) { return shell::text(info.param).toStdString(); });

}  // namespace
