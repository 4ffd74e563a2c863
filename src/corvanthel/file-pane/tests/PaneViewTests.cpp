// The pane view driven through its widgets on the offscreen platform: keyboard
// navigation, the inline rename's commit, refusal and cancel, clicks on rows and on the
// parent row, the column header's sort and width drags, drag payloads and drops, the
// context menu, and the busy, failed and empty states.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QToolButton>
#include <QUrl>

#include "corvanthel/file-pane/ColumnHeader.h"
#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/file-pane/PaneDrag.h"
#include "corvanthel/file-pane/PaneListModel.h"
#include "corvanthel/file-pane/PaneListView.h"
#include "corvanthel/file-pane/PaneToolbar.h"
#include "corvanthel/file-pane/PathBar.h"
#include "corvanthel/file-pane/RenameField.h"
#include "PaneViewFixture.h"

namespace {

using namespace corvanthel::file_pane;
using panetest::entry;
using Paths = std::vector<std::string>;

// Sends key presses, clicks and drops to a shown PaneView and checks two kinds of result. What the
// pane does itself, such as selecting, sorting, opening folders and editing a name, is read back
// from the model. What it leaves to its owner, such as going up, switching panes, copying or
// renaming, arrives as signals that connect() records in the counters and lists below. The fixture
// plays the owner only in answering an activation with a new focus count. Listings and focus
// changes arrive through the event loop, so tests wait for them before sending the next key.
class PaneViewTest : public ::testing::Test, protected panetest::PaneViewFixture {
 protected:
  PaneViewTest() {
    // Shown as sub, a.txt, b.txt, with .hidden filtered out. Tests that take visibleEntries()[1]
    // rely on this order to get a.txt.
    provider->folders["/d"] = {entry("/d", "sub", true), entry("/d", "a.txt", false, 10),
                               entry("/d", "b.txt", false, 2000), entry("/d", ".hidden", false)};
    provider->folders["/d/sub"] = {entry("/d/sub", "inner.txt", false)};
    view.resize(600, 400);
    view.setSideLabel("Test server");
    view.setActive(true);
    view.setFocusBump(1);
    view.show();
    connect();
  }

  void connect() {
    // As the tab does: activating a pane bumps the focus counter.
    QObject::connect(&view, &PaneView::activateRequested, [this] {
      ++activations;
      view.setFocusBump(++bump);
    });
    // These requests are only counted. The model is not moved in answer, so a test sees the
    // request and not its effect.
    QObject::connect(&view, &PaneView::upRequested, [this] { ++ups; });
    QObject::connect(&view, &PaneView::switchPaneRequested, [this] { ++switches; });
    QObject::connect(&view, &PaneView::actionRequested,
                     [this](PaneAction action) { actions.push_back(action); });
    QObject::connect(&view, &PaneView::renameRequested,
                     [this](const corvanthel::file_transfer::FileEntry& e, const QString& name) {
                       // Holds the entry's old path and the new name as the pane sends it, after
                       // trimming.
                       renames.push_back({e.path, name.toStdString()});
                     });
    QObject::connect(&view, &PaneView::viewRequested,
                     [this](const corvanthel::file_transfer::FileEntry& e) { viewed.push_back(e.path); });
  }

  QWidget* keys() { return view.listing(); }
  // In viewport coordinates, so mouse events using it go to the listing's viewport. ".." finds the
  // parent row; a path that is not listed must not be passed.
  QRect rowRect(const std::string& path) {
    return view.listing()->visualRect(view.rows()->index(*view.rows()->rowOfPath(path)));
  }
  // Sends the key to the listing directly, past the path bar and the rename field.
  void press(int key, Qt::KeyboardModifiers mods = {}) {
    QTest::keyClick(keys(), Qt::Key(key), mods);
  }

