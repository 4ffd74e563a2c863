// The column's editing parts through its widgets, over a real temporary vault: the
// context menus, the inline rename field (Return saves, Escape keeps the old name), the
// delete confirmation (Cancel by default) and drops from outside this process.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/sidebar/SidebarActions.h"
#include "corvanthel/sidebar/SidebarDrag.h"
#include "corvanthel/sidebar/SidebarModel.h"
#include "corvanthel/sidebar/SidebarOperations.h"
#include "corvanthel/sidebar/SidebarView.h"
#include "platform/Preferences.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace {

using namespace corvanthel::sidebar;
using namespace vaulttest;
using corvanthel::vault_store::HostRecord;

// Each test starts from a fresh database holding vault A, its group g and the host web, which sits
// at the vault's root. Requests go in through actions_ or the view's widgets, writes run in
// operations_, and results are read back from the database rather than from the model.
class SidebarEditingView : public ::testing::Test {
 protected:
  // The view is given its actions and shown here because the tests need rows that are laid out and
  // a rename field that can take the focus.
  SidebarEditingView() {
    auto db = vault_.db;
    EXPECT_TRUE(db->repository<corvanthel::vault_store::VaultRecord>().insert(vaultRecord("A")));
    EXPECT_TRUE(db->repository<corvanthel::vault_store::HostGroupRecord>().insert(groupRecord("g", "A")));
    HostRecord web = hostRecord("web", "A");
    web.label = "web";
    EXPECT_TRUE(db->repository<HostRecord>().insert(web));
    // Apart from a test calling reload() itself, this link is the one way the model gets new lists
    // after the first load.
    QObject::connect(&operations_, &SidebarOperations::reloadRequested, [this] { reload(); });
    reload();
    view_.setActions(&actions_);
    view_.resize(260, 480);
    view_.show();
  }

  void reload() {
    auto db = vault_.db;
    model_.setLists(listsFromRecords(*db->repository<corvanthel::vault_store::VaultRecord>().all(),
                                     *db->repository<corvanthel::vault_store::HostGroupRecord>().all(),
                                     *db->repository<HostRecord>().all(),
                                     *db->repository<corvanthel::vault_store::IdentityRecord>().all(),
                                     *db->repository<corvanthel::vault_store::KeyRecord>().all()));
  }

  // Runs the event loop until no operation is pending, and returns at once when there is none, so
  // call it after the step that starts the write. A timeout fails the test but returns only from
  // this helper.
  void settle() {
    ASSERT_TRUE(QTest::qWaitFor([&] { return operations_.pending() == 0; }, 10000));
  }
  // Reads the stored record, so a changed label proves a save and not just a repainted row. The
  // host must still exist.
  std::string label() { return (*vault_.db->repository<HostRecord>().find("web"))->label; }

  // The rename field once it is open and focused with the caret after the last
  // character and nothing selected; null when that does not happen.
  QLineEdit* renameField() {
    QLineEdit* field = nullptr;
    const bool open = QTest::qWaitFor(
        [&] {
          // Looked up again on each poll, since the field may not exist yet or may have been
          // replaced. With the caret at the end, position 3 for "web", typed keys extend the name
          // instead of overwriting it.
          field = view_.tree()->viewport()->findChild<QLineEdit*>();
          return field && field->isVisible() && field->hasFocus() && !field->hasSelectedText() &&
                 field->cursorPosition() == field->text().size();
        },
        5000);
    return open ? field : nullptr;
  }

  QStringList menuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* a : menu->actions()) texts << (a->isSeparator() ? "-" : a->text());
    return texts;
  }

  // Order matters here: each member is built from ones above it, and destruction runs backwards,
  // so the view goes before the actions, model and theme it was given.
  OpenVault vault_;
  testsupport::TempDir dir_;
  corvanthel::platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme_{prefs_};
  SidebarModel model_{&prefs_};
  SidebarOperations operations_{vault_.db, nullptr};
  SidebarActions actions_{model_, operations_};
  SidebarView view_{model_, theme_};
};

TEST_F(SidebarEditingView, RightClickOpensTheRowsMenuWithItsSubmenu) {
  const QRect row = view_.tree()->visualRect(model_.index(model_.rowOf("host:web")));
  // Emitting the signal stands in for the right click. Its position is in viewport coordinates,
  // the same ones visualRect() returns.
  emit view_.tree()->customContextMenuRequested(row.center());
  QMenu* menu = view_.contextMenu();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menuTexts(menu),
            (QStringList{"SSH", "SFTP", "-", "Rename", "Duplicate", "Move to Group",
                         QString::fromUtf8("Edit\u2026"), "-", "Delete Host"}));
  // Separators count as actions too: SSH is 0, SFTP 1, the separator 2, Rename 3, Duplicate 4, and
  // the submenu 5.
  QMenu* move = menu->actions()[5]->menu();
  ASSERT_NE(move, nullptr);
  EXPECT_EQ(menuTexts(move), (QStringList{"Vault A  (root)", "   Group g"}));
  // Entry 0 is the vault's root and entry 1 is group g, so this gives the host a group it did not
  // have.
  move->actions()[1]->trigger();
  settle();
  EXPECT_EQ((*vault_.db->repository<HostRecord>().find("web"))->groupId, "g");
  menu->close();
}

