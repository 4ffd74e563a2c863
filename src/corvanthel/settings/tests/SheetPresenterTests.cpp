// The window's menus open every sheet and window of the Settings folder; a lock closes
// the sheets and leaves Settings open.
#include <QAction>
#include <QLineEdit>
#include <QPointer>
#include <QTabWidget>

#include "corvanthel/app/RootWindow.h"
#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/main-window/MenuSheetRouting.h"
#include "corvanthel/settings/AboutWindow.h"
#include "corvanthel/settings/ExportSheet.h"
#include "corvanthel/settings/FingerprintSheet.h"
#include "corvanthel/settings/ImportSheet.h"
#include "corvanthel/settings/SecuritySettings.h"
#include "corvanthel/settings/SettingsWindow.h"
#include "corvanthel/settings/SheetPresenter.h"
#include "corvanthel/settings/VaultEditorSheet.h"
#include "corvanthel/shell/tests/ShellTestSupport.h"

namespace {

class SheetPresenterTest : public shelltest::ModelFixture {
 protected:
  void SetUp() override { ASSERT_EQ(create(), std::nullopt); }
};

}  // namespace

namespace {

// The window's menu commands open the sheets over it; a lock closes them.
TEST_F(SheetPresenterTest, MenuCommandsOpenTheSheetsAndALockClosesThem) {
  corvanthel::app::RootWindow window(*model_, theme_);
  corvanthel::settings::SheetPresenter* sheets = window.sheets();
  window.exportAction()->trigger();
  QPointer<corvanthel::settings::Sheet> exportSheet = sheets->openSheet();
  ASSERT_NE(qobject_cast<corvanthel::settings::ExportSheet*>(exportSheet.data()), nullptr);
  EXPECT_EQ(exportSheet->windowModality(), Qt::WindowModal);
  sheets->importAction()->trigger();
  EXPECT_NE(qobject_cast<corvanthel::settings::ImportSheet*>(sheets->openSheet()), nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return exportSheet.isNull(); }, 2000)) << "one sheet at a time";
  sheets->newVaultAction()->trigger();
  QPointer<corvanthel::settings::Sheet> editor = sheets->openSheet();
  ASSERT_NE(qobject_cast<corvanthel::settings::VaultEditorSheet*>(editor.data()), nullptr);
  EXPECT_TRUE(sheets->fingerprintAction()->isEnabled());

  // Ctrl+, is a terminal's: Settings takes Ctrl+Shift+, as every other command does.
  EXPECT_EQ(sheets->settingsAction()->shortcut(), QKeySequence("Ctrl+Shift+,"));
  sheets->settingsAction()->trigger();
  QPointer<corvanthel::settings::SettingsWindow> settings = sheets->settingsWindow();
  sheets->settingsAction()->trigger();
  EXPECT_EQ(sheets->settingsWindow(), settings.data()) << "one Settings window";
  sheets->aboutAction()->trigger();
  QPointer<corvanthel::settings::AboutWindow> about = sheets->aboutWindow();
  sheets->aboutAction()->trigger();
  EXPECT_EQ(sheets->aboutWindow(), about.data()) << "one About window";

  model_->lock();
  EXPECT_TRUE(QTest::qWaitFor([&] { return editor.isNull(); }, 2000)) << "a lock closes the sheet";
  EXPECT_FALSE(sheets->importAction()->isEnabled());
  EXPECT_FALSE(sheets->newVaultAction()->isEnabled());
  EXPECT_FALSE(settings.isNull()) << "Settings work in every phase";
  EXPECT_TRUE(settings->isVisible());
}

}  // namespace

namespace {

// The main window's toolbar and sidebar ask for the same sheets as the menus; the menus'
// presenter opens them, and the window's own connect sheet stays with the window.
TEST_F(SheetPresenterTest, TheMainWindowsSheetRequestsOpenThePresentersSheets) {
  corvanthel::app::RootWindow window(*model_, theme_);
  corvanthel::settings::SheetPresenter* sheets = window.sheets();
  corvanthel::main_window::MainWindowModel::Dependencies deps;
  deps.database = model_->database();
  corvanthel::main_window::MainWindowModel main(std::move(deps));
  corvanthel::main_window::routeSheetsToPresenter(main, *sheets);

  main.setSheet(corvanthel::main_window::SidebarSheet::exportVault());
  EXPECT_NE(qobject_cast<corvanthel::settings::ExportSheet*>(sheets->openSheet()), nullptr);
  EXPECT_FALSE(main.sheet().has_value()) << "the request is handed over, not kept";
  main.setSheet(corvanthel::main_window::SidebarSheet::importVault());
  EXPECT_NE(qobject_cast<corvanthel::settings::ImportSheet*>(sheets->openSheet()), nullptr);

  corvanthel::vault_store::VaultRecord vault;
  vault.id = "V1";
  vault.name = "Servers";
  main.setSheet(corvanthel::main_window::SidebarSheet::editVault(vault));
  auto* editor = qobject_cast<corvanthel::settings::VaultEditorSheet*>(sheets->openSheet());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->nameField()->text(), "Servers") << "the vault asked for, not a new one";

  // The toolbar's fingerprint item opens the fingerprint sheet over the window.
  main.setShowSecurity(true);
  EXPECT_NE(qobject_cast<corvanthel::settings::FingerprintSheet*>(sheets->openSheet()), nullptr);
  EXPECT_EQ(sheets->settingsWindow(), nullptr) << "not the Settings window";
  EXPECT_FALSE(main.showSecurity());

  corvanthel::vault_store::HostRecord host;
  host.id = "H1";
  main.setSheet(corvanthel::main_window::SidebarSheet::connect(host));
  ASSERT_TRUE(main.sheet().has_value()) << "the connect sheet is the window's own";
  EXPECT_EQ(main.sheet()->kind, corvanthel::main_window::SidebarSheet::Kind::connect);
}

}  // namespace