  // Starts at the count the constructor already gave the view, so the first activation sends 2, a
  // value the view has not seen.
  int bump = 1;
  int activations = 0;
  int ups = 0;
  int switches = 0;
  std::vector<PaneAction> actions;
  std::vector<std::pair<std::string, std::string>> renames;
  Paths viewed;
};

TEST_F(PaneViewTest, TheKeyboardMovesTheCursorOpensFoldersAndSwitchesPanes) {
  ASSERT_TRUE(attach("/d"));
  // The focus comes some time after the listing, and the checks on Tab below depend on the listing
  // having it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keys()->hasFocus(); }, 2000));
  EXPECT_EQ(model.cursorPath(), "/d/sub") << "a new listing puts the cursor on its first row";
  press(Qt::Key_Up);
  EXPECT_EQ(model.cursorPath(), "..");
  press(Qt::Key_Down);
  EXPECT_EQ(model.cursorPath(), "/d/sub");
  press(Qt::Key_Down);
  // The cursor went from sub to a.txt with the Down before, so Space selects a.txt without a
  // click.
  press(Qt::Key_Space);
  EXPECT_TRUE(model.isSelected("/d/a.txt"));
  // Shift extends the selection from a.txt to b.txt, which makes two.
  press(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(model.selection().size(), 2u);
  // Typing a letter jumps to a name starting with it; sub is the only one with "s". This also sets
  // up the Return further down.
  QTest::keyClicks(keys(), "s");
  EXPECT_EQ(model.cursorPath(), "/d/sub");
  press(Qt::Key_D, Qt::ControlModifier);
  press(Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(actions, (std::vector<PaneAction>{PaneAction::copy, PaneAction::move}));
  press(Qt::Key_Tab);
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  // Tab and Shift+Tab ask for the same thing, as there are only two sides to switch between.
  EXPECT_EQ(switches, 2);
  EXPECT_TRUE(keys()->hasFocus()) << "Tab stays with the pane; its owner moves the focus";
  // On a folder Return opens it; on a file it starts a rename, as the tests below show.
  press(Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.path() == "/d/sub" && !model.isLoading(); }));
  EXPECT_EQ(view.pathBar()->field()->text(), "/d/sub");
  press(Qt::Key_Backspace);
  EXPECT_EQ(ups, 1);
}

TEST_F(PaneViewTest, ReturnOnTheParentRowClearsTheSelectionAndGoesUp) {
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/a.txt");
  // Moves the cursor without touching the selection, so a.txt is still selected when Return is
  // pressed and the clearing can be seen.
  model.placeCursor("..");
  press(Qt::Key_Return);
  EXPECT_TRUE(model.selection().empty());
  EXPECT_EQ(ups, 1);
}

TEST_F(PaneViewTest, RenameCommitsTheTrimmedNameOnce) {
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/a.txt");
  press(Qt::Key_Return);
  ASSERT_EQ(model.renamingPath(), "/d/a.txt");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return view.renameField() && view.renameField()->hasFocus(); }));
  RenameField* field = view.renameField();
  EXPECT_EQ(field->text(), "a.txt");
  // Position 5 is the end of "a.txt", and nothing is selected, so typing would add to the name
  // rather than replace it.
  EXPECT_EQ(field->cursorPosition(), 5);
  EXPECT_FALSE(field->hasSelectedText());
  // Keys go to the field, not to the pane's table.
  QTest::keyClick(field, Qt::Key_Down);
  // Had the Down reached the listing, the cursor would be on b.txt.
  EXPECT_EQ(model.cursorPath(), "/d/a.txt");
  field->selectAll();
  QTest::keyClicks(field, "  notes.md ");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(renames, (std::vector<std::pair<std::string, std::string>>{{"/d/a.txt", "notes.md"}}));
  EXPECT_FALSE(model.renamingPath());
  // The commit reports an activation, and the new focus count sent in answer is what brings the
  // focus back to the listing.
  EXPECT_GE(activations, 1);
  // The field goes with the rename; its leaving asks nothing more.
  QTest::qWait(50);
  // Removing the field takes its focus away, and a focus loss that also committed would show up
  // here as a second request.
  EXPECT_EQ(renames.size(), 1u);
  EXPECT_TRUE(QTest::qWaitFor([&] { return keys()->hasFocus(); }, 2000));
}

