// The rule sheet as the host sheet opens it: "Add rule…" and the pencil open it bound to
// the host being edited, a saved rule waits in the form, and it reaches the vault with the
// host; a cancelled sheet changes nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "corvanthel/forwarding/ForwardingRuleEditorDialog.h"
#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"
#include "vault-store/tests/VaultTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using corvanthel::forwarding::ForwardingRuleEditorDialog;
using namespace corvanthel::host_editor;
using corvanthel::vault_store::ForwardingRuleRecord;
using corvanthel::vault_store::HostRecord;

// Members are destroyed in reverse order of declaration, so the dialog goes before the model and
// theme it holds references to, and the theme goes before its preferences. Keep that order when
// adding members.
class HostEditorRuleSheet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        vault.db->repository<corvanthel::vault_store::VaultRecord>().insert(vaulttest::vaultRecord("V1")).ok());
  }

  // Builds the sheet from what the vault holds at this moment, so a test inserts its records
  // before calling this. Without an argument the sheet is for a new host; with one it edits that
  // host.
  void open(std::optional<HostRecord> existing = std::nullopt) {
    EditorInputs in;
    in.vaults = *vault.db->repository<corvanthel::vault_store::VaultRecord>().all();
    in.hosts = *vault.db->repository<HostRecord>().all();
    in.existing = std::move(existing);
    model = std::make_unique<HostEditorModel>(
        vault.db, std::move(in), [](const HostTestInput&) { return HostTestResult{}; });
    // The dialog's constructor ends by calling loadLists(), so the spy has to be listening before
    // the dialog is made.
    QSignalSpy loaded(model.get(), &HostEditorModel::listsLoaded);
    dialog = std::make_unique<HostEditorDialog>(*model, theme);
    ASSERT_TRUE(loaded.wait(10000));
    dialog->show();
  }

  // Skips hidden sheets because a closed one can remain a child of the dialog until it is deleted.
  // Null means no rule sheet is showing.
  ForwardingRuleEditorDialog* sheet() {
    auto sheets = dialog->findChildren<ForwardingRuleEditorDialog*>();
    for (auto* s : sheets) {
      if (s->isVisible()) return s;
    }
    return nullptr;
  }

  // Reads the vault itself rather than the model, which lets a test tell a rule waiting in the
  // form from one already written.
  std::vector<ForwardingRuleRecord> storedRules() {
    return *vault.db->repository<ForwardingRuleRecord>().all();
  }

  // A successful save also accepts the dialog, so this ends the sheet's use. On a timeout the
  // model's own error text is added to the test output.
  void saveHost() {
    QSignalSpy saved(model.get(), &HostEditorModel::saved);
    QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
    ASSERT_TRUE(saved.wait(10000)) << (model->saveError() ? *model->saveError() : "no message");
  }

  vaulttest::OpenVault vault;
  testsupport::TempDir dir;
  // The preferences file lives in the temporary directory, which keeps the tests away from the
  // user's own settings.
  corvanthel::platform::Preferences prefs{QString::fromStdString((dir.path() / "prefs.conf").string())};
  corvanthel::shell::ThemeManager theme{prefs};
  std::unique_ptr<HostEditorModel> model;
  std::unique_ptr<HostEditorDialog> dialog;
};

