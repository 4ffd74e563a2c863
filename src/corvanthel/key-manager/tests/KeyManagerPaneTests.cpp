// The key manager pane drawn over its model: a reply of the model rebuilds the key rows,
// but never under a row's open context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "corvanthel/key-manager/GenerateKeySheet.h"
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

// Holds the making of a key until the test opens it.
struct KeyGate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;

  GenerateKeyModel::KeyMaker maker() {
    return [this](GenerateKeyModel::Kind kind, const std::string& comment, const std::string& passphrase) {
      {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return open; });
      }
      return ssh_engine::SSHKeyGenerator::generate(kind, comment, passphrase);
    };
  }
  bool waitUntilEntered() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [&] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

// "Generate", then the sheet is closed before the key is made: the key is stored all the
// same, and the presenter still hears of it (to list it, to select it).
TEST(GenerateKeySheet, ASheetClosedWhileTheKeyIsMadeStillHandsTheStoredKeyOn) {
  testsupport::TempDir dir;
  platform::Preferences prefs(QString::fromStdString((dir.path() / "prefs.conf").string()));
  shell::ThemeManager theme(prefs);
  vaulttest::OpenVault vault;
  KeyGate gate;
  QWidget presenter;
  std::vector<std::string> heard;
  auto* model = new GenerateKeyModel(vault.db, "me@box", nullptr, gate.maker());
  auto* sheet = new GenerateKeySheet(model, theme, &presenter);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(model, &GenerateKeyModel::saved, &presenter,
                   [&](const vault_store::KeyRecord& key) { heard.push_back(key.name); });
  QPointer<GenerateKeySheet> shown(sheet);
  QPointer<GenerateKeyModel> kept(model);
  sheet->open();
  model->setName("made while closing");
  model->generate();
  ASSERT_TRUE(gate.waitUntilEntered());
  sheet->reject();  // Cancel, Escape or the close button
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 5000));
  gate.release();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !heard.empty(); }, 20000)) << "the presenter never heard";
  EXPECT_EQ(heard, std::vector<std::string>{"made while closing"});
  const auto stored = vault.db->repository<vault_store::KeyRecord>().all();
  ASSERT_TRUE(stored && stored->size() == 1);
  EXPECT_EQ(stored->front().name, "made while closing");
  EXPECT_TRUE(QTest::qWaitFor([&] { return kept.isNull(); }, 5000)) << "the model goes once done";
}

}  // namespace
}  // namespace corvanthel::key_manager