// The desktop's keys: F2 opens the rename field on the selected row, drawn as a field with
// a frame in the accent colour over the row; Delete asks for the delete (its owner confirms).
TEST_F(PaneViewTest, F2RenamesInAVisibleFieldAndDeleteAsksToDelete) {
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/b.txt");
  press(Qt::Key_F2);
  ASSERT_EQ(model.renamingPath(), "/d/b.txt");
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return view.renameField() && view.renameField()->hasFocus(); }));
  RenameField* field = view.renameField();
  EXPECT_EQ(field->text(), "b.txt");
  const QImage drawn = field->grab().toImage();
  // The leftmost pixel at half height lies on the frame and clear of the text.
  const QColor frame = drawn.pixelColor(0, drawn.height() / 2);
  const QColor accent = theme.palette().accent;
  // The differences of the three channels are added up, so 24 allows about 8 for each: enough for
  // blending at the edge, too little for another colour.
  EXPECT_LE(std::abs(frame.red() - accent.red()) + std::abs(frame.green() - accent.green()) +
                std::abs(frame.blue() - accent.blue()),
            24)
      << "the field's frame: " << frame.name().toStdString();
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(model.renamingPath());
  // The focus must be back in the listing first, so that Delete is tried in the state a user would
  // be in after Escape.
  ASSERT_TRUE(QTest::qWaitFor([&] { return keys()->hasFocus(); }, 2000));
  press(Qt::Key_Delete);
  // The pane only asks: one remove action is sent and the model is left as it was.
  EXPECT_EQ(actions, std::vector<PaneAction>{PaneAction::remove});
}

TEST_F(PaneViewTest, ARefusedNameKeepsTheFieldAndSendsNothing) {
  ASSERT_TRUE(attach("/d"));
  // Starts the rename through the view, without selecting the row or pressing a key; entry 1 is
  // a.txt.
  view.startRename(model.visibleEntries()[1]);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return view.renameField() && view.renameField()->hasFocus(); }));
  RenameField* field = view.renameField();
  field->selectAll();
  QTest::keyClicks(field, "../escape");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_TRUE(renames.empty());
  // The slash makes the name leave the folder, so it is stopped in the field: the rename stays
  // open and no request goes out.
  EXPECT_EQ(model.renamingPath(), "/d/a.txt");
  EXPECT_EQ(field->problem(), name_texts::kSlash);
  QTest::keyClick(field, Qt::Key_Tab);
  EXPECT_TRUE(renames.empty()) << "Tab commits, and the name is still refused";
  // Typing again hides the reason; Escape then ends the rename without a request.
  QTest::keyClick(field, Qt::Key_Backspace);
  // The text is now "../escap", still with a slash. The name is judged on commit, not while
  // typing, so the reason goes away until the next attempt.
  EXPECT_TRUE(field->problem().isEmpty());
  const int before = activations;
  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_FALSE(model.renamingPath());
  // Cancelling counts as exactly one activation, which returns the focus to the listing.
  EXPECT_EQ(activations, before + 1);
  // Leaves time for a late focus loss of the removed field, which must not commit the refused
  // text.
  QTest::qWait(50);
  EXPECT_TRUE(renames.empty());
}

TEST_F(PaneViewTest, ClosingThePaneDuringARenameAsksNothing) {
  ASSERT_TRUE(attach("/d"));
  view.hide();
  // A second view over the same model, owned by the test so that it can be destroyed in the middle
  // of a rename while the fixture's view lives on.
  auto other = std::make_unique<PaneView>(model, theme);
  std::vector<QString> asked;
  QObject::connect(
      other.get(), &PaneView::renameRequested,
      [&](const corvanthel::file_transfer::FileEntry&, const QString& name) { asked.push_back(name); });
  other->resize(600, 400);
  other->show();
  other->startRename(model.visibleEntries()[1]);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return other->renameField() && other->renameField()->hasFocus(); }));
  other->renameField()->selectAll();
  QTest::keyClicks(other->renameField(), "changed.txt");
  // The field is destroyed with the focus in it and a valid, changed name. Closing must not be
  // taken for a commit.
  other.reset();
  QTest::qWait(20);
  EXPECT_TRUE(asked.empty());
}

TEST_F(PaneViewTest, ReturnOnAFileThatCannotBeRenamedDoesNothing) {
  // Without this capability Return on a file has nothing to start; with it, the same keys open the
  // field.
  provider->caps.canRename = false;
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/a.txt");
  press(Qt::Key_Return);
  EXPECT_FALSE(model.renamingPath());
}

