/*
 * Checks the rules of the tab strip as plain values, with no widget created: order and pinning,
 * dragging, fitting chips into a width, chip form and titles, and the context menu. Most tests
 * name tabs by letter through Letters, turn a string such as "ABCD" into references, run one
 * operation and turn the result back into a string. Pinned tabs form a zone ahead of the others,
 * and the order, drag and close-list tests all build on that split.
 */
#include <gtest/gtest.h>

#include "corvanthel/tabs/StripChips.h"
#include "corvanthel/tabs/StripMenu.h"
#include "corvanthel/tabs/StripOrder.h"
#include "corvanthel/tabs/StripView.h"

namespace {

using corvanthel::tabs::ContentPane;
using corvanthel::tabs::StripDrag;
using corvanthel::tabs::StripOrder;
using corvanthel::tabs::StripRef;

// Five terminals A..E, and readable orders made of their letters.
struct Letters {
  std::vector<StripRef> refs;
  Letters() {
    // The ids are random, so a letter has meaning only within the Letters object that made it.
    for (int i = 0; i < 5; ++i) refs.push_back(StripRef::terminal(QUuid::createUuid()));
  }
  // There is no range check: only 'A' to 'E' are valid, since the letter's distance from 'A' is
  // used directly as the index.
  const StripRef& operator[](char letter) const { return refs[letter - 'A']; }
  std::vector<StripRef> of(const std::string& letters) const {
    std::vector<StripRef> out;
    for (char c : letters) out.push_back((*this)[c]);
    return out;
  }
  std::string text(const std::vector<StripRef>& order) const {
    std::string out;
    for (const auto& ref : order) {
      const auto at = std::find(refs.begin(), refs.end(), ref);
      // A reference outside the five, such as a manager pane, prints as '?', so a stray tab shows
      // up in the comparison instead of vanishing.
      out += at == refs.end() ? '?' : static_cast<char>('A' + (at - refs.begin()));
    }
    return out;
  }
};

TEST(StripOrder, PinnedTabsComeFirstInTheirOwnOrderAndPinningNeverMovesTheRest) {
  Letters t;
  // The first list is tabOrder and the second pinnedOrder. The pinned C and A lead in their own
  // order and the unpinned B and D follow in tab order, giving CABD.
  StripOrder order{t.of("ABCD"), t.of("CA")};
  EXPECT_EQ(t.text(order.ordered()), "CABD");
  order.pinnedOrder.clear();
  EXPECT_EQ(t.text(order.ordered()), "ABCD") << "nothing pinned: the user's order";

  StripOrder abc{t.of("ABC"), {}};
  abc.togglePin(t['B']);
  EXPECT_EQ(t.text(abc.ordered()), "BAC");
  abc.togglePin(t['B']);
  EXPECT_EQ(t.text(abc.ordered()), "ABC") << "unpinned, B is back in its place";
  abc.togglePin(t['C']);
  abc.togglePin(t['A']);
  EXPECT_EQ(t.text(abc.ordered()), "CAB") << "a newly pinned tab joins the end of the zone";
  // Pinning changes only what ordered() returns; tabOrder keeps each tab's old place, which is how
  // an unpinned tab finds its way back.
  EXPECT_EQ(t.text(abc.tabOrder), "ABC");
}

TEST(StripOrder, SyncDropsClosedTabsFromBothListsAndAppendsNewOnesAtTheUnpinnedEnd) {
  Letters t;
  StripOrder order{t.of("CAB"), t.of("B")};
  // The result tells whether anything was opened or closed. A different natural order alone is no
  // change, so the user's CAB must survive.
  EXPECT_FALSE(order.sync(t.of("ABC"))) << "the same tabs in another natural order";
  EXPECT_EQ(t.text(order.tabOrder), "CAB");
  // B (pinned) closed; D opened, natural order puts it first: it still goes last.
  EXPECT_TRUE(order.sync(t.of("DAC")));
  // C and A keep their places, B is gone from both lists, and D goes to the end although the
  // natural order had it first.
  EXPECT_EQ(t.text(order.tabOrder), "CAD");
  EXPECT_TRUE(order.pinnedOrder.empty());
  order.togglePin(t['A']);
  EXPECT_TRUE(order.sync(t.of("DACE")));
  EXPECT_EQ(t.text(order.ordered()), "ACDE") << "opened while pinned: right of the unpinned";
  // A manager pane is a tab like the others.
  const StripRef keys = StripRef::manager(ContentPane::keys());
  // C, D and E close at once here, while A is still pinned and so stays ahead of the new pane.
  EXPECT_TRUE(order.sync({t['A'], keys}));
  EXPECT_EQ(order.ordered(), (std::vector<StripRef>{t['A'], keys}));
}

// Dropping tab i onto tab j leaves i at j's old index, for every pair of positions.
TEST(StripOrder, DragToEveryPositionLandsOnTheTargetsPlace) {
  Letters t;
  const std::string start = "ABCDE";
  for (std::size_t i = 0; i < start.size(); ++i) {
    for (std::size_t j = 0; j < start.size(); ++j) {
      StripOrder order{t.of(start), {}};
      // The expected order removes the tab first and then inserts it at j in the shortened string.
      // Moving B (1) onto D (3) gives ACDE and then ACDBE, so a tab dragged right lands after its
      // target and one dragged left lands before it.
      std::string expected = start;
      expected.erase(i, 1);
      expected.insert(j, 1, start[i]);
      // Dropping a tab onto itself must report no change.
      EXPECT_EQ(order.reorder(t[start[i]], t[start[j]]), i != j) << i << "->" << j;
      EXPECT_EQ(t.text(order.ordered()), expected) << start[i] << " onto " << start[j];
    }
  }
}

TEST(StripOrder, DragFollowsThePointerWithinAZoneAndNeverCrossesIt) {
  Letters t;
  struct Case {
    const char* what;
    // Each letter of over is one tab the pointer enters, in sequence, during a single drag.
    std::string tabs, pinned, dragged, over, expected;
  };
  // Moves apply as the pointer enters a tab, not at the drop: A over B makes BACD, and then over C
  // makes BCAD. Entering a tab of the other zone leaves the order as it was.
  const Case cases[] = {
      {"A over C", "ABCD", "", "A", "C", "BCAD"},
      {"D over B", "ABCD", "", "D", "B", "ADBC"},
      {"A over B then over C in one drag", "ABCD", "", "A", "BC", "BCAD"},
      {"over itself", "ABCD", "", "B", "B", "ABCD"},
      {"pinned over unpinned", "ABCD", "C", "C", "A", "CABD"},
      {"unpinned over pinned", "ABCD", "C", "A", "C", "CABD"},
      {"within the pinned zone", "ABC", "CA", "A", "C", "ACB"},
  };
  for (const Case& c : cases) {
    StripOrder order{t.of(c.tabs), t.of(c.pinned)};
    StripDrag drag;
    drag.begin(t[c.dragged[0]]);
    for (char over : c.over) drag.enter(order, t[over]);
    drag.end();
    EXPECT_EQ(t.text(order.ordered()), c.expected) << c.what;
    EXPECT_FALSE(drag.dragging()) << c.what;
  }
}

TEST(StripOrder, TextDraggedInFromElsewhereMovesNothing) {
  Letters t;
  StripOrder order{t.of("ABC"), {}};
  StripDrag drag;
  // No begin() came before this, so the drag holds no tab of the strip and enter() has nothing to
  // move.
  EXPECT_FALSE(drag.enter(order, t['A']));
  EXPECT_EQ(t.text(order.ordered()), "ABC");
  StripOrder missing{t.of("ABC"), {}};
  drag.begin(t['E']);  // a tab that closed during the drag
  EXPECT_FALSE(drag.enter(missing, t['A']));
  EXPECT_EQ(t.text(missing.ordered()), "ABC");
}

TEST(StripOrder, ExcludingKeepsOrderAndDuplicates) {
  Letters t;
  // An empty exclusion set returns the list unchanged, with both A entries. Excluding B below must
  // not merge them either.
  EXPECT_EQ(t.text(corvanthel::tabs::stripRefsExcluding(t.of("ABAC"), {})), "ABAC");
  EXPECT_EQ(t.text(corvanthel::tabs::stripRefsExcluding(
                t.of("ABAC"), corvanthel::tabs::makeStripRefSet(t.of("B")))),
            "AAC");
}

// Twenty chips of 60 (least 30) in 300 pixels with a 20-pixel overflow button: the run
// shown always holds the active chip, never overlaps the button, and the others are
// reached by moving the run.
TEST(StripFit, ChipsThatDoNotFitAtTheirLeastShowARunAroundTheActiveOne) {
  const std::vector<corvanthel::tabs::ChipSpan> twenty(20, {60, 30});
  for (std::size_t active = 0; active < 20; ++active) {
    // The starting positions include 19, where a run of eight would pass the end. Eight chips are
    // still expected, so the start has to be pulled back.
    for (std::size_t first : {std::size_t{0}, std::size_t{7}, std::size_t{19}}) {
      // The arguments after the chips are the row width, the gap between chips, the room kept for
      // the button with its gap (20 + 2), the active index and the wished start of the run.
      const auto fit = corvanthel::tabs::fitStrip(twenty, 300, 2, 22, active, first);
      ASSERT_TRUE(fit.overflow);
      ASSERT_EQ(fit.widths.size(), 20u);
      EXPECT_GT(fit.widths[active], 0) << active << " from " << first;
      int used = 0, shown = 0;
      for (std::size_t i = 0; i < 20; ++i) {
        // A width of zero marks a chip that is not on the row.
        if (fit.widths[i] == 0) continue;
        EXPECT_GE(fit.widths[i], 30);
        EXPECT_GE(i, fit.first) << "one run";
        EXPECT_LT(i, fit.first + 8) << "one run";
        // The gap is counted before each shown chip except the first. Eight chips at their least
        // take 8 * 30 + 7 * 2 = 254 of the 278 pixels; a ninth would need 286.
        used += fit.widths[i] + (shown++ ? 2 : 0);
      }
      EXPECT_LE(used, 300 - 22) << active << " from " << first;
      EXPECT_EQ(shown, 8) << "(278 + 2) / 32 chips at their least";
    }
  }
  // A run that already holds the active chip stays where the wheel put it.
  EXPECT_EQ(corvanthel::tabs::fitStrip(twenty, 300, 2, 22, 10, 5).first, 5u);
  // Room for every least width: no overflow, every chip shown.
  const auto roomy = corvanthel::tabs::fitStrip(twenty, 20 * 30 + 19 * 2, 2, 22, 3, 0);
  // The width is exactly 600 for chips plus 38 for gaps, so the button's 22 pixels may be held
  // back only when the chips do not fit without it.
  EXPECT_FALSE(roomy.overflow);
  EXPECT_EQ(roomy.widths, std::vector<int>(20, 30));
  // Not even one chip fits: the active one is still shown.
  const auto tiny = corvanthel::tabs::fitStrip(twenty, 20, 2, 22, 4, 0);
  // The row is narrower than the button's reserve, which leaves less than no room for chips, and
  // the active chip must still get a width.
  EXPECT_GT(tiny.widths[4], 0);
}

TEST(StripChips, FormTitleFallbacksIconsAndTheActiveMark) {
  const QUuid id = QUuid::createUuid(), other = QUuid::createUuid();
  using corvanthel::tabs::showsFullChip;
  EXPECT_TRUE(showsFullChip(StripRef::terminal(id), false, std::nullopt));
  EXPECT_FALSE(showsFullChip(StripRef::terminal(id), true, std::nullopt));
  EXPECT_TRUE(showsFullChip(StripRef::terminal(id), true, id)) << "renamed: room for the field";
  EXPECT_FALSE(showsFullChip(StripRef::terminal(id), true, other));
  // A rename opens up the compact chip of a terminal or an sftp tab when the ids match. An
  // editor's chip stays compact even for its own id.
  EXPECT_TRUE(showsFullChip(StripRef::sftp(id), true, id));
  EXPECT_FALSE(showsFullChip(StripRef::editor(id), true, id));
  EXPECT_FALSE(showsFullChip(StripRef::manager(ContentPane::keys()), true, std::nullopt));

  using corvanthel::tabs::missingTabTitle;
  EXPECT_EQ(missingTabTitle(StripRef::Kind::sftp), "SFTP");
  EXPECT_EQ(missingTabTitle(StripRef::Kind::editor), "File");
  EXPECT_EQ(missingTabTitle(StripRef::Kind::terminal), "Tab");
  EXPECT_EQ(corvanthel::tabs::paneTitle(ContentPane::knownHosts()), "Known hosts");
  EXPECT_EQ(corvanthel::tabs::stripRefIcon(StripRef::manager(ContentPane::forwarding())),
            "arrow.left.arrow.right");
  EXPECT_EQ(corvanthel::tabs::stripRefIcon(StripRef::editor(id)), "doc.text");

  using corvanthel::tabs::isStripRefActive;
  EXPECT_TRUE(isStripRefActive(StripRef::terminal(id), ContentPane::sessions(), id));
  EXPECT_FALSE(isStripRefActive(StripRef::terminal(id), ContentPane::sftp(other), id))
      << "a file tab shown: no terminal chip is active";
  // A file tab is matched against the pane in front, so the id of the active terminal, a different
  // one here, plays no part.
  EXPECT_TRUE(isStripRefActive(StripRef::sftp(other), ContentPane::sftp(other), id));
  EXPECT_TRUE(
      isStripRefActive(StripRef::manager(ContentPane::keys()), ContentPane::keys(), std::nullopt));
}

using corvanthel::tabs::StripMenuAction;
using corvanthel::tabs::StripMenuItem;

// "Title" for an item, "-" for a divider, "[...]" around a submenu, "~" before a disabled
// item.
std::string menuText(const std::vector<StripMenuItem>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    if (item.isDivider()) {
      out += "-";
      // A divider has no title, state or submenu worth printing, so the rest of the loop body is
      // skipped.
      continue;
    }
    if (!item.enabled) out += "~";
    out += item.title.toStdString();
    // Submenus are printed by the same function, so dividers and disabled marks look alike at both
    // levels.
    if (!item.submenu.empty()) out += " [" + menuText(item.submenu) + "]";
  }
  return out;
}

