// The in-place confirmation: the key table, the safe starting choice, clicks and the
// backdrop, hover order; and its view taking the keys and passing on the rest.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTest>
#include <QWidget>

#include "corvanthel/file-tab/KeyboardConfirmation.h"
#include "corvanthel/file-tab/KeyboardConfirmationView.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"

namespace corvanthel::file_tab {
namespace {

using Choice = KeyboardConfirmation::Choice;
using Kind = Choice::Kind;

// A confirmation whose choices write their title into `ran`.
struct Asked {
  // The choices hold a pointer to this object, so an Asked has to stay where it was built; moving
  // it would leave them writing to the old place.
  explicit Asked(std::vector<std::pair<QString, Kind>> kinds, int defaultIndex = 0) {
    std::vector<Choice> choices;
    // Each action keeps its own copy of the title, because `kinds` is gone once the constructor
    // returns.
    for (auto& [title, kind] : kinds)
      choices.push_back({title, kind, [this, t = title] { ran.push_back(t); }});
    model = std::make_unique<KeyboardConfirmation>(QStringLiteral("Delete"),
                                                   QStringLiteral("Delete \u201Ca.txt\u201D?"),
                                                   std::move(choices), defaultIndex);
  }
  // True means that the confirmation took the key, even when the key changed or ran nothing.
  bool key(int k, Qt::KeyboardModifiers m = Qt::NoModifier) { return model->handleKey(k, m); }
  QStringList ran;
  std::unique_ptr<KeyboardConfirmation> model;
};

TEST(KeyboardConfirmation, ArrowsMoveWithoutWrappingAndReturnRunsTheSelected) {
  Asked a({{"Cancel", Kind::cancel}, {"Rename", Kind::normal}}, 1);
  // Already on the last choice, so the selection stays at 1, yet the key counts as taken. The two
  // Left keys below do the same at the other end: 1, 0, 0.
  EXPECT_TRUE(a.key(Qt::Key_Right));
  EXPECT_EQ(a.model->selected(), 1);
  EXPECT_TRUE(a.key(Qt::Key_Return));
  EXPECT_EQ(a.ran, QStringList{"Rename"});
  EXPECT_TRUE(a.key(Qt::Key_Left));
  EXPECT_TRUE(a.key(Qt::Key_Left));
  EXPECT_EQ(a.model->selected(), 0);
  // The keypad's Enter comes with KeypadModifier, which must not make it count as a modified key.
  // Running a choice doesn't end the model, so Space can run Cancel again.
  EXPECT_TRUE(a.key(Qt::Key_Enter, Qt::KeypadModifier));
  EXPECT_TRUE(a.key(Qt::Key_Space));
  EXPECT_EQ(a.ran, (QStringList{"Rename", "Cancel", "Cancel"}));
}

TEST(KeyboardConfirmation, EscapeCancelsAndCtrlBackspaceDestroysWhateverIsSelected) {
  Asked a({{"Cancel", Kind::cancel}, {"Delete", Kind::destructive}});
  a.key(Qt::Key_Right);
  ASSERT_EQ(a.model->selected(), 1);
  // Delete is selected here, yet Escape runs Cancel; below, Cancel is selected and Ctrl+Backspace
  // still runs Delete.
  EXPECT_TRUE(a.key(Qt::Key_Escape));
  EXPECT_EQ(a.ran, QStringList{"Cancel"});
  a.key(Qt::Key_Left);
  // The key that asked for the delete confirms it.
  EXPECT_TRUE(a.key(Qt::Key_Backspace, Qt::ControlModifier));
  EXPECT_EQ(a.ran, (QStringList{"Cancel", "Delete"}));
  for (const auto modifiers : {Qt::KeyboardModifiers(Qt::ControlModifier | Qt::ShiftModifier),
                               Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    a.ran.clear();
    EXPECT_TRUE(a.key(Qt::Key_Delete, modifiers));
    EXPECT_EQ(a.ran, QStringList{"Delete"});
  }
  // The loop cleared the list, so two known entries go back in; a size of 2 at the end then proves
  // that the untaken keys ran nothing.
  a.ran = QStringList{"Cancel", "Delete"};
  // Without the modifiers the key goes on to the window.
  EXPECT_FALSE(a.key(Qt::Key_Backspace));
  EXPECT_FALSE(a.key(Qt::Key_Delete));
  EXPECT_FALSE(a.key(Qt::Key_A));
  EXPECT_EQ(a.ran.size(), 2);
}

TEST(KeyboardConfirmation, WithoutACancelOrDestructiveChoiceTheirKeysDoNothingButAreTaken) {
  Asked a({{"Move", Kind::normal}});
  // The key is taken even with nothing to run, so it can't reach the pane beneath and act there.
  EXPECT_TRUE(a.key(Qt::Key_Escape));
  EXPECT_TRUE(a.key(Qt::Key_Backspace, Qt::ControlModifier | Qt::ShiftModifier));
  a.model->clickBackdrop();
  EXPECT_TRUE(a.ran.isEmpty());
}

TEST(KeyboardConfirmation, ADestructiveDefaultStartsOnTheSafeChoice) {
  Asked a({{"Keep", Kind::normal}, {"Cancel", Kind::cancel}, {"Delete", Kind::destructive}}, 2);
  // The cancel choice is preferred to index 0, which is harmless too. With no cancel choice, as in
  // `b`, the start moves to one that isn't destructive.
  EXPECT_EQ(a.model->selected(), 1);
  a.key(Qt::Key_Return);
  EXPECT_EQ(a.ran, QStringList{"Cancel"});
  Asked b({{"Delete", Kind::destructive}, {"Keep", Kind::normal}}, 0);
  EXPECT_EQ(b.model->selected(), 1);
  // Index 7 is outside the two choices, and the start falls back to 0.
  Asked c({{"Cancel", Kind::cancel}, {"Delete", Kind::destructive}}, 7);  // out of range
  EXPECT_EQ(c.model->selected(), 0);
}

TEST(KeyboardConfirmation, ClickSelectsAndRunsAndHoverFollowsThePointer) {
  Asked a({{"Cancel", Kind::cancel}, {"Move", Kind::normal}});
  a.model->pointerEntered(0);
  a.model->pointerEntered(1);  // the next chip's enter before the first one's leave
  // A leave clears the hover only if it comes from the chip that is hovered now; otherwise this
  // late one would wipe out chip 1.
  a.model->pointerLeft(0);
  EXPECT_EQ(a.model->hovered(), 1);
  a.model->pointerLeft(1);
  EXPECT_FALSE(a.model->hovered());
  a.model->click(1);
  EXPECT_EQ(a.model->selected(), 1);
  EXPECT_EQ(a.ran, QStringList{"Move"});
  // Move is still selected from the click, but the backdrop runs the cancel choice and not the
  // selected one.
  a.model->clickBackdrop();
  EXPECT_EQ(a.ran, (QStringList{"Move", "Cancel"}));
}

class ConfirmationViewTest : public ::testing::Test {
 protected:
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
};

// Counts the keys that reach the column under the confirmation.
class Column : public QWidget {
 public:
  int keys = 0;

 protected:
  // A key event arrives accepted and isn't ignored here, so it stops at the column and is counted
  // once.
  void keyPressEvent(QKeyEvent*) override { ++keys; }
};

TEST_F(ConfirmationViewTest, TakesTheFocusCoversTheColumnAndPassesOnOtherKeys) {
  Column column;
  column.resize(600, 400);
  column.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
  Asked a({{"Cancel", Kind::cancel}, {"Delete", Kind::destructive}});
  // The view is a child of the column but lives on the stack. Being declared later, it is
  // destroyed first and leaves its parent, so the column doesn't try to delete it.
  KeyboardConfirmationView view(*a.model, theme_, &column);
  view.show();
  QTest::qWait(50);
  EXPECT_TRUE(view.hasFocus());
  EXPECT_EQ(view.geometry(), column.rect());
  EXPECT_EQ(view.card()->width(), KeyboardConfirmationView::kCardWidth);
  column.resize(700, 500);
  // No wait after the resize: the view has to follow its parent's size within the call.
  EXPECT_EQ(view.geometry(), column.rect());

  QTest::keyClick(&view, Qt::Key_Right);
  EXPECT_EQ(a.model->selected(), 1);
  QTest::keyClick(&view, Qt::Key_X);
  // Qt passes a key that a widget ignores on to its parent. X gets through that way, while Right
  // before it and Escape after it are taken by the view and leave the count at 1.
  EXPECT_EQ(column.keys, 1);
  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(a.ran, QStringList{"Cancel"});
  EXPECT_EQ(column.keys, 1);

  QTest::mouseClick(view.chip(1), Qt::LeftButton);
  EXPECT_EQ(a.ran, (QStringList{"Cancel", "Delete"}));
  QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(5, 5));  // the backdrop
  EXPECT_EQ(a.ran, (QStringList{"Cancel", "Delete", "Cancel"}));
  // This point is inside the card but on none of its chips, so it must not count as a click on the
  // backdrop.
  QTest::mouseClick(&view, Qt::LeftButton, {}, view.card()->geometry().topLeft() + QPoint(30, 10));
  EXPECT_EQ(a.ran.size(), 3);  // a click on the card itself runs nothing
}

}  // namespace
}  // namespace corvanthel::file_tab