TEST_F(PaneViewTest, ClicksSelectAndDoubleClicksOpen) {
  ASSERT_TRUE(attach("/d"));
  QWidget* rows = view.listing()->viewport();
  QTest::mouseClick(rows, Qt::LeftButton, {}, rowRect("/d/a.txt").center());
  EXPECT_EQ(model.selection(), (PathSet{"/d/a.txt"}));
  // The range runs upwards from a.txt, the last plain click, to sub in the row above it.
  QTest::mouseClick(rows, Qt::LeftButton, Qt::ShiftModifier, rowRect("/d/sub").center());
  EXPECT_EQ(model.selection(), (PathSet{"/d/a.txt", "/d/sub"}));
  // Ctrl takes a single row out and leaves the rest selected.
  QTest::mouseClick(rows, Qt::LeftButton, Qt::ControlModifier, rowRect("/d/a.txt").center());
  EXPECT_EQ(model.selection(), (PathSet{"/d/sub"}));
  // One for each click so far, whatever the modifier.
  EXPECT_EQ(activations, 3);
  QTest::mouseDClick(rows, Qt::LeftButton, {}, rowRect("/d/b.txt").center());
  EXPECT_EQ(viewed, (Paths{"/d/b.txt"}));
  QTest::mouseClick(rows, Qt::LeftButton, {}, rowRect("..").center());
  // The parent row takes the cursor but cannot be selected, so clicking it leaves the selection
  // empty.
  EXPECT_TRUE(model.selection().empty());
  EXPECT_EQ(model.cursorPath(), "..");
  QTest::mouseDClick(rows, Qt::LeftButton, {}, rowRect("..").center());
  EXPECT_EQ(ups, 1);
  QTest::mouseDClick(rows, Qt::LeftButton, {}, rowRect("/d/sub").center());
  // The pane opens a subfolder by itself, whereas the double click on ".." was only passed on as a
  // request.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model.path() == "/d/sub"; }));
}

TEST_F(PaneViewTest, TheRowBeingRenamedIgnoresClicks) {
  ASSERT_TRUE(attach("/d"));
  view.startRename(model.visibleEntries()[1]);
  // Taken after the rename has started, so that only what the click causes is compared.
  const int before = activations;
  QWidget* rows = view.listing()->viewport();
  // The icon cell, beside the field.
  QTest::mouseClick(rows, Qt::LeftButton, {}, rowRect("/d/a.txt").topLeft() + QPoint(12, 8));
  EXPECT_TRUE(model.selection().empty());
  EXPECT_EQ(activations, before);
}

TEST_F(PaneViewTest, TheHeaderSortsAndItsHandlesResizeColumns) {
  ASSERT_TRUE(attach("/d"));
  ColumnHeader* header = view.header();
  const QPoint sizeTitle = header->cells().size.center();
  QTest::mouseClick(header, Qt::LeftButton, {}, sizeTitle);
  // A click on another column's title sorts by it in ascending order; a second click on the same
  // title turns the order round.
  EXPECT_EQ(model.sortKey(), SortKey::size);
  EXPECT_TRUE(model.sortAscending());
  QTest::mouseClick(header, Qt::LeftButton, {}, sizeTitle);
  EXPECT_FALSE(model.sortAscending());

  const double before = model.sizeWidth();
  const QPoint handle = header->handleRect(SortKey::size).center();
  QTest::mousePress(header, Qt::LeftButton, {}, handle);
  QTest::mouseMove(header, handle - QPoint(20, 0));
  // The handle is on the left side of Size, so dragging it 20 to the left makes the column 20
  // wider.
  EXPECT_EQ(model.sizeWidth(), before + 20);
  QTest::mouseMove(header, handle + QPoint(400, 0));
  EXPECT_EQ(model.sizeWidth(), 60) << "clamped by the model";
  QTest::mouseRelease(header, Qt::LeftButton, {}, handle - QPoint(10, 0));
  // Widths are worked out from where the press began, not from the last step. After the stop at
  // 60, a release 10 left of the start gives the old width plus 10, not 70.
  EXPECT_EQ(model.sizeWidth(), before + 10);
  // The key contains the pane's name, "left", so each side can keep its own widths.
  EXPECT_EQ(prefs.number("sftpCol.left.size"), before + 10);
  // The rows follow: the size cell of a row lines up with the header's.
  EXPECT_EQ(header->cells().size.width(), int(before + 10));
}

