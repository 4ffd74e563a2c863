/*
 * Checks the rules that decide what the content area shows, first as plain functions and then on
 * real widgets. The rule tests pass values in and compare the answer; the view tests use the
 * fixture's theme and follow widgets through ContentAreaView, looking at who owns them, which one
 * is shown and how large the hidden ones are.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>

#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/tabs/ContentArea.h"
#include "corvanthel/tabs/ContentAreaView.h"
#include "platform/Preferences.h"
#include "terminal-view/TerminalView.h"
#include "tests/support/PeerInfo.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::tabs::ContentPane;
using corvanthel::tabs::PaneContent;

// Random ids are enough, since the tests only need two that differ.
const QUuid kA = QUuid::createUuid();
const QUuid kB = QUuid::createUuid();

TEST(ContentAreaRules, EmptyStateSentenceFollowsTheVaultList) {
  EXPECT_EQ(corvanthel::tabs::emptyStateText(true), "Create a vault, then add a host");
  EXPECT_EQ(corvanthel::tabs::emptyStateText(false),
            "Double-click a host to connect, or Ctrl+Shift+T for a local terminal");
}

TEST(ContentAreaRules, DetailColumnGivesWayOnlyWhenNothingIsOpen) {
  // Each count is raised alone, so a rule that overlooked one of the four would fail on its line.
  EXPECT_TRUE(corvanthel::tabs::detailShowsEmptyState({0, 0, 0, 0}));
  EXPECT_FALSE(corvanthel::tabs::detailShowsEmptyState({1, 0, 0, 0}));
  EXPECT_FALSE(corvanthel::tabs::detailShowsEmptyState({0, 1, 0, 0}));
  EXPECT_FALSE(corvanthel::tabs::detailShowsEmptyState({0, 0, 1, 0}));
  EXPECT_FALSE(corvanthel::tabs::detailShowsEmptyState({0, 0, 0, 1}));
}

TEST(ContentAreaRules, PaneDispatch) {
  struct Case {
    const char* name;
    ContentPane pane;
    int terminals;
    bool fileTabExists;
    bool editorExists;
    PaneContent shown;
  };
  // Terminals matter only to the sessions pane here: a closed file tab gives the empty state with
  // one terminal open, and known hosts are shown with three.
  const Case cases[] = {
      {"terminals open", ContentPane::sessions(), 2, false, false, PaneContent::terminals},
      {"no terminal, manager open", ContentPane::sessions(), 0, false, false,
       PaneContent::emptyState},
      {"closed file tab", ContentPane::sftp(kA), 1, false, false, PaneContent::emptyState},
      {"open file tab", ContentPane::sftp(kA), 1, true, false, PaneContent::fileTab},
      {"closed editor", ContentPane::editor(kA), 0, false, false, PaneContent::emptyState},
      {"open editor", ContentPane::editor(kA), 0, false, true, PaneContent::editor},
      {"keys", ContentPane::keys(), 0, false, false, PaneContent::keys},
      {"known hosts", ContentPane::knownHosts(), 3, false, false, PaneContent::knownHosts},
      {"forwarding", ContentPane::forwarding(), 0, false, false, PaneContent::forwarding},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(corvanthel::tabs::paneContent(c.pane, c.terminals, c.fileTabExists, c.editorExists),
              c.shown)
        << c.name;
  }
}

TEST(ContentAreaRules, OnlyTheActiveTerminalOfTheSessionsPaneIsVisible) {
  // The first line meets every condition; the others break one each: another id, no active
  // terminal, another pane.
  EXPECT_TRUE(corvanthel::tabs::isActiveTerminalLayer(ContentPane::sessions(), kA, kA));
  EXPECT_FALSE(corvanthel::tabs::isActiveTerminalLayer(ContentPane::sessions(), kA, kB));
  EXPECT_FALSE(corvanthel::tabs::isActiveTerminalLayer(ContentPane::sessions(), std::nullopt, kA));
  EXPECT_FALSE(corvanthel::tabs::isActiveTerminalLayer(ContentPane::keys(), kA, kA));
}

TEST(ContentAreaRules, FilePanesNeverOfferTerminalOnlyHosts) {
  std::vector<corvanthel::vault_store::HostRecord> hosts;
  const ConnType kinds[] = {ConnType::telnet, ConnType::ssh, ConnType::localshell, ConnType::ftp,
                            ConnType::ftps,   ConnType::s3,  ConnType::gdrive};
  for (ConnType kind : kinds) {
    corvanthel::vault_store::HostRecord host{};
    // The id is the host's index in kinds, so the expected list can be read against it: "0"
    // (telnet) and "2" (localshell) are missing.
    host.id = std::to_string(hosts.size());
    host.connType = kind;
    hosts.push_back(host);
  }
  std::vector<std::string> offered;
  for (const auto& host : corvanthel::tabs::browsableHosts(hosts)) offered.push_back(host.id);
  EXPECT_EQ(offered, (std::vector<std::string>{"1", "3", "4", "5", "6"}));
}

class ContentAreaViewTest : public ::testing::Test {
 protected:
  // Members are built in this order and each needs the one before: the directory holds the
  // preferences file, and the theme reads the preferences.
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
};

// Views belong to their tabs: switching keeps the same widget, and the area hands each
// one back (alive, without a parent) when the tab goes or the area itself goes.
TEST_F(ContentAreaViewTest, TerminalViewsSurviveSwitchesAndTheAreaItself) {
  auto viewA = std::make_unique<QLabel>("A");
  auto viewB = std::make_unique<QLabel>("B");
  // A QPointer turns null when its widget is deleted, which lets the test ask whether a view is
  // still alive.
  QPointer<QLabel> a = viewA.get();
  QPointer<QLabel> b = viewB.get();
  {
    // Lives in its own block so that it is destroyed while it still holds view B.
    corvanthel::tabs::ContentAreaView area(theme_);
    area.setTerminalLayers({{kA, a}, {kB, b}});
    area.showContent(PaneContent::terminals, kB, false);
    EXPECT_EQ(area.shownWidget(), b);
    area.showContent(PaneContent::keys, kB, false);
    EXPECT_NE(area.shownWidget(), b);
    area.showContent(PaneContent::terminals, kA, false);
    EXPECT_EQ(area.shownWidget(), a);
    area.showContent(PaneContent::terminals, std::nullopt, false);
    EXPECT_NE(area.shownWidget(), a);
    EXPECT_NE(area.shownWidget(), area.emptyState()) << "tabs open: no empty state";

    // Leaving A out of the list is how its tab goes; B stays a layer.
    area.setTerminalLayers({{kB, b}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(area.terminalLayerCount(), 1);
    area.showContent(PaneContent::emptyState, std::nullopt, true);
    EXPECT_EQ(area.shownWidget(), area.emptyState());
    EXPECT_EQ(area.emptyState()->sentenceLabel()->text(), "Create a vault, then add a host");
  }
  // The area is gone by now, and B must have outlived it without a parent.
  ASSERT_TRUE(b);
  EXPECT_EQ(b->parent(), nullptr);
  viewA.reset();
  // A view its tab destroyed while shown is simply dropped.
  corvanthel::tabs::ContentAreaView area(theme_);
  area.setTerminalLayers({{kB, b}});
  // Deletes the label while the area still lists it; the next call has to cope with the dead view.
  viewB.reset();
  area.setTerminalLayers({});
  EXPECT_EQ(area.terminalLayerCount(), 0);
}

// A tab that opens behind another, or is restored behind the one shown, gets the area's
// grid before its shell writes its first screen, and keeps up as the window grows.
TEST_F(ContentAreaViewTest, HiddenTerminalsHaveTheAreasGridBeforeTheyAreShown) {
  corvanthel::tabs::ContentAreaView area(theme_);
  area.resize(1100, 640);
  area.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
  corvanthel::terminal_view::TerminalView shown, behind;
  // Taken before the area has sized the view, as the baseline for the comparisons below.
  const int placeholderColumns = behind.columns();
  area.setTerminalLayers({{kA, &shown}, {kB, &behind}});
  area.showContent(PaneContent::terminals, kA, false);
  // Lets pending layout and resize events run before the grids are read.
  QCoreApplication::processEvents();
  EXPECT_FALSE(behind.isVisible());
  // Without this, the equal grids below could just mean that neither view had been resized.
  EXPECT_GT(shown.columns(), placeholderColumns);
  EXPECT_EQ(behind.columns(), shown.columns());
  EXPECT_EQ(behind.rows(), shown.rows());

  area.resize(1300, 760);
  QCoreApplication::processEvents();
  EXPECT_GT(behind.columns(), placeholderColumns);
  EXPECT_EQ(behind.columns(), shown.columns()) << "the window grew while the tab was hidden";
  EXPECT_EQ(behind.rows(), shown.rows());
  // Both views are locals of the test, so the area gives them back before they are destroyed.
  area.setTerminalLayers({});
}

}  // namespace
