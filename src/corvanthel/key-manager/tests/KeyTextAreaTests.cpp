// The key text field as it is placed in a sheet: it takes the keyboard focus once, with
// the caret before the first character, and never takes it back later.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "corvanthel/key-manager/KeyTextArea.h"

namespace corvanthel::key_manager {
namespace {

TEST(KeyTextArea, TakesTheFocusOnceWhenFirstShownWithTheCaretAtTheStart) {
  QWidget window;
  auto* column = new QVBoxLayout(&window);
  auto* other = new QLineEdit;
  column->addWidget(other);
  auto* area = new KeyTextArea(QStringLiteral("Key"), QString(), 80, false);
  column->addWidget(area);
  area->setText(QStringLiteral("ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAA\nsecond line"));
  area->editor()->moveCursor(QTextCursor::End);
  other->setFocus();
  window.show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.focusWidget() == area->editor(); }, 5000));
  EXPECT_EQ(area->editor()->textCursor().position(), 0);

  // Shown again later, it leaves the focus where the user put it.
  other->setFocus();
  area->hide();
  area->show();
  QTest::qWait(50);
  EXPECT_EQ(window.focusWidget(), other);
}

}  // namespace
}  // namespace corvanthel::key_manager