// The handle at Name's right edge widens Name by more than Ext alone could give: Size
// and then Modified narrow to their limits as the drag goes on, and the rows follow.
TEST_F(PaneViewTest, DraggingNamesRightEdgeWidensNameFreely) {
  ASSERT_TRUE(attach("/d"));
  ColumnHeader* header = view.header();
  const int nameBefore = header->cells().name.width();
  const QPoint edge = header->handleRect(SortKey::ext).center();
  QTest::mousePress(header, Qt::LeftButton, {}, edge);
  QTest::mouseMove(header, edge + QPoint(70, 0));
  EXPECT_EQ(model.extWidth(), 30);
  EXPECT_EQ(model.sizeWidth(), 60);
  // The 70 pixels have used up Ext and Size, which stand at their limits of 30 and 60, and part of
  // Modified, which can still give 30.
  EXPECT_EQ(model.modifiedWidth(), 120);
  QTest::mouseRelease(header, Qt::LeftButton, {}, edge + QPoint(300, 0));
  EXPECT_EQ(model.modifiedWidth(), 90) << "every column at its limit";
  EXPECT_EQ(prefs.number("sftpCol.left.modified"), 90);
  // The drag asked for 300, but the other columns had only 70 + 30 to give, so Name stops growing
  // at 100.
  EXPECT_EQ(header->cells().name.width(), nameBefore + 100);
}

// A drag from one of several selected rows carries the whole selection in listing order;
// from a row outside it, or from the only selected row, just that row.
TEST_F(PaneViewTest, ADragCarriesTheSelectionItStartsOn) {
  ASSERT_TRUE(attach("/d"));
  auto drag = [&](const std::string& path) {
    // The caller owns the returned data, and there is none for a row that cannot be dragged. The
    // `true` marks the payload as coming from this process.
    std::unique_ptr<QMimeData> mime(view.listing()->dragData(*view.rows()->rowOfPath(path)));
    return mime ? readPaneDrop(mime.get(), true).paths : Paths{};
  };
  model.clickSelect("/d/b.txt");
  EXPECT_EQ(drag("/d/b.txt"), (Paths{"/d/b.txt"}));
  model.toggleSelection("/d/sub");
  // b.txt was selected first, yet sub comes first: the order is that of the rows, not of the
  // clicks.
  EXPECT_EQ(drag("/d/b.txt"), (Paths{"/d/sub", "/d/b.txt"}));
  EXPECT_EQ(drag("/d/sub"), (Paths{"/d/sub", "/d/b.txt"}));
  EXPECT_EQ(drag("/d/a.txt"), (Paths{"/d/a.txt"}));
  std::unique_ptr<QMimeData> mime(view.listing()->dragData(*view.rows()->rowOfPath("/d/sub")));
  // Other programs that take only text get the paths one to a line.
  EXPECT_EQ(mime->text(), "/d/sub\n/d/b.txt");
  // The parent row is not an entry of the folder, so there is nothing to carry.
  EXPECT_FALSE(view.listing()->dragData(*view.rows()->rowOfPath("..")));
}

// Pressing one of several selected rows keeps the selection, so that a drag can start from
// it; the release is the click that selects the row alone.
TEST_F(PaneViewTest, APressOnASelectedRowClicksOnRelease) {
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/sub");
  model.toggleSelection("/d/b.txt");
  QWidget* rows = view.listing()->viewport();
  // Press and release share this point; movement in between could turn the click into a drag.
  const QPoint at = rowRect("/d/b.txt").center();
  QTest::mousePress(rows, Qt::LeftButton, {}, at);
  EXPECT_EQ(model.selection(), (PathSet{"/d/sub", "/d/b.txt"}));
  QTest::mouseRelease(rows, Qt::LeftButton, {}, at);
  EXPECT_EQ(model.selection(), (PathSet{"/d/b.txt"}));
  EXPECT_EQ(model.cursorPath(), "/d/b.txt");
}

