// The list model over the tree: collapse state kept by id across reloads and stored in
// the preferences, clicks and double clicks, activation's signal and the drop outline.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "corvanthel/sidebar/CollapseMemory.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/widgets/PlainToolTip.h"
#include "SidebarFixtures.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::sidebar;
using namespace sidebartest;
using Lines = std::vector<std::string>;

// With nothing collapsed this gives five rows: "v A 1", "g0 g 1", "h1 web", "v B 1", "h0 db". The
// host web comes first in the hosts list and db second, which matters to tests that change them by
// index.
SidebarLists twoVaults() {
  SidebarLists l;
  l.vaults = {vault("A"), vault("B")};
  l.groups = {group("g", "A")};
  l.hosts = {host("web", "A", "g"), host("db", "B")};
  return l;
}

// Holds only the preferences and leaves the model to each test, so that two models can share one
// store, or a model can do without any.
class SidebarModelTest : public ::testing::Test {
 protected:
  QString prefsPath() const {
    return QString::fromStdString((dir_.path() / "prefs.conf").string());
  }

  // Must stay above prefs_, whose initialiser calls prefsPath() and so reads this directory's
  // path.
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{prefsPath()};
};

TEST_F(SidebarModelTest, CollapseSurvivesReloadsAndIsStoredOnEveryToggle) {
  SidebarModel model(&prefs_);
  model.setLists(twoVaults());
  model.click(model.rowOf("vault:B"));
  model.click(model.rowOf("group:g"));
  // The collapsed rows stay and keep their counts; only the hosts beneath them disappear.
  EXPECT_EQ(shape(model.rows()), (Lines{"v A 1", "g0 g 1+", "v B 1+"}));

  auto reloaded = twoVaults();
  // The new host has no group, so vault A's count goes from 1 to 2 while g stays at 1, and the
  // host is listed after the group at level 0.
  reloaded.hosts.push_back(host("new", "A"));
  model.setLists(reloaded);
  EXPECT_EQ(shape(model.rows()), (Lines{"v A 2", "g0 g 1+", "h0 new", "v B 1+"}));

  // The next window starts from what was stored.
  SidebarModel next(&prefs_);
  next.setLists(twoVaults());
  EXPECT_EQ(next.collapse(), (CollapseState{{"B"}, {"g"}}));
  next.toggleVaultCollapsed("B");
  // Read from the preferences and not from the model, which shows that the toggle itself stored
  // the change, with no separate save.
  EXPECT_EQ(loadCollapseState(prefs_), (CollapseState{{}, {"g"}}));
}

TEST_F(SidebarModelTest, ToggleDuringASearchIsStoredButHidesNothing) {
  SidebarModel model(&prefs_);
  model.setLists(twoVaults());
  // "d" matches "db" but not "web". The group g stays listed with its count of 1 although its only
  // host is filtered out.
  model.setSearch("d");
  model.click(model.rowOf("vault:B"));
  EXPECT_EQ(shape(model.rows()), (Lines{"v A 1", "g0 g 1", "v B 1+", "h0 db"}));
  EXPECT_EQ(loadCollapseState(prefs_).vaults, (std::set<std::string>{"B"}));
  model.setSearch("");
  // Once the search is cleared the stored collapse takes effect: db is hidden under B, and web is
  // back.
  EXPECT_EQ(shape(model.rows()), (Lines{"v A 1", "g0 g 1", "h1 web", "v B 1+"}));
}

TEST_F(SidebarModelTest, StoredCollapseThatIsNotAnArrayOfStringsReadsAsEmpty) {
  // In the array with a 3 in it, one wrong element discards the whole value: "x" is not kept.
  const char* stored[] = {"", "not json", "{\"a\":1}", "[\"x\", 3]", "\"x\""};
  for (const char* value : stored) {
    prefs_.setText(kCollapsedVaultsKey, value);
    EXPECT_TRUE(loadCollapseState(prefs_).vaults.empty()) << value;
  }
  // A valid array must still load, otherwise a loader that returned nothing at all would pass the
  // loop above.
  prefs_.setText(kCollapsedVaultsKey, "[\"x\",\"y\"]");
  EXPECT_EQ(loadCollapseState(prefs_).vaults, (std::set<std::string>{"x", "y"}));
}