TEST_F(SidebarEditingView, RenameFieldSavesOnReturnAndKeepsTheNameOnEscape) {
  actions_.beginHostRename("web");
  QLineEdit* field = renameField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "web");
  QTest::keyClicks(field, "-old");
  QTest::keyClick(field, Qt::Key_Escape);
  // Checked without a wait: Escape ends the editing within the key press itself, unlike Return
  // below.
  EXPECT_EQ(model_.editingRowId(), std::nullopt);
  settle();
  EXPECT_EQ(label(), "web");

  actions_.beginHostRename("web");
  field = renameField();
  ASSERT_NE(field, nullptr);
  // The trailing space is deliberate: the field holds "web-new " and the stored label must come
  // out as "web-new".
  QTest::keyClicks(field, "-new ");
  QTest::keyClick(field, Qt::Key_Return);  // the field commits on the next turn of the loop
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_.editingRowId(); }, 5000));
  settle();
  EXPECT_EQ(label(), "web-new");
}

TEST_F(SidebarEditingView, LeavingTheRenameFieldSavesWhatWasTyped) {
  actions_.beginHostRename("web");
  QLineEdit* field = renameField();
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "-2");
  // Moving the focus is the only thing that ends this edit; no Return is sent.
  view_.searchField()->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_.editingRowId(); }, 5000));
  settle();
  EXPECT_EQ(label(), "web-2");
}

TEST_F(SidebarEditingView, AReloadWhileRenamingKeepsTheTypedTextInTheField) {
  actions_.beginHostRename("web");
  QLineEdit* field = renameField();
  ASSERT_NE(field, nullptr);
  QTest::keyClicks(field, "-typed");
  reload();  // the field goes with the rows it stood on and opens again
  // The pointer from before the reload may be dangling, so the field has to be fetched again
  // before it is used.
  field = renameField();
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->text(), "web-typed");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model_.editingRowId(); }, 5000));
  settle();
  EXPECT_EQ(label(), "web-typed");
}

TEST_F(SidebarEditingView, AGroupsRenameFieldLeavesItsCountInView) {
  actions_.beginGroupRename("g");
  QLineEdit* field = renameField();
  ASSERT_NE(field, nullptr);
  const QRect row = view_.tree()->visualRect(model_.index(model_.rowOf("group:g")));
  QFont caption = QApplication::font();
  // Two points below the application font but at least 6: a 9 point font gives 7, a 7 point font
  // gives 6.
  caption.setPointSizeF(std::max(6.0, caption.pointSizeF() - 2));
  // The count "1" is drawn right-aligned 10 px in from the row's inset edge.
  const int countLeft = row.right() - 4 - 10 - QFontMetrics(caption).horizontalAdvance("1");
  // The field is a child of the viewport, so its geometry and the row's rectangle share one
  // coordinate system.
  EXPECT_LT(field->geometry().right(), countLeft);
  // Without a lower bound, a field squeezed to almost nothing would pass the check above.
  EXPECT_GT(field->width(), 60);
  QTest::keyClick(field, Qt::Key_Escape);
}

TEST_F(SidebarEditingView, DeleteConfirmationDefaultsToCancel) {
  actions_.perform(MenuAction::deleteHost, "host:web");
  // perform() returns with the question still open, which lets the test press its buttons.
  QMessageBox* box = view_.deleteConfirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), "Delete this host?");
  EXPECT_EQ(
      box->informativeText(),
      QString::fromUtf8("\u201Cweb\u201D will be removed from this vault. This can't be undone."));
  ASSERT_NE(box->defaultButton(), nullptr);
  EXPECT_EQ(box->defaultButton()->text(), "Cancel");
  // Return presses the default button, so this answers Cancel; the pending delete must be dropped
  // and the host kept.
  QTest::keyClick(box, Qt::Key_Return);
  settle();
  EXPECT_FALSE(actions_.pendingDelete());
  EXPECT_EQ(label(), "web");

  actions_.perform(MenuAction::deleteHost, "host:web");
  box = view_.deleteConfirmation();
  ASSERT_NE(box, nullptr);
  // Found by object name, so the check does not depend on the button's wording.
  QPushButton* remove = box->findChild<QPushButton*>("deleteButton");
  ASSERT_NE(remove, nullptr);
  remove->click();
  settle();
  EXPECT_FALSE(*vault_.db->repository<HostRecord>().find("web"));
}

TEST_F(SidebarEditingView, DropsFromOutsideThisProcessAreRefused) {
  // Synthetic drag events carry no source widget, as a drag from another program.
  QMimeData mime;
  // The payload names an existing host and the target is a real group, so neither of them gives a
  // reason to refuse.
  mime.setData(kSidebarItemMimeType, "host:web");
  mime.setText("host:web");
  const QPoint target = view_.tree()->visualRect(model_.index(model_.rowOf("group:g"))).center();
  QDragEnterEvent enter(target, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view_.tree()->viewport(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  QDropEvent drop(QPointF(target), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  // Sent even though the enter event was refused, so that the drop handling is tested on its own.
  QApplication::sendEvent(view_.tree()->viewport(), &drop);
  EXPECT_FALSE(drop.isAccepted());
  // Nothing may have been queued, and the host still has no group, as it was inserted.
  EXPECT_EQ(operations_.pending(), 0);
  EXPECT_EQ((*vault_.db->repository<HostRecord>().find("web"))->groupId, std::nullopt);
}

}  // namespace
