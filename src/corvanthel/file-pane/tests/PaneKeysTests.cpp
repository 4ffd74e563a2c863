// The pane's key table without a window: each key with its modifiers and the pane's
// state, and what it does.
#include <gtest/gtest.h>

#include <Qt>

#include "corvanthel/file-pane/PaneKeys.h"

namespace {

using namespace corvanthel::file_pane;
using Effect = KeyOutcome::Effect;
using corvanthel::file_transfer::FileEntry;
using corvanthel::file_transfer::ProviderCapabilities;

// Key presses and pane states are built as plain values, handed to decideKey, and the outcome is
// compared field by field. press makes the key, the KeyContext builders put the cursor on an
// entry, on the parent row or on a row no longer listed, and withCaps changes what the provider
// allows. One parameterised test runs the table; two further tests check what it has no columns
// for, the arrows' delta and extend and the typed character. The modifiers are separate bits so
// that a case can join them with |.
enum Mods { none = 0, ctrl = 1, shift = 2, alt = 4, meta = 8 };

// Modifiers joined with | give an int, hence the parameter's type. Each mask becomes one bool:
// ctrl | shift is 3, so the ctrl and shift tests are nonzero while alt and meta come out false.
// text is what the key typed, empty unless a case gives it.
KeyPress press(int key, int mods = none, QString text = {}) {
  return KeyPress{key,
                  bool(mods & ctrl),
                  bool(mods & shift),
                  bool(mods & alt),
                  bool(mods & meta),
                  std::move(text)};
}

// The name is what follows the last slash, so "/d/a.txt" gives "a.txt". A path without a slash is
// its own name: rfind then gives npos, and npos + 1 wraps to 0.
FileEntry entry(std::string path, bool isDirectory) {
  FileEntry e;
  e.name = path.substr(path.rfind('/') + 1);
  e.path = path;
  e.isDirectory = isDirectory;
  return e;
}
FileEntry file(std::string path) { return entry(path, false); }
FileEntry folder(std::string path) { return entry(path, true); }

// Path and entry are both set, as for a cursor on a listed row, and the pane is below the top. The
// capabilities keep their defaults, so a case that needs one missing wraps this in withCaps.
KeyContext onEntry(const FileEntry& entry) {
  KeyContext context;
  context.atRoot = false;
  context.cursorPath = entry.path;
  context.cursorEntry = entry;
  return context;
}

// The member pointer picks the one flag to clear: without(&ProviderCapabilities::canRename)
// differs from a default set in canRename alone, so a changed outcome can only be due to that
// flag.
ProviderCapabilities without(bool ProviderCapabilities::*flag) {
  ProviderCapabilities caps;
  caps.*flag = false;
  return caps;
}

// One row of the table. path and action have defaults, so a row names only what its effect uses.
struct KeyCase {
  const char* what;
  KeyPress key;
  KeyContext context;
  Effect effect;
  std::string path = {};
  PaneAction action = PaneAction::copy;
};

class PaneKeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(PaneKeyTable, DoesWhatTheTableSays) {
  const KeyCase& c = GetParam();
  const KeyOutcome outcome = decideKey(c.key, c.context);
  EXPECT_EQ(outcome.effect, c.effect) << c.what;
  // With another effect the row's action is just the default copy, which says nothing about the
  // outcome, so it is not compared.
  if (c.effect == Effect::action) {
    EXPECT_EQ(outcome.action, c.action) << c.what;
  }
  // An empty path in a row means that outcome.path is left unchecked.
  if (!c.path.empty()) {
    EXPECT_EQ(outcome.path, c.path) << c.what;
  }
}

KeyContext withCaps(KeyContext context, ProviderCapabilities caps) {
  context.capabilities = caps;
  return context;
}

// The cursor is on a listed file and every other field is as in an ordinary pane, so a Tab or Down
// that passes on does so because of the renaming alone.
KeyContext renaming() {
  KeyContext context = onEntry(file("/d/a.txt"));
  context.renaming = true;
  return context;
}

// The parent row has a path, "..", but no entry behind it, so cursorEntry stays unset.
KeyContext onParent() {
  KeyContext context;
  context.atRoot = false;
  context.cursorPath = "..";
  return context;
}

// Differs from onParent in the path alone. Return leaves the folder there and passes on here, so
// it is the ".." that marks the parent row, not the missing entry.
KeyContext staleCursor() {
  KeyContext context;
  context.atRoot = false;
  context.cursorPath = "/d/gone";
  return context;
}

// Shared by the table because some keys treat the two differently: Return starts a rename on
// /d/a.txt but opens /d/sub.
const FileEntry kFile = file("/d/a.txt");
const FileEntry kFolder = folder("/d/sub");

// KeyContext{} is a pane at the top without a cursor. Effect::nothing means the key is used up
// without doing anything, Effect::passOn that it is left for someone else to handle; a missing
// capability gives the first. The {} before a PaneAction fills the path column so that the action
// can be given. Ctrl+N and Escape carry a control character as their text, so having text is not
// enough to select by name.
INSTANTIATE_TEST_SUITE_P(
    Keys, PaneKeyTable,
    ::testing::Values(
        KeyCase{"Return on a folder opens it", press(Qt::Key_Return), onEntry(kFolder),
                Effect::openFolder, "/d/sub"},
        KeyCase{"Return on a file renames it", press(Qt::Key_Return), onEntry(kFile),
                Effect::startRename, "/d/a.txt"},
        KeyCase{"Ctrl+Return asks to edit",
                press(Qt::Key_Return, ctrl),
                onEntry(kFile),
                Effect::action,
                {},
                PaneAction::edit},
        KeyCase{"Ctrl+Return on a folder asks to edit too",
                press(Qt::Key_Return, ctrl),
                onEntry(kFolder),
                Effect::action,
                {},
                PaneAction::edit},
        KeyCase{"Return on a file that cannot be renamed is swallowed", press(Qt::Key_Return),
                withCaps(onEntry(kFile), without(&ProviderCapabilities::canRename)),
                Effect::nothing},
        KeyCase{"Return on the parent row leaves the folder", press(Qt::Key_Return), onParent(),
                Effect::leaveToParent},
        KeyCase{"Return without a cursor passes on", press(Qt::Key_Return), KeyContext{},
                Effect::passOn},
        KeyCase{"Return on a cursor no longer shown passes on", press(Qt::Key_Return),
                staleCursor(), Effect::passOn},
        KeyCase{"keypad Enter is Return", press(Qt::Key_Enter), onEntry(kFolder),
                Effect::openFolder, "/d/sub"},
        KeyCase{"Ctrl+keypad Enter asks to edit",
                press(Qt::Key_Enter, ctrl),
                onEntry(kFile),
                Effect::action,
                {},
                PaneAction::edit},
        KeyCase{"Tab switches panes", press(Qt::Key_Tab), KeyContext{}, Effect::switchPane},
        KeyCase{"Shift+Tab switches panes", press(Qt::Key_Backtab, shift), KeyContext{},
                Effect::switchPane},
        KeyCase{"Space toggles the cursor entry", press(Qt::Key_Space, none, " "), onEntry(kFile),
                Effect::toggleSelection, "/d/a.txt"},
        KeyCase{"Space on the parent row is swallowed", press(Qt::Key_Space, none, " "), onParent(),
                Effect::nothing},
        KeyCase{"Backspace goes up", press(Qt::Key_Backspace), onEntry(kFile), Effect::goUp},
        KeyCase{"Backspace at / is swallowed", press(Qt::Key_Backspace), KeyContext{},
                Effect::nothing},
        KeyCase{"Ctrl+Backspace deletes",
                press(Qt::Key_Backspace, ctrl),
                onEntry(kFile),
                Effect::action,
                {},
                PaneAction::remove},
        KeyCase{"Ctrl+Backspace without delete is swallowed", press(Qt::Key_Backspace, ctrl),
                withCaps(onEntry(kFile), without(&ProviderCapabilities::canDelete)),
                Effect::nothing},
        KeyCase{"F2 renames a file", press(Qt::Key_F2), onEntry(kFile), Effect::startRename,
                "/d/a.txt"},
        KeyCase{"F2 renames a folder too", press(Qt::Key_F2), onEntry(kFolder),
                Effect::startRename, "/d/sub"},
        KeyCase{"F2 on the parent row is swallowed", press(Qt::Key_F2), onParent(),
                Effect::nothing},
        KeyCase{"F2 without a cursor is swallowed", press(Qt::Key_F2), KeyContext{},
                Effect::nothing},
        KeyCase{"F2 without rename is swallowed", press(Qt::Key_F2),
                withCaps(onEntry(kFile), without(&ProviderCapabilities::canRename)),
                Effect::nothing},
        KeyCase{"Delete deletes",
                press(Qt::Key_Delete),
                onEntry(kFile),
                Effect::action,
                {},
                PaneAction::remove},
        KeyCase{"Delete without delete is swallowed", press(Qt::Key_Delete),
                withCaps(onEntry(kFile), without(&ProviderCapabilities::canDelete)),
                Effect::nothing},
        KeyCase{"Ctrl+Y views",
                press(Qt::Key_Y, ctrl),
                onEntry(kFile),
                Effect::action,
                {},
                PaneAction::view},
        KeyCase{"Ctrl+Shift+N makes a folder",
                press(Qt::Key_N, ctrl | shift),
                KeyContext{},
                Effect::action,
                {},
                PaneAction::newFolder},
        KeyCase{"Ctrl+Shift+N without folders is swallowed", press(Qt::Key_N, ctrl | shift),
                withCaps(KeyContext{}, without(&ProviderCapabilities::canCreateDirectory)),
                Effect::nothing},
        KeyCase{"Ctrl+N passes on", press(Qt::Key_N, ctrl, "\x0e"), KeyContext{}, Effect::passOn},
        KeyCase{"Ctrl+D copies",
                press(Qt::Key_D, ctrl),
                onEntry(kFile),
                Effect::action,
                {},
                PaneAction::copy},
        KeyCase{"Ctrl+Shift+D moves",
                press(Qt::Key_D, ctrl | shift),
                onEntry(kFile),
                Effect::action,
                {},
                PaneAction::move},
        KeyCase{"Ctrl+Shift+D without delete is swallowed", press(Qt::Key_D, ctrl | shift),
                withCaps(onEntry(kFile), without(&ProviderCapabilities::canDelete)),
                Effect::nothing},
        KeyCase{"Ctrl+. cancels sizes",
                press(Qt::Key_Period, ctrl),
                onEntry(kFolder),
                Effect::action,
                {},
                PaneAction::cancelSize},
        KeyCase{"Ctrl+I calculates sizes",
                press(Qt::Key_I, ctrl),
                onEntry(kFolder),
                Effect::action,
                {},
                PaneAction::calculateSize},
        KeyCase{"Ctrl+R resets",
                press(Qt::Key_R, ctrl),
                onEntry(kFolder),
                Effect::action,
                {},
                PaneAction::reset},
        KeyCase{"a letter selects by name", press(Qt::Key_B, none, "b"), onEntry(kFile),
                Effect::typeToSelect},
        KeyCase{"an accented letter selects by name", press(0, none, "\u00e9"), KeyContext{},
                Effect::typeToSelect},
        KeyCase{"a digit selects by name", press(Qt::Key_7, none, "7"), KeyContext{},
                Effect::typeToSelect},
        KeyCase{"a letter with Alt passes on", press(Qt::Key_B, alt, "b"), KeyContext{},
                Effect::passOn},
        KeyCase{"a hyphen passes on", press(Qt::Key_Minus, none, "-"), KeyContext{},
                Effect::passOn},
        KeyCase{"Escape passes on", press(Qt::Key_Escape, none, "\x1b"), KeyContext{},
                Effect::passOn},
        KeyCase{"while renaming, Tab passes on", press(Qt::Key_Tab), renaming(), Effect::passOn},
        KeyCase{"while renaming, Down passes on", press(Qt::Key_Down), renaming(),
                Effect::passOn}));

// Neither press has a cursor in its context: the outcome holds only a step, 1 down or -1 up, and
// the row it leads to is not decided here. Shift alone decides extend; Ctrl held with it changes
// neither value.
TEST(PaneKeys, ArrowsMoveTheCursorAndShiftExtends) {
  const KeyOutcome down = decideKey(press(Qt::Key_Down), KeyContext{});
  EXPECT_EQ(down.effect, Effect::moveCursor);
  EXPECT_EQ(down.delta, 1);
  EXPECT_FALSE(down.extend);
  const KeyOutcome up = decideKey(press(Qt::Key_Up, shift | ctrl), KeyContext{});
  EXPECT_EQ(up.delta, -1);
  EXPECT_TRUE(up.extend);
}

TEST(PaneKeys, TypeToSelectTakesTheFirstCharacterWhole) {
  // A letter outside the Basic Multilingual Plane is one character of two UTF-16 units.
  const KeyOutcome outcome = decideKey(press(0, none, "\U0001D49C"), KeyContext{});
  // The key code is 0, so the decision comes from the text. A typed value cut to one QChar would
  // hold half of a surrogate pair and fail the next comparison.
  EXPECT_EQ(outcome.effect, Effect::typeToSelect);
  EXPECT_EQ(outcome.typed, QString::fromUtf8("\U0001D49C"));
}

}  // namespace