TEST_F(SidebarModelTest, DoubleClickOnAHostAnnouncesWhatItOpens) {
  SidebarLists lists = twoVaults();
  // No identity with this id is in the lists, so activating web must ask for the editor; the s3
  // host db asks for a file tab.
  lists.hosts[0].identityId = "deleted";
  lists.hosts[1].connType = ConnType::s3;
  SidebarModel model;
  model.setLists(lists);
  QSignalSpy spy(&model, &SidebarModel::hostActivated);

  model.activate(model.rowOf("host:web"));
  model.activate(model.rowOf("host:db"));
  // A vault row and an unknown host id must emit nothing, which is why the spy ends at 2 after
  // four calls.
  model.activate(model.rowOf("vault:A"));
  model.activateHost("no-such-host");
  ASSERT_EQ(spy.size(), 2);
  EXPECT_EQ(spy[0][0].toString(), "web");
  EXPECT_EQ(spy[0][1].value<HostOpening>(), HostOpening::editor);
  EXPECT_EQ(spy[1][0].toString(), "db");
  EXPECT_EQ(spy[1][1].value<HostOpening>(), HostOpening::fileTab);
}

TEST_F(SidebarModelTest, SingleClickOnAHostChangesNothing) {
  SidebarModel model(&prefs_);
  model.setLists(twoVaults());
  QSignalSpy spy(&model, &SidebarModel::hostActivated);
  const auto before = shape(model.rows());
  model.click(model.rowOf("host:web"));
  EXPECT_EQ(shape(model.rows()), before);
  EXPECT_TRUE(spy.isEmpty());
  // The key must be absent, not merely hold an empty list: a click on a host writes no collapse
  // state.
  EXPECT_FALSE(prefs_.contains(kCollapsedVaultsKey));
}

TEST_F(SidebarModelTest, DropOutlineMovesFromRowToRow) {
  SidebarModel model;
  model.setLists(twoVaults());
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  const int a = model.rowOf("vault:A");
  const int web = model.rowOf("host:web");
  model.setDropHoverId("vault:A");
  // Only one row is outlined at a time, so setting web also clears A, and each of the two rows
  // reports its own change.
  model.setDropHoverId("host:web");
  EXPECT_FALSE(model.index(a).data(SidebarModel::dropHoverRole).toBool());
  EXPECT_TRUE(model.index(web).data(SidebarModel::dropHoverRole).toBool());
  EXPECT_EQ(changed.size(), 3);  // A on, A off, web on
}

TEST_F(SidebarModelTest, RolesCarryWhatTheDelegateDraws) {
  SidebarLists lists = twoVaults();
  lists.vaults[0].color = VaultColor::coral;
  lists.hosts[0].connType = ConnType::telnet;
  SidebarModel model;
  model.setLists(lists);
  const QModelIndex a = model.index(model.rowOf("vault:A"));
  EXPECT_EQ(a.data(SidebarModel::vaultColorRole).toString(), "coral");
  // Compares the text a reader ends up seeing, since the role's raw string may be encoded to keep
  // markup from being interpreted.
  auto shownTip = [](const QModelIndex& index) {
    return corvanthel::widgets::shownToolTipText(index.data(Qt::ToolTipRole).toString());
  };
  EXPECT_EQ(shownTip(a), "A");
  const QModelIndex web = model.index(model.rowOf("host:web"));
  EXPECT_EQ(web.data(SidebarModel::connTypeRole).toString(), "telnet");
  EXPECT_EQ(web.data(SidebarModel::levelRole).toInt(), 1);
  EXPECT_EQ(shownTip(web), QString::fromUtf8("web \u00B7 10.0.0.1"));
  // An invalid value means that group rows have no tooltip at all.
  EXPECT_FALSE(model.index(model.rowOf("group:g")).data(Qt::ToolTipRole).isValid());
  // A name that looks like markup is shown as written.
  lists.vaults[1].name = "<b>B</b>";
  // The model has to be given the changed lists, and the row is looked up anew because earlier
  // indexes belong to the previous lists.
  model.setLists(lists);
  EXPECT_EQ(shownTip(model.index(model.rowOf("vault:B"))), "<b>B</b>");
}

}  // namespace

namespace {

// A reload while a name field is open (another write finishing, say) reopens the field on
// the same row with what was typed, for a host as for a group.
TEST_F(SidebarModelTest, AReloadKeepsTheTextTypedInAnOpenRenameField) {
  for (const char* row : {"host:web", "group:g"}) {
    SCOPED_TRACE(row);
    SidebarModel model(&prefs_);
    model.setLists(twoVaults());
    model.setEditing(std::string(row), "before");
    // Differs from the "before" given on opening, so the check after the reload can tell typed
    // text from the original.
    model.setEditText("typed so far");
    // Created after editing began, so it counts only the signal sent by the reload.
    QSignalSpy shown(&model, &SidebarModel::editingRowShown);
    auto reloaded = twoVaults();
    reloaded.hosts.push_back(host("added", "A"));  // the row moves down by one
    model.setLists(reloaded);
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.front().front().toInt(), model.rowOf(row));
    EXPECT_EQ(model.data(model.index(model.rowOf(row)), Qt::EditRole).toString(), "typed so far");
    EXPECT_EQ(model.editingRowId(), std::string(row));
  }
}

}  // namespace
