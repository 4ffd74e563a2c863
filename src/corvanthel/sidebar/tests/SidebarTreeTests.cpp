// The tree's shape: group order, nesting and host levels, counts that ignore the search,
// the search expanding everything, collapse, and stored data that breaks the shape.
#include <gtest/gtest.h>

#include "corvanthel/sidebar/SidebarTree.h"
#include "SidebarFixtures.h"

namespace {

using namespace corvanthel::sidebar;
using namespace sidebartest;
using Lines = std::vector<std::string>;

// Vault A: groups Web (with subgroup Edge) and Db; hosts at every level. Vault B: one host.
SidebarLists sample() {
  SidebarLists l;
  l.vaults = {vault("A", "Alpha"), vault("B", "Beta")};
  l.groups = {group("web", "A", std::nullopt, "Web", 1), group("edge", "A", "web", "Edge"),
              group("db", "A", std::nullopt, "Db", 0)};
  l.hosts = {host("front", "A", "web", "10.0.0.5"), host("cdn", "A", "edge", "cdn.example"),
             host("pg", "A", "db"), host("jump", "A", std::nullopt, "bastion.example"),
             host("solo", "B")};
  return l;
}

TEST(SidebarTree, NestsGroupsBeforeTheirHostsAndRootHostsLast) {
  EXPECT_EQ(shape(flattenSidebar(sample(), "", {})),
            (Lines{"v Alpha 4", "g0 Db 1", "h1 pg", "g0 Web 2", "g1 Edge 1", "h2 cdn", "h1 front",
                   "h0 jump", "v Beta 1", "h0 solo"}));
}

TEST(SidebarTree, OrdersGroupsBySortOrderThenNameByCodePoint) {
  SidebarLists l;
  l.vaults = {vault("A")};
  l.groups = {group("1", "A", std::nullopt, "a"), group("2", "A", std::nullopt, "B"),
              group("3", "A", std::nullopt, "Z", -1),
              group("4", "A", std::nullopt, "\xC3\x89t\xC3\xA9"),
              group("5", "A", std::nullopt, "b", 2)};
  EXPECT_EQ(shape(flattenSidebar(l, "", {})),
            (Lines{"v A 0", "g0 Z 0", "g0 B 0", "g0 a 0", "g0 \xC3\x89t\xC3\xA9 0", "g0 b 0"}));
}

TEST(SidebarTree, GroupNamesThatDifferOnlyInNormalisationSortAsOne) {
  const std::string composed = "Caf\xC3\xA9";     // U+00E9
  const std::string decomposed = "Cafe\xCC\x81";  // e, U+0301
  SidebarLists l;
  l.vaults = {vault("A")};
  l.groups = {group("c", "A", std::nullopt, composed), group("f", "A", std::nullopt, "Caff"),
              group("d", "A", std::nullopt, decomposed)};
  EXPECT_EQ(shape(flattenSidebar(l, "", {})),
            (Lines{"v A 0", "g0 Caff 0", "g0 " + composed + " 0", "g0 " + decomposed + " 0"}));
}

TEST(SidebarTree, HostsKeepTheOrderOfTheList) {
  SidebarLists l;
  l.vaults = {vault("A")};
  l.hosts = {host("zeta", "A"), host("alpha", "A"), host("mid", "A")};
  EXPECT_EQ(shape(flattenSidebar(l, "", {})), (Lines{"v A 3", "h0 zeta", "h0 alpha", "h0 mid"}));
}

TEST(SidebarTree, CollapsedNodesHideTheirContentButKeepTheirCounts) {
  CollapseState collapse{{"B"}, {"web"}};
  EXPECT_EQ(shape(flattenSidebar(sample(), "", collapse)),
            (Lines{"v Alpha 4", "g0 Db 1", "h1 pg", "g0 Web 2+", "h0 jump", "v Beta 1+"}));
}

TEST(SidebarTree, SearchShowsEverythingExpandedAndFiltersHostsOnly) {
  CollapseState collapse{{"B"}, {"web"}};
  const Lines expected{"v Alpha 4", "g0 Db 1", "g0 Web 2+", "g1 Edge 1", "h2 cdn", "v Beta 1+"};
  // By label, by address, and ignoring case; counts and chevrons stay.
  EXPECT_EQ(shape(flattenSidebar(sample(), "CDN", collapse)), expected);
  EXPECT_EQ(shape(flattenSidebar(sample(), "cdn.ex", collapse)), expected);
  // Clearing the search brings the stored shape back.
  EXPECT_EQ(shape(flattenSidebar(sample(), "", collapse)),
            (Lines{"v Alpha 4", "g0 Db 1", "h1 pg", "g0 Web 2+", "h0 jump", "v Beta 1+"}));
}

TEST(SidebarTree, SearchTextIsUsedAsTyped) {
  struct Case {
    const char* name;
    QString search;
    bool matches;
  };
  HostItem h = host("h", "A", std::nullopt, "db.internal");
  h.label = "Web Server";
  const Case cases[] = {
      {"label part", "web s", true}, {"address part", "INTERNAL", true},
      {"single space", " ", true},   {"not trimmed", " web", false},
      {"no match", "mail", false},   {"two spaces", "  ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hostMatchesSearch(h, c.search), c.matches) << c.name;
}

TEST(SidebarTree, DescendantsComeDepthFirstEachAfterItsOwn) {
  // A has children B (with child C) and D: the delete order is C, B, D.
  const std::vector<GroupItem> groups{group("A", "V"), group("B", "V", "A"), group("D", "V", "A"),
                                      group("C", "V", "B")};
  std::vector<std::string> ids;
  for (const auto& g : descendantGroups(groups, "A")) ids.push_back(g.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"C", "B", "D"}));
}

TEST(SidebarTree, StoredGroupCycleIsListedOnceAndShownAtTheVaultTop) {
  // x -> y -> z -> x: no group of the loop reaches the top level through its parents.
  SidebarLists l;
  l.vaults = {vault("A")};
  l.groups = {group("x", "A", "z"), group("y", "A", "x"), group("z", "A", "y"),
              group("self", "A", "self")};
  l.hosts = {host("in-y", "A", "y"), host("in-self", "A", "self")};
  std::vector<std::string> ids;
  for (const auto& g : descendantGroups(l.groups, "x")) ids.push_back(g.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"z", "y"}));
  // The loop is opened at its first member in the list; every host stays reachable.
  EXPECT_EQ(shape(flattenSidebar(l, "", {})),
            (Lines{"v A 2", "g0 self 1", "h1 in-self", "g0 x 1", "g1 y 1", "g2 z 0", "h2 in-y"}));
}

TEST(SidebarTree, HostsAndGroupsWithMissingPlacesAppearAtTheVaultRoot) {
  SidebarLists l;
  l.vaults = {vault("A"), vault("B")};
  l.groups = {group("gb", "B"), group("orphan", "A", "gone"), group("cross", "A", "gb")};
  l.hosts = {host("lost", "A", "deleted-group"), host("elsewhere", "A", "gb"),
             host("ghost-vault", "C")};
  EXPECT_EQ(
      shape(flattenSidebar(l, "", {})),
      (Lines{"v A 2", "g0 cross 0", "g0 orphan 0", "h0 lost", "h0 elsewhere", "v B 0", "g0 gb 0"}));
}

TEST(SidebarTree, RowIdsNameTheirKind) {
  EXPECT_EQ(rowId(RowKind::vault, "1"), "vault:1");
  EXPECT_EQ(rowId(RowKind::group, "2"), "group:2");
  EXPECT_EQ(rowId(RowKind::host, "3"), "host:3");
}

}  // namespace