// A click never renames: not on the row under the cursor, not on a selected one, not a
// second click after a pause, not the clicks of a double click. Return and the menu do.
TEST_F(PaneViewTest, ClicksNeverStartARename) {
  ASSERT_TRUE(attach("/d"));
  QWidget* rows = view.listing()->viewport();
  const QPoint at = rowRect("/d/a.txt").center();
  QTest::mouseClick(rows, Qt::LeftButton, {}, at);
  ASSERT_EQ(model.cursorPath(), "/d/a.txt");
  // Longer than the double click interval, so the next click counts as a separate one on the row
  // that already has the cursor.
  QTest::qWait(QApplication::doubleClickInterval() + 200);
  QTest::mouseClick(rows, Qt::LeftButton, {}, at);
  QTest::qWait(QApplication::doubleClickInterval() + 200);
  EXPECT_FALSE(model.renamingPath());
  QTest::mouseClick(rows, Qt::LeftButton, {}, at);
  QTest::mouseDClick(rows, Qt::LeftButton, {}, at);
  QTest::qWait(QApplication::doubleClickInterval() + 200);
  EXPECT_FALSE(model.renamingPath());
  // Only the double click opens the file, and it does so once, despite the single clicks before
  // it.
  EXPECT_EQ(viewed, (Paths{"/d/a.txt"}));
  EXPECT_EQ(view.renameField(), nullptr);
}

TEST_F(PaneViewTest, DropsGoToTheFolderRowOrToThePane) {
  ASSERT_TRUE(attach("/d"));
  std::vector<std::pair<std::string, Paths>> onFolder;
  std::vector<Paths> onPane;
  std::vector<std::pair<std::string, Paths>> outside;
  QObject::connect(&view, &PaneView::dropOnFolderRequested,
                   [&](const corvanthel::file_transfer::FileEntry& f, const Paths& p, bool) {
                     onFolder.push_back({f.path, p});
                   });
  QObject::connect(&view, &PaneView::dropOnPaneRequested,
                   [&](const Paths& p, bool) { onPane.push_back(p); });
  QObject::connect(&view, &PaneView::outsideFilesDropped,
                   [&](const std::string& folder, const Paths& p) {
                     outside.push_back({folder, p});
                   });
  PaneListView* list = view.listing();
  // The payload holds the target folder's own path as well. The pane passes the list on
  // unfiltered, so its owner has to deal with a folder dropped on itself.
  std::unique_ptr<QMimeData> ours(makePaneDragData({"/other/x", "/d/sub"}));
  EXPECT_TRUE(list->deliverDrop(rowRect("/d/sub").center(), ours.get(), true, false));
  // a.txt is a file and cannot take a drop, so the paths go to the pane's folder.
  EXPECT_TRUE(list->deliverDrop(rowRect("/d/a.txt").center(), ours.get(), true, true));
  EXPECT_FALSE(list->deliverDrop(rowRect("/d/sub").center(), ours.get(), false, false))
      << "our type from another process";
  QMimeData text;
  text.setText("/etc/passwd");
  // Text that looks like a path is not a file drop, so text alone is refused.
  EXPECT_FALSE(list->deliverDrop(rowRect("/d/sub").center(), &text, false, false));
  QMimeData files;
  files.setUrls({QUrl::fromLocalFile("/tmp/report.pdf")});
  EXPECT_TRUE(list->deliverDrop(rowRect("/d/sub").center(), &files, false, false));
  // Near the bottom of the viewport, below the last row: the target is the folder shown, "/d".
  EXPECT_TRUE(list->deliverDrop(QPoint(5, list->viewport()->height() - 5), &files, false, false));
  // One entry only, so the refused drops above left no request behind.
  EXPECT_EQ(onFolder,
            (std::vector<std::pair<std::string, Paths>>{{"/d/sub", {"/other/x", "/d/sub"}}}));
  EXPECT_EQ(onPane, (std::vector<Paths>{{"/other/x", "/d/sub"}}));
  EXPECT_EQ(outside, (std::vector<std::pair<std::string, Paths>>{{"/d/sub", {"/tmp/report.pdf"}},
                                                                 {"/d", {"/tmp/report.pdf"}}}));
}

