// A manager pane's row and its context menu against the pane's rebuilds: the menu belongs
// to the row and runs no loop of its own, and a rebuild asked for while it is open waits
// for it to close.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

#include "corvanthel/widgets/EditableRow.h"
#include "corvanthel/widgets/ListRebuild.h"
#include "corvanthel/widgets/tests/RowMenuTesting.h"

namespace corvanthel::widgets {
namespace {

using testing::whileRowMenuOpen;

// A pane with one row, rebuilt as the manager panes are: its rows deleted later and made
// again.
struct Pane {
  Pane() {
    rows = new QVBoxLayout(&widget);
    rebuild = new ListRebuild(&widget, [this] { remake(); });
    remake();
    widget.resize(300, 100);
    widget.show();
  }
  void remake() {
    ++rebuilds;
    if (row) row->deleteLater();
    row = new EditableRow([this] { ++edits; }, [] {});
    row->setMinimumSize(200, 30);
    rows->addWidget(row);
  }

  QWidget widget;
  QVBoxLayout* rows = nullptr;
  ListRebuild* rebuild = nullptr;
  QPointer<EditableRow> row;
  int rebuilds = 0;
  int edits = 0;
};

TEST(EditableRow, ARebuildAskedForWhileTheMenuIsOpenWaitsUntilItCloses) {
  Pane pane;
  QPointer<EditableRow> first = pane.row;
  bool keptWhileOpen = false;
  ASSERT_TRUE(whileRowMenuOpen(
      first,
      [&] {
        pane.rebuild->request();
        pane.rebuild->request();
      },
      [&] {
        QApplication::processEvents();
        keptWhileOpen = !first.isNull() && pane.rebuilds == 1 && pane.rebuild->waiting();
        return true;
      }));
  EXPECT_TRUE(keptWhileOpen);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(pane.rebuilds, 2) << "the two requests made while it was open are one rebuild";
  EXPECT_TRUE(first.isNull());
  EXPECT_FALSE(pane.rebuild->waiting());

  // Without a menu open, a rebuild runs at once.
  pane.rebuild->request();
  EXPECT_EQ(pane.rebuilds, 3);
}

TEST(EditableRow, ARowDeletedWhileItsMenuIsOpenTakesTheMenuWithIt) {
  Pane pane;
  QPointer<QWidget> menu;
  ASSERT_TRUE(whileRowMenuOpen(pane.row, [&] {
    menu = QApplication::activePopupWidget();
    delete pane.row.data();
  }));
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(EditableRow, TheMenusEditRunsTheRowsEdit) {
  Pane pane;
  ASSERT_TRUE(whileRowMenuOpen(pane.row, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString::fromUtf8("Edit\u2026"));
    EXPECT_EQ(menu->actions()[1]->text(), "Delete");
    menu->actions()[0]->trigger();
  }));
  EXPECT_EQ(pane.edits, 1);
}

}  // namespace
}  // namespace corvanthel::widgets