TEST_F(HostEditorRuleSheet, AddedRuleBelongsToTheNewHostAndIsWrittenWithIt) {
  open();
  QTest::keyClicks(dialog->labelField(), "web");
  QTest::keyClicks(dialog->addressField(), "127.0.0.1");
  QTest::mouseClick(dialog->addRuleButton(), Qt::LeftButton);
  auto* rule = sheet();
  ASSERT_NE(rule, nullptr);
  EXPECT_TRUE(rule->isModal());
  EXPECT_EQ(rule->hostPicker(), nullptr);
  QTest::keyClicks(rule->bindPortField(), "18080");
  QTest::keyClicks(rule->destAddrField(), "localhost");
  QTest::keyClicks(rule->destPortField(), "8080");
  // A click toggles the box, so the enabled flag expected at the end relies on it starting
  // unchecked.
  rule->enabledBox()->click();
  QTest::mouseClick(rule->saveButton(), Qt::LeftButton);
  QApplication::processEvents();
  EXPECT_EQ(sheet(), nullptr);
  ASSERT_EQ(model->state().rules.size(), 1u);
  // The new host already has its record id before it is saved, which is what lets a waiting rule
  // point at it.
  EXPECT_EQ(model->state().rules[0].hostId, model->state().recordID);
  EXPECT_TRUE(storedRules().empty());  // only the host's save writes it

  saveHost();
  const auto rules = storedRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].hostId, model->state().recordID);
  // Type and bind address were never entered, so these two checks pin the form's defaults.
  EXPECT_EQ(rules[0].type, ForwardingType::local);
  EXPECT_EQ(rules[0].bindAddr, "127.0.0.1");
  EXPECT_EQ(rules[0].bindPort, 18080);
  EXPECT_EQ(rules[0].destAddr, "localhost");
  EXPECT_EQ(rules[0].destPort, 8080);
  EXPECT_TRUE(rules[0].enabled);
}

TEST_F(HostEditorRuleSheet, PencilEditsTheListedRuleAndCancelKeepsIt) {
  auto host = vaulttest::hostRecord("H1", "V1");
  ASSERT_TRUE(vault.db->repository<HostRecord>().insert(host).ok());
  auto stored = vaulttest::ruleRecord("R1", "H1");
  stored.type = ForwardingType::dynamic;
  stored.bindPort = 1080;
  auto written = vault.db->repository<ForwardingRuleRecord>().insert(stored);
  ASSERT_TRUE(written.ok());
  // Keeps the record as insert returned it, so its creation time can be compared after the edit.
  stored = *written;
  host = **vault.db->repository<HostRecord>().find("H1");
  open(host);
  ASSERT_EQ(model->state().rules.size(), 1u);

  // Searches again on every call, so no button pointer is held while the rule list may be redrawn.
  auto pencil = [&] {
    for (auto* b : dialog->findChildren<QToolButton*>()) {
      if (b->accessibleName() == "Edit rule" && b->isVisible()) return b;
    }
    // The cast gives both returns the same type; a bare nullptr would break the lambda's return
    // type deduction.
    return static_cast<QToolButton*>(nullptr);
  };
  ASSERT_NE(pencil(), nullptr);
  QTest::mouseClick(pencil(), Qt::LeftButton);
  auto* first = sheet();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->bindPortField()->text(), "1080");
  // Typed keys are added to the text already there, so without clearing, 1080 would not become
  // 1081.
  first->bindPortField()->clear();
  QTest::keyClicks(first->bindPortField(), "1081");
  first->reject();
  QApplication::processEvents();
  EXPECT_EQ(model->state().rules[0].bindPort, 1080);

  QTest::mouseClick(pencil(), Qt::LeftButton);
  auto* second = sheet();
  ASSERT_NE(second, nullptr);
  second->bindPortField()->clear();
  QTest::keyClicks(second->bindPortField(), "1082");
  QTest::mouseClick(second->saveButton(), Qt::LeftButton);
  ASSERT_EQ(model->state().rules.size(), 1u);  // replaced in place, not added
  EXPECT_EQ(model->state().rules[0].id, "R1");
  EXPECT_EQ(model->state().rules[0].bindPort, 1082);

  saveHost();
  const auto rules = storedRules();
  ASSERT_EQ(rules.size(), 1u);
  EXPECT_EQ(rules[0].bindPort, 1082);
  // An unchanged creation time shows that the edit kept the stored rule's history instead of
  // passing it off as a new rule.
  EXPECT_EQ(rules[0].createdAt, stored.createdAt);
}

}  // namespace
