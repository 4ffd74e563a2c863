// The two context menus of a pane without a window: singular and plural forms, the items
// each capability shows, the transfer word, and what the path items copy.
#include <gtest/gtest.h>

#include <set>

#include "corvanthel/file-pane/PaneMenu.h"

namespace {

using namespace corvanthel::file_pane;
using corvanthel::file_transfer::FileEntry;
using corvanthel::file_transfer::TransferDirection;

// Menus are built from a MenuContext that the Pane struct fills from plain lists, then flattened
// to their labels so that a whole menu is compared at once. The same context goes to menuTargets,
// which picks the paths an item acts on, and clipboardPaths joins those into text. Wording and
// targets are thus checked against the same state: the clicked entry, the selection, the
// capabilities and the transfer direction.
FileEntry entry(std::string name, bool isDirectory) {
  FileEntry e;
  e.name = name;
  e.path = "/d/" + name;
  e.isDirectory = isDirectory;
  return e;
}
FileEntry file(std::string name) { return entry(name, false); }
FileEntry folder(std::string name) { return entry(name, true); }

struct Pane {
  std::vector<FileEntry> visible = {folder("pics"), file("a.txt"), file("b.txt"), file("c.txt"),
                                    file("d.txt")};
  std::set<std::string> selection;
  std::set<std::string> calculating;
  corvanthel::file_transfer::ProviderCapabilities caps;
  TransferDirection direction = TransferDirection::copy;

  // The context borrows from this Pane: visibleEntries points at its list and both lambdas hold
  // this, so the Pane must outlive it. selectionSize, capabilities and direction are taken at the
  // call, so a test changes the fields first and then asks for a new context.
  MenuContext context() const {
    MenuContext c;
    c.visibleEntries = &visible;
    c.isSelected = [this](const std::string& p) { return selection.contains(p); };
    c.selectionSize = selection.size();
    c.isCalculatingSize = [this](const std::string& p) { return calculating.contains(p); };
    c.capabilities = caps;
    c.transferDirection = direction;
    return c;
  }
};

// A separator becomes "-" whatever its label holds, so the expected lists also show where the
// groups break.
std::vector<std::string> labels(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) {
    out.push_back(item.command == MenuCommand::separator ? "-" : item.label.toStdString());
  }
  return out;
}

using Labels = std::vector<std::string>;

TEST(PaneMenu, AFileOutsideTheSelectionGetsTheSingularForms) {
  Pane pane;
  // Three entries are selected, but the clicked a.txt is not among them, so both the wording and
  // the targets follow a.txt alone.
  pane.selection = {"/d/b.txt", "/d/c.txt", "/d/d.txt"};
  const auto items = entryMenu(file("a.txt"), pane.context());
  EXPECT_EQ(labels(items),
            (Labels{"View", "Edit", "Copy", "Move", "Rename", "Permissions…", "Copy File Path", "-",
                    "Delete", "-", "New File", "New Folder"}));
  EXPECT_EQ(menuTargets(file("a.txt"), pane.context()), (std::vector<std::string>{"/d/a.txt"}));
}

TEST(PaneMenu, OneOfSeveralSelectedFilesGetsThePluralForms) {
  Pane pane;
  // Now the clicked entry belongs to the selection. Rename and Permissions… keep one form; the
  // other entry items turn plural, and the direction makes Copy read "Upload All".
  pane.selection = {"/d/b.txt", "/d/c.txt", "/d/a.txt"};
  pane.direction = TransferDirection::upload;
  const auto items = entryMenu(file("b.txt"), pane.context());
  EXPECT_EQ(labels(items),
            (Labels{"View All", "Edit All", "Upload All", "Move All", "Rename", "Permissions…",
                    "Copy Paths", "-", "Delete All", "-", "New File", "New Folder"}));
  // Seven items and a separator come before "Delete All", which puts it at index 8.
  EXPECT_TRUE(items[8].destructive);
  EXPECT_EQ(items[8].action, PaneAction::remove);
}

TEST(PaneMenu, ASelectionOfTheClickedEntryAloneIsSingular) {
  Pane pane;
  pane.selection = {"/d/a.txt"};
  EXPECT_EQ(labels(entryMenu(file("a.txt"), pane.context()))[0], "View");
}

TEST(PaneMenu, AFolderOffersSizesButNeitherViewNorEdit) {
  Pane pane;
  EXPECT_EQ(labels(entryMenu(folder("pics"), pane.context())),
            (Labels{"Open", "Copy", "Move", "Calculate Size", "Rename", "Permissions…",
                    "Copy Folder Path", "-", "Delete", "-", "New File", "New Folder"}));
  pane.calculating = {"/d/pics"};
  const auto items = labels(entryMenu(folder("pics"), pane.context()));
  // With nothing being sized, index 4 is Rename; the cancel item takes that place.
  EXPECT_EQ(items[4], "Cancel Size Calculation");
}

TEST(PaneMenu, CancelSizeAppearsWhenAnyTargetOfAPluralMenuIsBeingSized) {
  Pane pane;
  pane.visible.push_back(folder("music"));
  pane.selection = {"/d/pics", "/d/music"};
  // The clicked folder, pics, is not being sized, so looking at it alone would miss the running
  // calculation.
  pane.calculating = {"/d/music"};
  const auto items = labels(entryMenu(folder("pics"), pane.context()));
  EXPECT_NE(std::find(items.begin(), items.end(), "Cancel Size Calculation"), items.end());
}

TEST(PaneMenu, MissingCapabilitiesHideTheirItems) {
  Pane pane;
  // Four flags take away five entry items: Move goes along with Delete when canDelete is off. The
  // separator around the missing Delete goes too, so no two dashes meet.
  pane.caps.canSetPermissions = false;
  pane.caps.canCreateDirectory = false;
  pane.caps.canDelete = false;
  pane.caps.canRename = false;
  EXPECT_EQ(labels(entryMenu(file("a.txt"), pane.context())),
            (Labels{"View", "Edit", "Copy", "Copy File Path", "-", "New File"}));
  EXPECT_EQ(labels(listingMenu(pane.caps)), (Labels{"New File"}));
  // Default capabilities bring New Folder back, so its absence above comes from the cleared flag.
  EXPECT_EQ(labels(listingMenu({})), (Labels{"New File", "New Folder"}));
}

TEST(PaneMenu, TheTransferWordFollowsTheDirection) {
  EXPECT_EQ(transferWord(TransferDirection::upload), "Upload");
  EXPECT_EQ(transferWord(TransferDirection::download), "Download");
  EXPECT_EQ(transferWord(TransferDirection::copy), "Copy");
}

TEST(PaneMenu, CopyPathsTakesTheVisibleSelectedEntriesInListingOrder) {
  Pane pane;
  // "/d/.hidden" is selected but not shown: it is left out.
  pane.selection = {"/d/d.txt", "/d/.hidden", "/d/a.txt"};
  // The click is on d.txt, yet a.txt comes first: the order is that of the visible list.
  const auto targets = menuTargets(file("d.txt"), pane.context());
  EXPECT_EQ(targets, (std::vector<std::string>{"/d/a.txt", "/d/d.txt"}));
  EXPECT_EQ(clipboardPaths(targets), "/d/a.txt\n/d/d.txt");
  // Bytes that are not UTF-8 reach the clipboard replaced, never as raw bytes.
  EXPECT_EQ(clipboardPaths({"/d/\xff"}), QString::fromUtf8("/d/\uFFFD"));
}

}  // namespace
