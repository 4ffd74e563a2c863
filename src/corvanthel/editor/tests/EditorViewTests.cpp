// The plain text view keeps every character of a file's text, and the editor view's
// commands follow the tab: read-only, editable, dirty, saving; keys reach the commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include "corvanthel/editor/EditorAlerts.h"
#include "corvanthel/editor/EditorFindBar.h"
#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/editor/EditorTabChip.h"
#include "corvanthel/editor/EditorTabView.h"
#include "corvanthel/editor/PlainTextEditor.h"
#include "corvanthel/editor/TextFile.h"
#include "corvanthel/editor/tests/EditorTestSupport.h"
#include "corvanthel/editor/tests/TextFileCases.h"
#include "corvanthel/shell/ThemeManager.h"
#include "file-transfer/LocalFileProvider.h"
#include "file-transfer/tests/LocalTestSupport.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::editor {
namespace {

using file_transfer::testing::readFile;
using file_transfer::testing::writeFile;
using testing::waitLoaded;
using testing::waitSaved;

TEST(PlainTextEditor, TheTextComesBackWithEveryCharacterAsItWent) {
  PlainTextEditor editor;
  for (const auto& c : testing::fidelityCases()) {
    const TextFile file = decodeTextFile(c.bytes);
    editor.setText(file.text);
    // QTextDocument's own plain text turns a no-break space into a space and a line separator into
    // a newline, so the case with those characters fails if text() just passes that on.
    EXPECT_EQ(editor.text(), file.text) << c.name;
    // The decoded file goes in along with the text, since the text alone doesn't tell how to
    // rebuild the original bytes, such as a byte order mark.
    EXPECT_EQ(encodeTextFile(file, editor.text()), c.bytes) << c.name;
  }
}

TEST(PlainTextEditor, ShiftReturnMakesAnOrdinaryBreakAndOnlyUserEditsAreReported) {
  PlainTextEditor editor;
  QSignalSpy edited(&editor, &PlainTextEditor::edited);
  editor.setText(QStringLiteral("ab"));
  // Text set by the program is not an edit by the user and must not be reported as one.
  EXPECT_EQ(edited.count(), 0);
  editor.setEditable(true);
  QTextCursor cursor = editor.textCursor();
  cursor.setPosition(1);
  editor.setTextCursor(cursor);
  // Qt's text widgets put a line separator, U+2028, in for Shift+Return by default; here the text
  // has to get an ordinary \n.
  QTest::keyClick(&editor, Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(editor.text(), QStringLiteral("a\nb"));
  EXPECT_GE(edited.count(), 1);
  editor.setEditable(false);
  QTest::keyClick(&editor, Qt::Key_X);
  EXPECT_EQ(editor.text(), QStringLiteral("a\nb"));
}

// A long text goes in by pieces: the view takes no typing and reports no edit until the
// last piece is in, text() is the whole text throughout, and the document then holds it
// character for character with nothing to undo. A new text during the filling replaces
// the rest of the old one.
TEST(PlainTextEditor, ALongTextGoesInByPiecesAndComesBackWhole) {
  // At least three pieces long, so the filling can't end in one go. The emoji takes two UTF-16
  // units, and the lines end in a tab and blanks, which must all survive wherever one piece ends
  // and the next begins.
  QString longText;
  for (int line = 0; longText.size() < 3 * PlainTextEditor::kPiece; ++line)
    longText += QStringLiteral("line %1 \u00e9\U0001F600\t  \n").arg(line);
  longText += QStringLiteral("no break at the end");
  PlainTextEditor editor;
  QSignalSpy edited(&editor, &PlainTextEditor::edited);
  editor.setEditable(true);
  editor.setText(longText);
  ASSERT_TRUE(editor.isFilling());
  // Editing was switched on before the text was set, but it takes effect only when the filling
  // ends, as the isReadOnly() check further down shows.
  EXPECT_TRUE(editor.isReadOnly());
  EXPECT_EQ(editor.text(), longText);
  QTest::keyClick(&editor, Qt::Key_X);
  EXPECT_EQ(editor.text(), longText);

  // Another text before the filling ends: only the new one is shown.
  const QString other = longText.sliced(PlainTextEditor::kPiece) + QStringLiteral("!");
  // Lets the event loop run briefly, so the filling may already be under way when the new text
  // replaces it.
  QTest::qWait(1);
  editor.setText(other);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.isFilling(); }, 20000));
  EXPECT_EQ(editor.text(), other);
  // Each newline starts a new block, and the text after the last one is a block too, hence the +
  // 1. Leftover pieces of the old text would raise the number.
  EXPECT_EQ(editor.blockCount(), other.count(QLatin1Char('\n')) + 1);
  EXPECT_FALSE(editor.isReadOnly());
  EXPECT_FALSE(editor.document()->isUndoAvailable());
  EXPECT_EQ(edited.count(), 0);
  // The caret is at the start after the filling, so the typed letter lands in front of the whole
  // text.
  QTest::keyClick(&editor, Qt::Key_Y);
  EXPECT_EQ(editor.text(), QStringLiteral("y") + other);
  EXPECT_EQ(edited.count(), 1);
}