TEST(StripMenu, EachKindGetsItsItemsInOrder) {
  Letters t;
  // The menu is asked for B, which has a neighbour on each side, and nothing is pinned. Each close
  // item therefore has something to close and no "~" is expected.
  const auto ordered = t.of("ABC");
  const auto none = corvanthel::tabs::StripRefSet{};
  struct Case {
    const char* what;
    // As the cases show, the first flag adds Reconnect with its divider and the last adds the
    // Close Multiple Tabs submenu. Rename and Duplicate come with the middle two, which are set
    // together here.
    corvanthel::tabs::StripMenuOffer offer;
    bool pinned;
    std::string expected;
  };
  const Case cases[] = {
      {"ssh terminal",
       {true, true, true, true},
       false,
       "Reconnect, -, Rename, Duplicate, Pin, -, Close, Close Multiple Tabs [Close Other Tabs, "
       "Close Tabs to the Left, Close Tabs to the Right, -, Close All Tabs]"},
      {"local shell",
       {false, true, true, true},
       false,
       "Rename, Duplicate, Pin, -, Close, Close Multiple Tabs [Close Other Tabs, Close Tabs to "
       "the Left, Close Tabs to the Right, -, Close All Tabs]"},
      {"manager pane", {false, false, false, false}, true, "Unpin, -, Close"},
      {"editor",
       {false, false, false, true},
       false,
       "Pin, -, Close, Close Multiple Tabs [Close Other Tabs, Close Tabs to the Left, Close Tabs "
       "to the Right, -, Close All Tabs]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(menuText(corvanthel::tabs::stripMenuItems(c.offer, c.pinned, ordered, none, t['B'])),
              c.expected)
        << c.what;
  }
  const auto items =
      corvanthel::tabs::stripMenuItems({true, true, true, true}, false, ordered, none, t['B']);
  // Dividers count as items: Reconnect is 0, its divider 1, Rename 2, Duplicate 3, Pin 4, a
  // divider 5, Close 6 and the submenu 7. Inside the submenu, Close All Tabs is 4 because a
  // divider sits at 3.
  EXPECT_TRUE(items[6].destructive) << "Close";
  EXPECT_TRUE(items[7].submenu[4].destructive) << "Close All Tabs";
  EXPECT_FALSE(items[7].submenu[0].destructive);
}

