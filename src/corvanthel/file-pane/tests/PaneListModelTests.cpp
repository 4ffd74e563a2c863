// The rows a view draws: the parent row, one reset per listing, marks announced as data
// changes, and names from a server shown safely.

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "corvanthel/file-pane/EntryText.h"
#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneModel.h"

namespace corvanthel::file_pane {
namespace {

using file_transfer::FileEntry;

// Listings and marks are set on a PaneModel, and a PaneListModel built over it is read as a view
// would read it, through rows and roles. A new listing arrives as one model reset, a mark as a
// data change. Tests that use both declare the pane first, so that it is destroyed after the rows.
// The last test checks extensionText alone.
FileEntry entry(std::string name, bool directory = false) {
  FileEntry e;
  e.path = "/srv/" + name;
  e.name = std::move(name);
  e.isDirectory = directory;
  return e;
}

QString nameAt(const PaneListModel& rows, int row) {
  return rows.data(rows.index(row), PaneListModel::NameRole).toString();
}

TEST(PaneListModel, ParentRowComesFirstBelowTheTop) {
  PaneModel pane(QStringLiteral("left"), PaneServices{});
  PaneListModel rows(pane);
  pane.setEntries({entry("b"), entry("a", true)});
  ASSERT_EQ(rows.rowCount(), 2);
  EXPECT_EQ(nameAt(rows, 0), QStringLiteral("a"));
  // Until now the pane was at the top, so its two entries were rows 0 and 1. Below the top ".."
  // takes row 0 and "/srv/b" moves from row 1 to row 2.
  pane.setPath("/srv");
  ASSERT_EQ(rows.rowCount(), 3);
  EXPECT_TRUE(rows.data(rows.index(0), PaneListModel::IsParentRole).toBool());
  EXPECT_EQ(rows.pathAt(0), "..");
  EXPECT_EQ(rows.rowOfPath("/srv/b"), 2);
  // The parent row has no entry behind it, so a caller must check for null.
  EXPECT_EQ(rows.entryAt(0), nullptr);
  EXPECT_EQ(rows.entryAt(1)->name, "a");
}

TEST(PaneListModel, OneResetPerListingAndDataChangesForMarks) {
  PaneModel pane(QStringLiteral("left"), PaneServices{});
  PaneListModel rows(pane);
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
  PaneModel::Entries many;
  for (int i = 0; i < 100000; ++i) many.push_back(entry("file" + std::to_string(i)));
  pane.setEntries(many);
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(rows.rowCount(), 100000);
  pane.setEntries(many);  // the same listing again changes no row
  EXPECT_EQ(resets.count(), 1);

  pane.clickSelect("/srv/file5");
  pane.moveCursorByArrow(1, false);
  pane.setRenamingPath(std::string("/srv/file9"));
  EXPECT_EQ(resets.count(), 1);
  EXPECT_GE(changes.count(), 3);
  // The row is looked up by path, so the test does not depend on which name sorts after file5.
  const int cursorRow = *rows.rowOfPath(*pane.cursorPath());
  EXPECT_TRUE(rows.data(rows.index(cursorRow), PaneListModel::IsCursorRole).toBool());
  EXPECT_TRUE(
      rows.data(rows.index(*rows.rowOfPath("/srv/file9")), PaneListModel::IsRenamingRole).toBool());
}

TEST(PaneListModel, HostileNamesAreShownAsOneSafeLine) {
  struct Case {
    std::string name;
    QString shown;
    bool safe;
  };
  const QString r(QChar(0xFFFD));
  // Safe is false for names with a slash or a NUL and for the two dot names. Other control
  // characters and invalid bytes only change the text, one U+FFFD each. The NUL case gives its
  // length, 3 + 1 + 4, because the literal alone would end at the NUL.
  for (const Case& c : {
           Case{"a/b", QStringLiteral("a/b"), false},
           Case{"..", QStringLiteral(".."), false},
           Case{".", QStringLiteral("."), false},
           Case{std::string("nul\0here", 8), "nul" + r + "here", false},
           Case{"line\nbreak", "line" + r + "break", true},
           Case{"\x1b[31mred", r + "[31mred", true},
           Case{"bell\x07", "bell" + r, true},
           Case{"c1\xc2\x9b", "c1" + r, true},
           Case{"bad\xff\xfe", "bad" + r + r, true},
           Case{"txt.exe\xe2\x80\xae", "txt.exe" + r, true},  // a right-to-left override
           Case{"Ünïcödé 日本", QStringLiteral("Ünïcödé 日本"), true},
       }) {
    PaneModel pane(QStringLiteral("left"), PaneServices{});
    PaneListModel rows(pane);
    // Names that start with a dot need this to get a row.
    pane.setShowHidden(true);
    pane.setEntries({entry(c.name)});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(nameAt(rows, 0), c.shown) << c.name;
    EXPECT_EQ(rows.data(rows.index(0), Qt::DisplayRole).toString(), c.shown);
    EXPECT_EQ(rows.data(rows.index(0), PaneListModel::IsSafeNameRole).toBool(), c.safe) << c.name;
    // The row keeps its identity: the path bytes as the server gave them.
    EXPECT_EQ(rows.data(rows.index(0), PaneListModel::PathRole).toByteArray().toStdString(),
              "/srv/" + c.name);
  }
}

// Only what follows the last dot counts, in lower case: "Archive.TAR.GZ" gives "gz". Folders,
// names whose only dot comes first and names ending in a dot have none.
TEST(EntryText, ExtensionsAsTheExtSortSeesThem) {
  struct Case {
    FileEntry entry;
    QString ext;
  };
  for (const Case& c :
       {Case{entry("Archive.TAR.GZ"), QStringLiteral("gz")},
        Case{entry("photos.2024", true), QString()}, Case{entry("noext"), QString()},
        Case{entry(".bashrc"), QString()}, Case{entry("trailing."), QString()},
        Case{entry("Résumé.PDF"), QStringLiteral("pdf")}}) {
    EXPECT_EQ(extensionText(c.entry), c.ext) << c.entry.name;
  }
}

}  // namespace
}  // namespace corvanthel::file_pane
