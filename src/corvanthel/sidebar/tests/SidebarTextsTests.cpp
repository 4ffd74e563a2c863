// The texts the sidebar makes: duplicate names, committed renames and the delete messages.
#include <gtest/gtest.h>

#include "corvanthel/sidebar/SidebarTexts.h"

namespace {

using namespace corvanthel::sidebar;

// A trailing " copy" or " copy N" counts as a mark of an earlier copy and is dropped before the
// new name is built: "web copy 2" goes back to "web", and with "web copy" and "web copy 2" taken
// the answer is "web copy 3", not "web copy 2 copy". The mark is lower case and needs white space
// before it, so "Server Copy" and "hostcopy" stay whole. Tabs and double spaces are accepted in
// the mark, but the new name is written with single spaces.
TEST(SidebarTexts, DuplicateLabelTakesTheFirstFreeCopyName) {
  struct Case {
    const char* label;
    std::vector<std::string> taken;
    const char* expected;
  };
  const Case cases[] = {
      {"web", {"web"}, "web copy"},
      {"web", {"web", "web copy"}, "web copy 2"},
      {"web", {"web", "web copy", "web copy 2"}, "web copy 3"},
      {"web copy", {"web", "web copy", "web copy 2"}, "web copy 3"},
      {"web copy 2", {"web", "web copy", "web copy 2"}, "web copy 3"},
      {"web copy", {"web copy"}, "web copy 2"},
      {"Server Copy", {"Server Copy"}, "Server Copy copy"},
      {"hostcopy", {"hostcopy"}, "hostcopy copy"},
      {"db\tcopy  7", {"db\tcopy  7"}, "db copy"},
      {"web", {"Web copy", "web copy "}, "web copy"},  // compared exactly
  };
  for (const auto& c : cases) EXPECT_EQ(duplicateLabel(c.label, c.taken), c.expected) << c.label;
}

// The no-break space U+00A0 and the em space U+2003 are trimmed like plain spaces, while spaces
// inside the name stay. A name of nothing but spaces comes out empty.
TEST(SidebarTexts, RenameTrimsSpacesAndTabsButNotLineBreaks) {
  struct Case {
    QString typed;
    QString expected;
  };
  const Case cases[] = {
      {"  web  ", "web"}, {"\tweb\t", "web"}, {QString::fromUtf8("\u00A0web\u2003"), "web"},
      {"web\n", "web\n"}, {"   ", ""},        {"a b", "a b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmedName(c.typed), c.expected) << c.typed.toStdString();
}

TEST(SidebarTexts, DeleteMessagesQuoteTheNameAndCountWithPlurals) {
  EXPECT_EQ(
      hostDeleteMessage("web"),
      QString::fromUtf8("\u201Cweb\u201D will be removed from this vault. This can't be undone."));
  // This message puts straight quotes around the name, where the host and vault messages use curly
  // ones.
  EXPECT_EQ(
      groupDeleteMessage("Edge"),
      "\"Edge\" will be removed. Its subgroups are deleted and its hosts move to the vault root. "
      "Hosts are not deleted.");
  struct Case {
    std::int64_t hosts, groups;
    const char* counts;
  };
  // Only a count of one takes the singular; zero reads "0 hosts and 0 groups".
  const Case cases[] = {
      {1, 0, "1 host and 0 groups"}, {2, 1, "2 hosts and 1 group"}, {0, 0, "0 hosts and 0 groups"}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        vaultDeleteMessage("Prod", c.hosts, c.groups),
        QString::fromUtf8("\u201CProd\u201D and everything inside it \u2014 %1 \u2014 will be "
                          "permanently deleted. This can't be undone.")
            .arg(c.counts))
        << c.counts;
  }
  // A name holding a placeholder is taken as it is.
  EXPECT_TRUE(vaultDeleteMessage("%2 %1", 3, 4).startsWith(QString::fromUtf8("\u201C%2 %1\u201D")));
}

}  // namespace