// Pinned tabs are never closed by the submenu; an item with nothing to close is disabled.
TEST(StripMenu, TheCloseMultipleListsLeavePinnedTabsAlone) {
  Letters t;
  using corvanthel::tabs::closeList;
  struct Case {
    const char* what;
    std::string ordered, pinned;
    char ref;
    std::string others, left, right, all;
  };
  // Close All includes the clicked tab unless it is pinned, while Close Others leaves it out. A
  // tab missing from the strip has no position, so its left and right lists are empty.
  const Case cases[] = {
      {"middle tab", "ABCDE", "", 'C', "ABDE", "AB", "DE", "ABCDE"},
      {"leftmost unpinned after pins", "ABCDE", "AB", 'C', "DE", "", "DE", "CDE"},
      {"rightmost", "ABCDE", "A", 'E', "BCD", "BCD", "", "BCDE"},
      {"a pinned tab", "ABCDE", "AB", 'A', "CDE", "", "CDE", "CDE"},
      {"the single unpinned tab", "ABC", "AB", 'C', "", "", "", "C"},
      {"every tab pinned", "ABC", "ABC", 'B', "", "", "", ""},
      {"a tab not in the strip", "AB", "", 'E', "AB", "", "", "AB"},
  };
  for (const Case& c : cases) {
    const auto ordered = t.of(c.ordered);
    const auto pinned = corvanthel::tabs::makeStripRefSet(t.of(c.pinned));
    const StripRef ref = t[c.ref];
    EXPECT_EQ(t.text(closeList(StripMenuAction::closeOthers, ordered, pinned, ref)), c.others)
        << c.what;
    EXPECT_EQ(t.text(closeList(StripMenuAction::closeLeft, ordered, pinned, ref)), c.left)
        << c.what;
    EXPECT_EQ(t.text(closeList(StripMenuAction::closeRight, ordered, pinned, ref)), c.right)
        << c.what;
    EXPECT_EQ(t.text(closeList(StripMenuAction::closeAll, ordered, pinned, ref)), c.all) << c.what;
    const auto items = corvanthel::tabs::stripMenuItems(
        {false, false, false, true}, pinned.count(ref) > 0, ordered, pinned, ref);
    // Only the last offer flag is set, which makes the submenu the final item.
    const auto& submenu = items.back().submenu;
    EXPECT_EQ(submenu[0].enabled, !c.others.empty()) << c.what;
    EXPECT_EQ(submenu[1].enabled, !c.left.empty()) << c.what;
    EXPECT_EQ(submenu[2].enabled, !c.right.empty()) << c.what;
    // Index 3 is the divider. The enabled state has to agree with the list the same action would
    // close, or the user could pick an item that does nothing.
    EXPECT_EQ(submenu[4].enabled, !c.all.empty()) << c.what;
  }
}

}  // namespace
