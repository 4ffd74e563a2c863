// The vault editor against a real vault: the trimmed name, new and edited records, one
// vault for a double click, a failed write that stays on the sheet, and the swatches.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include "corvanthel/settings/VaultEditorSheet.h"
#include "SheetTestSupport.h"

using namespace corvanthel::vault_core;

namespace {

using namespace sheettest;
using corvanthel::settings::VaultEditorModel;
using corvanthel::settings::VaultEditorSheet;

// Sheets are locals of the test bodies, so they are destroyed before the theme and the database
// here that they were built on. GoogleTest makes a new fixture for each test, so no rows or
// preferences carry over.
class VaultEditorTest : public ::testing::Test {
 protected:
  // Reads the stored rows through the repository, so the checks see what was written and not what
  // the sheet shows.
  std::vector<corvanthel::vault_store::VaultRecord> vaults() {
    return *vault.db->repository<corvanthel::vault_store::VaultRecord>().all();
  }

  // The spy is attached before the click, or an early acceptance would be missed. The wait runs
  // the event loop that the save needs to report back; false means the sheet was not accepted
  // within kWaitMs.
  bool saveAndClose(VaultEditorSheet& sheet) {
    QSignalSpy closed(&sheet, &QDialog::accepted);
    sheet.saveButton()->click();
    return QTest::qWaitFor([&] { return closed.count() == 1; }, kWaitMs);
  }

  Appearance look;
  TestVault vault;
};

// QString::trimmed() would not pass this table: it also strips line breaks, which must stay here.
TEST(VaultEditorRules, TrimsSpacesAndTabsButNotLineBreaks) {
  struct Case {
    QString typed;
    QString expected;
  } cases[] = {
      {"  Production  ", "Production"},
      {"\tStaging\t", "Staging"},
      {QString::fromUtf8("\u00a0\u2003Lab\u3000"), "Lab"},  // no-break, em and ideographic spaces
      {"Two  words", "Two  words"},
      {"\nLab\n", "\nLab\n"},
      {" \t ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VaultEditorModel::trimmedName(c.typed), c.expected) << c.typed.toStdString();
  }
}

TEST_F(VaultEditorTest, NewVaultIsStoredWithTheTrimmedNameAndAFreshId) {
  VaultEditorSheet sheet(vault.db, std::nullopt, look.theme);
  EXPECT_EQ(sheet.titleLabel()->text(), "New vault");
  EXPECT_EQ(sheet.saveButton()->text(), "Create");
  EXPECT_EQ(sheet.nameField()->placeholderText(), "Production");
  EXPECT_FALSE(sheet.saveButton()->isEnabled());
  sheet.nameField()->setText(" \t ");
  EXPECT_FALSE(sheet.saveButton()->isEnabled()) << "white space only";
  sheet.nameField()->setText("  Production  ");
  QSignalSpy saved(&sheet, &VaultEditorSheet::saved);
  ASSERT_TRUE(saveAndClose(sheet));
  EXPECT_EQ(saved.count(), 1);
  const auto stored = vaults();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].name, "Production");
  // No swatch was clicked, so this is the color a new vault starts with.
  EXPECT_EQ(stored[0].color, VaultColor::purple);
  EXPECT_EQ(stored[0].sortOrder, 0);
  EXPECT_EQ(stored[0].createdAt, stored[0].updatedAt);
  // UUID text is 32 hex digits and 4 hyphens.
  EXPECT_EQ(stored[0].id.size(), 36u);
  // Unchanged by toUpper(), so the id has no lowercase letters.
  EXPECT_EQ(QString::fromStdString(stored[0].id).toUpper().toStdString(), stored[0].id);
}

TEST_F(VaultEditorTest, DoubleClickOnCreateMakesOneVault) {
  VaultEditorSheet sheet(vault.db, std::nullopt, look.theme);
  sheet.nameField()->setText("Production");
  sheet.saveButton()->click();
  EXPECT_FALSE(sheet.saveButton()->isEnabled()) << "disabled while the write runs";
  // Calls the model directly, because a disabled button ignores clicks; this tests the model's own
  // guard against a second write.
  sheet.model().save();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().working(); }, kWaitMs));
  EXPECT_EQ(vaults().size(), 1u);
}

TEST_F(VaultEditorTest, EditingKeepsIdentityAndMovesUpdatedAt) {
  auto existing = addVault(*vault.db, "Lab");
  existing.sortOrder = 4;
  ASSERT_TRUE(vault.db->repository<corvanthel::vault_store::VaultRecord>().update(existing));
  // Read again so that the timestamps compared below are the ones the row holds after the update.
  existing = *vault.db->repository<corvanthel::vault_store::VaultRecord>().find(existing.id).value();
  VaultEditorSheet sheet(vault.db, existing, look.theme);
  EXPECT_EQ(sheet.titleLabel()->text(), "Edit vault");
  EXPECT_EQ(sheet.saveButton()->text(), "Save");
  EXPECT_EQ(sheet.nameField()->text(), "Lab");
  // Counts the checked swatches: the loop expects teal, the color addVault stores, and the count
  // rules out a second teal swatch.
  int ringed = 0;
  for (auto* swatch : sheet.swatches()) {
    ringed += swatch->isChecked();
    EXPECT_EQ(swatch->isChecked(), swatch->color() == VaultColor::teal);
  }
  EXPECT_EQ(ringed, 1);
  sheet.swatches()[6]->click();  // amber
  EXPECT_EQ(sheet.model().color(), VaultColor::amber);
  EXPECT_FALSE(sheet.swatches()[1]->isChecked());
  QTest::qWait(5);  // the clock moves on, so updatedAt must change
  ASSERT_TRUE(saveAndClose(sheet));
  const auto stored = vaults();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].id, existing.id);
  EXPECT_EQ(stored[0].sortOrder, 4);
  EXPECT_EQ(stored[0].createdAt, existing.createdAt);
  EXPECT_GT(stored[0].updatedAt, existing.updatedAt);
  EXPECT_EQ(stored[0].color, VaultColor::amber);
}

TEST_F(VaultEditorTest, FailedWriteIsReportedAndTheSheetStays) {
  // A vault deleted meanwhile: the update finds no row.
  auto gone = addVault(*vault.db, "Gone");
  ASSERT_TRUE(vault.db->repository<corvanthel::vault_store::VaultRecord>().remove(gone.id));
  // The sheet gets a copy of the deleted record, so its name is filled in and the save can start.
  VaultEditorSheet sheet(vault.db, gone, look.theme);
  QSignalSpy saved(&sheet, &VaultEditorSheet::saved);
  // QDialog emits finished for both accept and reject, so a count of 0 shows that the sheet closed
  // in neither way.
  QSignalSpy closed(&sheet, &QDialog::finished);
  sheet.saveButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.model().working(); }, kWaitMs));
  EXPECT_TRUE(sheet.errorLabel()->text().startsWith("Couldn't save the vault: "))
      << sheet.errorLabel()->text().toStdString();
  // The sheet is never shown in this test, so isVisible() would be false; isVisibleTo() asks
  // whether the label would appear along with the sheet.
  EXPECT_TRUE(sheet.errorLabel()->isVisibleTo(&sheet));
  EXPECT_EQ(saved.count(), 0);
  EXPECT_EQ(closed.count(), 0);
  EXPECT_TRUE(sheet.saveButton()->isEnabled()) << "can be tried again";
}

}  // namespace