TEST_F(PaneViewTest, AMenuItemOfAMultiSelectionKeepsTheSelection) {
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/a.txt");
  model.toggleSelection("/d/b.txt");
  // b.txt is one of the two selected entries, so the menu is for both and its items have the
  // plural wording searched for below.
  QMenu* menu = view.openContextMenu(std::string("/d/b.txt"), QPoint(10, 10));
  ASSERT_TRUE(menu);
  QAction* move = nullptr;
  QAction* copyPaths = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == "Move All") move = action;
    if (action->text() == "Copy Paths") copyPaths = action;
  }
  ASSERT_TRUE(move && copyPaths);
  copyPaths->trigger();
  // The selected paths in listing order, one to a line.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "/d/a.txt\n/d/b.txt");
  move->trigger();
  EXPECT_EQ(actions, (std::vector<PaneAction>{PaneAction::move}));
  // Running an item must not cut the selection down to the row that was clicked, or the move would
  // lose a.txt.
  EXPECT_EQ(model.selection().size(), 2u);
  menu->close();
}

TEST_F(PaneViewTest, AMenuItemOnAnEntryOutsideTheSelectionSelectsItAlone) {
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/a.txt");
  model.toggleSelection("/d/b.txt");
  QMenu* menu = view.openContextMenu(std::string("/d/sub"), QPoint(10, 10));
  // The entry clicked is not part of the selection, so the wording is singular: "Move", not "Move
  // All".
  for (QAction* action : menu->actions()) {
    if (action->text() == "Move") action->trigger();
  }
  // The action carries no paths, so the selection tells its owner what to move. It must be sub
  // alone by then, not the two files selected earlier.
  EXPECT_EQ(model.selection(), (PathSet{"/d/sub"}));
  EXPECT_EQ(actions, (std::vector<PaneAction>{PaneAction::move}));
  menu->close();
}

TEST_F(PaneViewTest, ThePathBarSubmitsWhatWasTypedAndFollowsThePath) {
  ASSERT_TRUE(attach("/d"));
  std::vector<QString> typed;
  QObject::connect(&view, &PaneView::navigatePathRequested,
                   [&](const QString& text) { typed.push_back(text); });
  QLineEdit* field = view.pathBar()->field();
  EXPECT_EQ(field->text(), "/d");
  field->setText("  /nowhere ");
  QTest::keyClick(field, Qt::Key_Return);
  // Sent exactly as typed, spaces included; trimming and checking are left to whoever handles the
  // signal.
  EXPECT_EQ(typed, (std::vector<QString>{"  /nowhere "}));
  EXPECT_EQ(field->text(), "  /nowhere ") << "the field keeps the text until the path changes";
  ASSERT_TRUE(openFolder("/d/sub"));
  // The change of path replaces the text, including the one that was submitted and led nowhere.
  EXPECT_EQ(field->text(), "/d/sub");
}

TEST_F(PaneViewTest, TheToolbarFollowsHistoryAndHiddenFiles) {
  ASSERT_TRUE(attach("/d"));
  PaneToolbar* bar = view.toolbar();
  // The first folder has nothing before it, so attaching alone adds no step to go back to.
  EXPECT_FALSE(bar->backButton()->isEnabled());
  // The tooltip names what a click would do next, not the present state, so it turns round once
  // hidden files are shown.
  EXPECT_EQ(bar->hiddenButton()->toolTip(), "Show hidden files");
  ASSERT_TRUE(openFolder("/d/sub"));
  EXPECT_TRUE(bar->backButton()->isEnabled());
  EXPECT_FALSE(bar->forwardButton()->isEnabled());
  model.setShowHidden(true);
  EXPECT_EQ(bar->hiddenButton()->toolTip(), "Hide hidden files");
}

