// Drags and menus without a vault: the drag text, the drops accepted, where a drop puts
// an item, the "Move to Group" entries, and the three context menus item by item.
#include <gtest/gtest.h>

#include <QMimeData>
#include <memory>

#include "corvanthel/sidebar/MoveDestinations.h"
#include "corvanthel/sidebar/SidebarDrag.h"
#include "corvanthel/sidebar/SidebarMenus.h"
#include "SidebarFixtures.h"

using namespace corvanthel::vault_core;

namespace {

using namespace corvanthel::sidebar;
using namespace sidebartest;

// The prefix is case-sensitive and needs its colon, so "Host:ABC" and "hostABC" give nothing. An
// empty id after a valid prefix still parses: "host:" is a host with the id "".
TEST(SidebarDrag, ParsesOnlyTheExactPrefixes) {
  struct Case {
    const char* text;
    std::optional<DragItem> expected;
  };
  const Case cases[] = {
      {"host:ABC", DragItem{DragItem::Kind::host, "ABC"}},
      {"group:G1", DragItem{DragItem::Kind::group, "G1"}},
      {"host:", DragItem{DragItem::Kind::host, ""}},
      {"Host:ABC", std::nullopt},
      {"vault:V", std::nullopt},
      {"hostABC", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSidebarDragText(c.text), c.expected) << c.text;
  EXPECT_EQ(dragText({DragItem::Kind::group, "G1"}), "group:G1");
}

TEST(SidebarDrag, DropsAreTakenOnlyFromThisProcessUnderTheOwnType) {
  // makeDragMimeData hands over a raw pointer, which the unique_ptr owns here because no QDrag
  // takes it.
  std::unique_ptr<QMimeData> ours(makeDragMimeData({DragItem::Kind::host, "H"}));
  EXPECT_EQ(dropItem(ours.get(), true), (DragItem{DragItem::Kind::host, "H"}));
  // The second argument tells whether the drag began in this process; with false even the correct
  // type is turned away.
  EXPECT_EQ(dropItem(ours.get(), false), std::nullopt);
  EXPECT_FALSE(ours->hasText());  // nothing readable as text leaves the sidebar

  // Plain text that would parse as a host is still refused, in this process as well, because the
  // drop is recognised by its own type and not by its text.
  QMimeData foreignText;
  foreignText.setText("host:H");
  EXPECT_EQ(dropItem(&foreignText, true), std::nullopt);
  EXPECT_EQ(dropItem(&foreignText, false), std::nullopt);
}

// A drop on a group goes into that group, whatever its parent is. A drop on a host goes beside it,
// taking over the host's vault and group, so a host at the root gives the vault root.
TEST(SidebarDrag, PlacementOfEachKindOfTarget) {
  EXPECT_EQ(placeOnVault(vault("V")), (Placement{"V", std::nullopt}));
  EXPECT_EQ(placeOnGroup(group("G", "V", "parent")), (Placement{"V", "G"}));
  EXPECT_EQ(placeOnHost(host("H", "V", "G")), (Placement{"V", "G"}));
  EXPECT_EQ(placeOnHost(host("H", "V")), (Placement{"V", std::nullopt}));
}

// The ids have the form vault|group, with "root" for the vault itself. Each level adds three
// spaces to the title: "Db" has 3, "Edge" 6 and "Deep" 9.
TEST(MoveDestinations, VaultRootsThenGroupsDepthFirstIndentedByLevel) {
  SidebarLists l;
  l.vaults = {vault("A", "Alpha"), vault("B", "Beta")};
  // The groups are listed out of order on purpose for the check: "web" stands before "db" and
  // "deep" after it, so the expected sequence cannot come from the input order.
  l.groups = {group("web", "A", std::nullopt, "Web", 1), group("edge", "A", "web", "Edge"),
              group("db", "A", std::nullopt, "Db"), group("deep", "A", "edge", "Deep")};
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& d : moveDestinations(l)) got.emplace_back(d.id, d.title);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"A|root", "Alpha  (root)"}, {"A|db", "   Db"},           {"A|web", "   Web"},
      {"A|edge", "      Edge"},    {"A|deep", "         Deep"}, {"B|root", "Beta  (root)"}};
  EXPECT_EQ(got, expected);

  // Only the group itself is left out. Its subgroup "deep" stays in the list; choosing it is
  // harmless because edits::moveGroup leaves everything unchanged for a target inside the moved
  // subtree.
  std::vector<std::string> forEdge;
  for (const auto& d : groupMoveDestinations(l, "edge")) forEdge.push_back(d.id);
  EXPECT_EQ(forEdge, (std::vector<std::string>{"A|root", "A|db", "A|web", "A|deep", "B|root"}));
}

// Flattens a menu to strings so that order, separators and states are compared at once. A disabled
// item gets " (off)" and a destructive one " (!)", in that order; a separator becomes "-" and its
// title is ignored.
std::vector<std::string> titles(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) {
    out.push_back(i.action == MenuAction::separator
                      ? "-"
                      : i.title.toStdString() + (i.enabled ? "" : " (off)") +
                            (i.destructive ? " (!)" : ""));
  }
  return out;
}

TEST(SidebarMenus, VaultAndGroupMenus) {
  using T = std::vector<std::string>;
  // The argument is the collapsed state: true offers "Expand", false offers "Collapse".
  EXPECT_EQ(titles(vaultMenu(true)), (T{"Expand", "Rename / Color\u2026", "Add Host\u2026",
                                        "New Group", "-", "Delete Vault (!)"}));
  EXPECT_EQ(titles(vaultMenu(false))[0], "Collapse");
  EXPECT_EQ(titles(groupMenu()), (T{"Add Host\u2026", "New Subgroup", "Rename", "Move to Group",
                                    "-", "Delete Group (!)"}));
}

TEST(SidebarMenus, HostMenuOffersTheOpenItemsOfItsKind) {
  using T = std::vector<std::string>;
  // The part that every kind of host shares. For gdrive it is the whole menu, with no open item
  // and no separator before it.
  const T rest{"Rename", "Duplicate", "Move to Group", "Edit\u2026", "-", "Delete Host (!)"};
  // `head` is taken by value, so each case extends its own copy and `rest` stays as it is.
  auto with = [&](T head) {
    head.insert(head.end(), rest.begin(), rest.end());
    return head;
  };
  struct Case {
    ConnType kind;
    bool warned;
    T expected;
  };
  // A warning leaves the open items in place but disables them, while the shared items stay
  // enabled: a host with a broken reference can still be edited or deleted.
  const Case cases[] = {
      {ConnType::ssh, false, with({"SSH", "SFTP", "-"})},
      {ConnType::ssh, true, with({"SSH (off)", "SFTP (off)", "-"})},
      {ConnType::telnet, false, with({"Telnet", "-"})},
      {ConnType::localshell, false, with({"Local shell", "-"})},
      {ConnType::ftp, false, with({"FTP", "-"})},
      {ConnType::ftps, false, with({"FTPS", "-"})},
      {ConnType::s3, false, with({"S3", "-"})},
      {ConnType::gdrive, false, rest},
  };
  for (const auto& c : cases) {
    HostItem h = host("h", "V");
    h.connType = c.kind;
    const auto warning = c.warned ? std::optional<std::string>("gone") : std::nullopt;
    EXPECT_EQ(titles(hostMenu(h, warning)), c.expected)
        << text(c.kind) << (c.warned ? " warned" : "");
  }
}

}  // namespace
