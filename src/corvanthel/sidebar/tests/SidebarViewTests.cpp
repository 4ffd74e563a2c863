// The sidebar column driven through its widgets on the offscreen platform: typing a
// search, clicking a vault header, double-clicking a host, the new-vault button and the
// manager entries, and the selection kept across a reload.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <QApplication>
#include <QHelpEvent>
#include <QTreeView>

#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarRowDelegate.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "SidebarFixtures.h"
#include "corvanthel/widgets/PlainToolTip.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace {

using namespace corvanthel::sidebar;
using namespace sidebartest;
using Lines = std::vector<std::string>;

// A small sidebar on real widgets: vault Alpha with group Web holding host "web", and host "db" at
// the vault's root, so four rows when nothing is collapsed. The tests act on the view and read the
// result from the model, or the other way round.
class SidebarViewTest : public ::testing::Test {
 protected:
  SidebarViewTest() {
    SidebarLists l;
    l.vaults = {vault("A", "Alpha")};
    l.groups = {group("g", "A", std::nullopt, "Web")};
    l.hosts = {host("web", "A", "g"), host("db", "A")};
    // The view is already built on the model here, so it receives the lists as a change, just as
    // it does on a reload.
    model_.setLists(l);
    view_.resize(260, 480);
    // Rows need a shown, laid-out tree before they have rectangles that a click can hit.
    view_.show();
  }

  // Takes a full row id such as "host:db". The rectangle is in the viewport's coordinates, so
  // mouse and help events must go to the tree's viewport, not to the tree.
  QRect rectOf(const std::string& rowId) {
    return view_.tree()->visualRect(model_.index(model_.rowOf(rowId)));
  }

  // The order of these members matters: each is built from ones above it and destroyed before
  // them, so the view goes first and the directory last.
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  SidebarModel model_{&prefs_};
  SidebarView view_{model_, theme_};
};

TEST_F(SidebarViewTest, TypingInTheSearchFieldFiltersHosts) {
  EXPECT_EQ(view_.searchField()->placeholderText(), "Search");
  QTest::keyClicks(view_.searchField(), "db");
  EXPECT_EQ(model_.search(), "db");
  // The search hides host "web", yet its group stays and still counts 1, and the vault still
  // counts 2.
  EXPECT_EQ(shape(model_.rows()), (Lines{"v Alpha 2", "g0 Web 1", "h0 db"}));
}

// The warning names an identity by the name the user gave it: its tooltip shows that
// name as typed, never as markup.
TEST_F(SidebarViewTest, AWarningsTooltipShowsTheIdentitysNameAsTyped) {
  SidebarLists l;
  l.vaults = {vault("A", "Alpha")};
  // The identity signs in with a key, and "gone" matches nothing else in these lists; a host that
  // uses this identity therefore carries a warning.
  l.identities = {{"id", "<b>Deploy</b> & co", corvanthel::vault_core::AuthMethod::key, "gone"}};
  HostItem warned = host("web", "A");
  warned.identityId = "id";
  l.hosts = {warned};
  model_.setLists(l);
  const QModelIndex index = model_.index(model_.rowOf("host:web"));
  const QString warning = index.data(SidebarModel::warningRole).toString();
  // Stops here if there is no such warning, since the tooltip is compared with this text below.
  ASSERT_TRUE(warning.contains("<b>Deploy</b> & co")) << warning.toStdString();

  // The point comes from the delegate's own geometry, applied to the row's rectangle less 4 pixels
  // at each side and 1 at top and bottom: a row 240 wide is measured as 232.
  const QPoint at =
      SidebarRowDelegate::trailingSymbolRect(rectOf("host:web").adjusted(4, 1, -4, -1)).center();
  QWidget* viewport = view_.tree()->viewport();
  // The help event is made by hand, so the test need not wait for the mouse to rest. sendEvent
  // delivers it before returning, and the tooltip can be read at once.
  QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &help);
  ASSERT_FALSE(QToolTip::text().isEmpty()) << "the warning symbol has its tooltip";
  EXPECT_EQ(corvanthel::widgets::shownToolTipText(QToolTip::text()), warning);
  // The tooltip is shared by the whole application and would otherwise outlast this test.
  QToolTip::hideText();
}

TEST_F(SidebarViewTest, ClickingAVaultHeaderCollapsesIt) {
  QTest::mouseClick(view_.tree()->viewport(), Qt::LeftButton, {}, rectOf("vault:A").center());
  EXPECT_EQ(shape(model_.rows()), (Lines{"v Alpha 2+"}));
}

TEST_F(SidebarViewTest, DoubleClickingAHostActivatesIt) {
  QSignalSpy spy(&model_, &SidebarModel::hostActivated);
  // The first press of a double click arrives as a press of its own.
  const QPoint db = rectOf("host:db").center();
  QTest::mousePress(view_.tree()->viewport(), Qt::LeftButton, {}, db);
  QTest::mouseRelease(view_.tree()->viewport(), Qt::LeftButton, {}, db);
  QTest::mouseDClick(view_.tree()->viewport(), Qt::LeftButton, {}, db);
  // Exactly one signal: the single press and release before the double click must not activate the
  // host as well.
  ASSERT_EQ(spy.size(), 1);
  // The signal carries the bare host id, without the "host:" that row ids have.
  EXPECT_EQ(spy[0][0].toString(), "db");
  EXPECT_EQ(spy[0][1].value<HostOpening>(), HostOpening::terminal);
}

TEST_F(SidebarViewTest, NewVaultButtonAndManagerEntriesAreAnnounced) {
  QSignalSpy newVault(&view_, &SidebarView::newVaultRequested);
  QSignalSpy manager(&view_, &SidebarView::managerRequested);
  EXPECT_EQ(view_.newVaultButton()->toolTip(), "New vault");
  view_.newVaultButton()->click();
  EXPECT_EQ(newVault.size(), 1);
  const std::pair<ManagerEntry, const char*> entries[] = {
      {ManagerEntry::keys, "Keys"},
      {ManagerEntry::forwarding, "Port forwarding"},
      {ManagerEntry::knownHosts, "Known hosts"}};
  for (const auto& [entry, title] : entries) {
    EXPECT_EQ(view_.managerButton(entry)->text(), title);
    view_.managerButton(entry)->click();
    // takeFirst also removes the signal from the spy, so each turn of the loop reads the one from
    // its own click.
    EXPECT_EQ(manager.takeFirst()[0].value<ManagerEntry>(), entry) << title;
  }
}

TEST_F(SidebarViewTest, SelectionFollowsItsRowThroughAReload) {
  view_.tree()->setCurrentIndex(model_.index(model_.rowOf("host:db")));
  SidebarLists l = model_.lists();
  // The new host goes in ahead of "db" among the root hosts, so "db" moves from row 3 to row 4. A
  // selection held by row number would end up on "first".
  l.hosts.insert(l.hosts.begin(), host("first", "A"));
  model_.setLists(l);
  EXPECT_EQ(view_.tree()->currentIndex().data(SidebarModel::rowIdRole).toString(), "host:db");
}

}  // namespace