TEST_F(PaneViewTest, BusyFailedAndEmptyStatesShowUnderTheRows) {
  provider->folders["/empty"] = {};
  provider->folders["/dots"] = {entry("/dots", ".a", false)};
  provider->failures["/locked"] = "Permission denied.";
  // Held before it is opened, so the loading state lasts until the release below.
  provider->hold("/slow");
  provider->folders["/slow"] = {};
  ASSERT_TRUE(attach("/empty"));
  EXPECT_EQ(view.listing()->shownEmptyHint(), (EmptyHint{"Empty folder", false}));
  ASSERT_TRUE(openFolder("/dots"));
  EXPECT_EQ(view.listing()->shownEmptyHint(), (EmptyHint{"Only hidden items", true}));
  model.openFolder("/slow");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.isLoading(); }));
  // isHidden() tells whether the line itself was hidden, regardless of whether its window is on
  // screen.
  EXPECT_FALSE(view.busyLine()->isHidden());
  // No rows have come yet, but while loading that does not mean the folder is empty, so no hint
  // may show.
  EXPECT_FALSE(view.listing()->shownEmptyHint());
  provider->release();
  // The slow listing has to end before the next folder is opened, so that the states are checked
  // one at a time.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.isLoading(); }));
  EXPECT_TRUE(view.busyLine()->isHidden());
  model.openFolder("/locked");
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.error().has_value(); }))
      << model.path() << " loading " << model.isLoading();
  EXPECT_FALSE(view.errorLine()->isHidden());
  // The message can contain text from the server; as plain text, markup in it is shown and not
  // interpreted.
  EXPECT_EQ(view.errorLine()->textFormat(), Qt::PlainText);
  EXPECT_FALSE(view.errorLine()->text().isEmpty());
}

TEST_F(PaneViewTest, AThemeChangeRecoloursTheListingAtOnce) {
  ASSERT_TRUE(attach("/d"));
  model.clickSelect("/d/a.txt");
  for (const auto theme :
       {corvanthel::shell::ThemeID::daylight, corvanthel::shell::ThemeID::nord}) {
    // The loop variable hides the fixture's member of the same name, hence the `this->`.
    this->theme.setCurrent(theme);
    QWidget* rows = view.listing()->viewport();
    // grab() paints right away, with no turn of the event loop after the theme change, so colours
    // kept from the old theme would show.
    const QImage shot = rows->grab().toImage();
    const auto& palette = this->theme.palette();
    // The few rows of "/d" end well above this corner, so it shows the bare background.
    EXPECT_EQ(shot.pixelColor(rows->width() - 3, rows->height() - 3), palette.terminalBackground);
    EXPECT_EQ(shot.pixelColor(rowRect("/d/a.txt").topLeft() + QPoint(3, 4)),
              palette.selectionBackground);
  }
}

TEST_F(PaneViewTest, TheCursorOutlineShowsOnlyInTheActivePane) {
  ASSERT_TRUE(attach("/d"));
  // Places the cursor without selecting the row; a selection fill would also differ from the
  // background and hide a missing outline.
  model.placeCursor("/d/b.txt");
  QWidget* rows = view.listing()->viewport();
  const QRect row = rowRect("/d/b.txt");
  // Two pixels below the row's top edge, on the upper line of the outline, and halfway along it,
  // away from the corners.
  const QPoint onRing(row.center().x(), row.top() + 2);
  const QColor background = theme.palette().terminalBackground;
  EXPECT_NE(rows->grab().toImage().pixelColor(onRing), background);
  view.setActive(false);
  // The same pixel falls back to the background, so the outline was the only thing painted there.
  EXPECT_EQ(rows->grab().toImage().pixelColor(onRing), background);
}

// The arguments are whether there is a provider, whether it is loading, the entries visible and
// the entries in total. 0 of 3 visible means that all are hidden; 0 of 0 means that the folder is
// empty.
TEST(EmptyHints, FollowTheListing) {
  EXPECT_FALSE(emptyHint(false, false, 0, 0)) << "no provider";
  EXPECT_FALSE(emptyHint(true, true, 0, 0)) << "loading";
  EXPECT_FALSE(emptyHint(true, false, 1, 1));
  EXPECT_EQ(emptyHint(true, false, 0, 0), (EmptyHint{"Empty folder", false}));
  EXPECT_EQ(emptyHint(true, false, 0, 3), (EmptyHint{"Only hidden items", true}));
}

}  // namespace
