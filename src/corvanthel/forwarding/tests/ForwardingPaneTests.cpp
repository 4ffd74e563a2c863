// The port-forwarding pane drawn over its model: a host's status changes rebuild the rule
// rows, but never under a row's open context menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "corvanthel/forwarding/ForwardingService.h"
#include "corvanthel/forwarding/ForwardingViewWidget.h"
#include "corvanthel/forwarding/tests/ForwardingTestSupport.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/EditableRow.h"
#include "corvanthel/widgets/tests/RowMenuTesting.h"
#include "platform/Preferences.h"
#include "vault-store/tests/VaultTestSupport.h"

namespace corvanthel::forwarding {
namespace {

using testing::waitUntil;
using widgets::EditableRow;

class ForwardingPaneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& db = *vault_.db;
    ASSERT_TRUE(db.repository<vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")));
    ASSERT_TRUE(db.repository<vault_store::HostRecord>().insert(vaulttest::hostRecord("H1", "V1")));
    ASSERT_TRUE(db.repository<vault_store::ForwardingRuleRecord>().insert(
        vaulttest::ruleRecord("R1", "H1")));
    service_.setDatabase(vault_.db);
    pane_.resize(700, 300);
    // A child widget counts as visible only while its window is shown, so firstRow() would find
    // nothing without this.
    pane_.show();
    ASSERT_TRUE(waitUntil([&] { return firstRow() != nullptr; }));
  }

  // The shown row: those of an earlier rebuild are hidden until they go.
  EditableRow* firstRow() const {
    for (auto* row : pane_.findChildren<EditableRow*>()) {
      if (row->isVisible()) return row;
    }
    return nullptr;
  }

  // The order matters: each member is built from ones above it, and destruction runs in reverse,
  // so the pane goes before the view and theme it refers to, and the view before its service.
  testsupport::TempDir dir_;
  platform::Preferences prefs_{QString::fromStdString((dir_.path() / "prefs.conf").string())};
  shell::ThemeManager theme_{prefs_};
  vaulttest::OpenVault vault_;
  testing::AppConnections app_;
  ForwardingService service_{app_.hostKeys.prompt(), app_.lockGate};
  ForwardingView view_{vault_.db, service_};
  ForwardingViewWidget pane_{view_, theme_};
};

TEST_F(ForwardingPaneTest, AStatusChangeWhileARowsMenuIsOpenRebuildsTheRowsOnceItCloses) {
  // QPointer turns null when the row is destroyed, so the test can ask about the old row without
  // touching freed memory.
  QPointer<EditableRow> row = firstRow();
  bool keptWhileOpen = false;
  ASSERT_TRUE(widgets::testing::whileRowMenuOpen(
      row, [&] { service_.refreshStatus(); },
      [&] {
        QApplication::processEvents();
        // processEvents() does not carry out deleteLater() requests, so they are delivered by
        // hand. Otherwise a row already marked for deletion would still look alive and the check
        // would pass wrongly.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        keptWhileOpen = !row.isNull() && row->isVisible();
        return true;
      }));
  EXPECT_TRUE(keptWhileOpen) << "the row went while its menu was open";
  // Both halves are needed: a null pointer shows that the old row was really destroyed, and a
  // visible row shows that the list was filled again and not just emptied.
  EXPECT_TRUE(waitUntil([&] { return row.isNull() && firstRow() != nullptr; }))
      << "the rows were not made again after the menu closed";
}

}  // namespace
}  // namespace corvanthel::forwarding