class EditorViewTest : public ::testing::Test {
 protected:
  // Uses the local provider directly, with no counting or gates. The path is kept in path_ so that
  // a test can read the saved bytes back.
  std::unique_ptr<EditorTab> open(const std::string& bytes, bool readOnly) {
    path_ = (dir_.path() / "notes.txt").string();
    writeFile(path_, bytes);
    return EditorTab::create(local_, path_, readOnly, QUuid::createUuid(), std::nullopt);
  }
  // Doesn't call load(): the tab stays loading until something loads it, so the wait below also
  // shows that the view starts the load itself. The view refers to the tab, so the tab must
  // outlive it. EXPECT is used because gtest's ASSERT needs a function that returns void.
  std::unique_ptr<EditorTabView> show(EditorTab& tab) {
    auto view = std::make_unique<EditorTabView>(tab, theme_);
    view->resize(700, 400);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    EXPECT_TRUE(waitLoaded(tab));
    return view;
  }

  // Must come first: the preferences file and the provider's root are both inside it. theme_ in
  // turn needs prefs_.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  std::shared_ptr<file_transfer::LocalFileProvider> local_ =
      std::make_shared<file_transfer::LocalFileProvider>(dir_.path().string(), false);
  std::string path_;
};

TEST_F(EditorViewTest, AReadOnlyTabOffersEditAndSaveKeysDoNothingUntilEditIsUsed) {
  auto tab = open("hello\n", true);
  auto view = show(*tab);
  EXPECT_EQ(view->badge()->text(), QStringLiteral("Read-only"));
  EXPECT_TRUE(view->button(EditorCommand::edit)->isVisible());
  EXPECT_FALSE(view->button(EditorCommand::save)->isVisible());
  EXPECT_FALSE(view->editor()->isEditable());
  EXPECT_EQ(view->editor()->text(), QStringLiteral("hello\n"));
  QTest::keyClick(view->editor(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  // A save that wrongly started would need a moment to show, and there is no event to wait for
  // when nothing happens.
  QTest::qWait(100);
  EXPECT_FALSE(tab->isSaving());

  QTest::keyClick(view->editor(), Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_FALSE(tab->readOnly());
  EXPECT_TRUE(view->badge()->text().isEmpty());
  EXPECT_TRUE(view->button(EditorCommand::save)->isVisible());
  // Editing is on but nothing has changed yet, so Save and Discard are there without being usable.
  EXPECT_FALSE(view->button(EditorCommand::save)->isEnabled());
  EXPECT_FALSE(view->button(EditorCommand::discard)->isEnabled());
  EXPECT_TRUE(view->editor()->isEditable());
}

TEST_F(EditorViewTest, TypingMarksTheTabUnsavedAndTheSaveKeyWritesIt) {
  auto tab = open("one\r\ntwo\r\n", false);
  auto view = show(*tab);
  EditorTabChip chip(*tab, theme_);
  chip.show();
  EXPECT_TRUE(chip.dirtyDot()->isHidden());
  view->editor()->setFocus();
  QTextCursor cursor = view->editor()->textCursor();
  cursor.movePosition(QTextCursor::End);
  view->editor()->setTextCursor(cursor);
  QTest::keyClicks(view->editor(), QStringLiteral("three"));
  EXPECT_TRUE(tab->isDirty());
  EXPECT_EQ(view->badge()->text(), QStringLiteral("Unsaved"));
  EXPECT_TRUE(view->button(EditorCommand::save)->isEnabled());
  EXPECT_FALSE(chip.dirtyDot()->isHidden());
  QTest::keyClick(view->editor(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(tab->isSaving());
  EXPECT_EQ(view->badge()->text(), QString::fromUtf8("Saving\u2026"));
  EXPECT_FALSE(view->button(EditorCommand::save)->isEnabled());
  // isSaving() alone is also false before a save begins, so savedOnce() is needed to know that one
  // has been completed.
  ASSERT_TRUE(testing::waitUntil([&] { return tab->savedOnce() && !tab->isSaving(); }));
  // The file keeps its CRLF breaks, and no line break is added after the typed last line.
  EXPECT_EQ(readFile(path_), "one\r\ntwo\r\nthree");
  EXPECT_FALSE(tab->isDirty());
  EXPECT_TRUE(view->badge()->text().isEmpty());
  EXPECT_TRUE(chip.dirtyDot()->isHidden());
}

// The desktop's own keys work in an editor tab: Ctrl+Z and Ctrl+Shift+Z undo and redo,
// Ctrl+A selects all, Ctrl+S saves, Ctrl+F opens the find bar, whose Return finds the
// next match (wrapping) and whose Escape gives the keyboard back to the text.
TEST_F(EditorViewTest, TheDesktopsStandardKeysEditSaveAndFind) {
  auto tab = open("alpha beta alpha\n", false);
  auto view = show(*tab);
  PlainTextEditor* text = view->editor();
  // A widget only has the keyboard focus in the active window, and the hasFocus() checks below
  // depend on that.
  QApplication::setActiveWindow(view.get());
  text->setFocus();
  QTextCursor cursor = text->textCursor();
  cursor.movePosition(QTextCursor::End);
  text->setTextCursor(cursor);
  QTest::keyClicks(text, QStringLiteral("gamma"));
  EXPECT_EQ(tab->text(), "alpha beta alpha\ngamma");
  // The five typed letters form one undo step, so a single key press takes back the whole word.
  // The text then equals the saved one, and the tab is clean again.
  QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(tab->text(), "alpha beta alpha\n") << "Ctrl+Z undoes";
  EXPECT_FALSE(tab->isDirty());
  QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(tab->text(), "alpha beta alpha\ngamma") << "Ctrl+Shift+Z redoes";
  QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
  // Only the lengths are compared, as Qt gives the breaks in a selection as U+2029 and not \n;
  // each is still one character.
  EXPECT_EQ(text->textCursor().selectedText().size(), tab->text().size());

  QTest::keyClick(text, Qt::Key_S, Qt::ControlModifier);
  ASSERT_TRUE(testing::waitUntil([&] { return tab->savedOnce() && !tab->isSaving(); }));
  EXPECT_EQ(readFile(path_), "alpha beta alpha\ngamma");

  // The search starts from the caret, so it goes back to the start to make the first match the one
  // at 0.
  cursor.movePosition(QTextCursor::Start);
  text->setTextCursor(cursor);
  QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
  EditorFindBar* find = view->findBar();
  ASSERT_TRUE(find->isVisible());
  EXPECT_TRUE(find->field()->hasFocus());
  QTest::keyClicks(find->field(), QStringLiteral("alpha"));
  // The search runs as letters are typed and must begin each time at the start of the current
  // match. Going on from its end, "al" would already jump from the first word to the one at 11.
  EXPECT_EQ(text->textCursor().selectionStart(), 0);
  QTest::keyClick(find->field(), Qt::Key_Return);
  // "alpha " is 6 characters and "beta " is 5, so the second match starts at 11.
  EXPECT_EQ(text->textCursor().selectionStart(), 11) << "the next match";
  QTest::keyClick(find->field(), Qt::Key_Return);
  EXPECT_EQ(text->textCursor().selectionStart(), 0) << "wrapped to the first";
  QTest::keyClick(find->field(), Qt::Key_Return, Qt::ShiftModifier);
  EXPECT_EQ(text->textCursor().selectionStart(), 11) << "Shift+Return goes back, wrapping";
  // Added to what is already in the field, which makes "alphazz", a word the text doesn't contain.
  QTest::keyClicks(find->field(), QStringLiteral("zz"));
  EXPECT_TRUE(find->notFoundLabel()->isVisibleTo(find));
  EXPECT_EQ(text->textCursor().selectionStart(), 11) << "a miss leaves the caret";
  QTest::keyClick(find->field(), Qt::Key_Escape);
  EXPECT_FALSE(find->isVisible());
  EXPECT_TRUE(text->hasFocus());
}

TEST_F(EditorViewTest, DiscardAsksAndOnlyItsDiscardRereadsTheFile) {
  auto tab = open("saved\n", false);
  auto view = show(*tab);
  tab->setText(QStringLiteral("typed\n"));
  view->run(EditorCommand::discard);
  ASSERT_TRUE(view->discardAlert());
  EXPECT_EQ(view->discardAlert()->text(),
            QStringLiteral("Revert \"notes.txt\" to the saved version?"));
  view->discardAlert()->reject();  // Cancel
  // Gives a reread that wrongly followed Cancel time to replace the typed text.
  QTest::qWait(50);
  EXPECT_EQ(tab->text(), QStringLiteral("typed\n"));
  view->run(EditorCommand::discard);
  ASSERT_TRUE(view->discardAlert());
  for (auto* button : view->discardAlert()->buttons()) {
    if (button->text() == QStringLiteral("Discard")) button->click();
  }
  // Waits for the text itself: isLoading() is false before the reread starts, so waiting on that
  // could end too early.
  ASSERT_TRUE(testing::waitUntil([&] { return tab->text() == QStringLiteral("saved\n"); }));
  EXPECT_EQ(view->editor()->text(), QStringLiteral("saved\n"));
  EXPECT_FALSE(tab->isDirty());
}

TEST_F(EditorViewTest, ALockedFileSaysWhyAndOffersNoEdit) {
  // Opened for editing, yet \xE9 followed by a newline isn't valid UTF-8, so the file itself
  // forces the tab to be read-only.
  auto tab = open("caf\xE9\n", false);
  auto view = show(*tab);
  EXPECT_FALSE(view->statusLine()->isHidden());
  EXPECT_TRUE(view->statusLine()->text().contains(QStringLiteral("UTF-8")));
  EXPECT_FALSE(view->editor()->isEditable());
  EXPECT_EQ(view->badge()->text(), QStringLiteral("Read-only"));
  // In a tab merely opened read-only, Edit switches editing on; for a locked file it can't be used
  // at all.
  EXPECT_FALSE(view->button(EditorCommand::edit)->isEnabled());
}

TEST(EditorAlerts, TheQuestionsNameTheFile) {
  EXPECT_EQ(unsavedChangesTitle(), QStringLiteral("Discard unsaved changes?"));
  // The name contains %1, the mark QString::arg() replaces, and it must come out unchanged and not
  // be taken for a place to fill in.
  EXPECT_EQ(unsavedChangesMessage(QStringLiteral("a%1.txt")),
            QString::fromUtf8("\u201Ca%1.txt\u201D has unsaved changes that will be lost."));
  EXPECT_EQ(discardChangesTitle(), QStringLiteral("Discard changes?"));
}

}  // namespace
}  // namespace corvanthel::editor
