// The key manager pane drawn over its model: a reply of the model rebuilds the key rows,
// but never under a row's open context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "corvanthel/key-manager/KeyManagerPane.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/EditableRow.h"
#include "corvanthel/widgets/tests/RowMenuTesting.h"
#include "platform/Preferences.h"
#include "tests/support/PeerInfo.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::key_manager {
namespace {

using widgets::EditableRow;

TEST(KeyManagerPane, AReloadAnsweredWhileARowsMenuIsOpenRebuildsTheRowsOnceItCloses) {
  testsupport::TempDir dir;
  platform::Preferences prefs(QString::fromStdString((dir.path() / "prefs.conf").string()));
  shell::ThemeManager theme(prefs);
  vaulttest::OpenVault vault;
  ASSERT_TRUE(vault.db->repository<vault_store::KeyRecord>().insert(vaulttest::keyRecord("K1")));
  auto* model = new KeyManagerModel(vault.db, dir.path() / "no-keys-here");
  KeyManagerPane pane(model, theme);
  pane.resize(700, 400);
  pane.show();
  // The shown row: those of an earlier rebuild are hidden until they go.
  auto firstRow = [&]() -> EditableRow* {
    for (auto* row : pane.findChildren<EditableRow*>()) {
      if (row->isVisible()) return row;
    }
    return nullptr;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return firstRow() != nullptr; }, 20000));

  QPointer<EditableRow> row = firstRow();
  QSignalSpy answered(model, &KeyManagerModel::changed);
  bool keptWhileOpen = false;
  ASSERT_TRUE(widgets::testing::whileRowMenuOpen(
      row, [&] { model->reload(); },
      [&] {
        if (answered.isEmpty()) return false;
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keptWhileOpen = !row.isNull() && row->isVisible();
        return true;
      }));
  EXPECT_FALSE(answered.isEmpty());
  EXPECT_TRUE(keptWhileOpen) << "the row went while its menu was open";
  EXPECT_TRUE(QTest::qWaitFor([&] { return row.isNull() && firstRow() != nullptr; }, 5000))
      << "the rows were not made again after the menu closed";
}

}  // namespace
}  // namespace corvanthel::key_manager
