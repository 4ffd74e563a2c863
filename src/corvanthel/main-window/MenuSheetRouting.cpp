/*
 * Forwards sheet requests from the window's model to the presenter through signal connections. A
 * request the presenter takes is opened there and then cleared from the model, so the same one can
 * be made again; host and connect requests are left in place for the window. The connections
 * belong to the model, and a guarded pointer covers a presenter that is destroyed first.
 */
#include "corvanthel/main-window/MenuSheetRouting.h"

#include <QPointer>

#include "corvanthel/main-window/MainWindowModel.h"
#include "corvanthel/settings/SheetPresenter.h"

namespace corvanthel::main_window {

namespace {

// Opens the presenter's sheet for the request; false when the request is the window's own.
bool openOnPresenter(const SidebarSheet& sheet, corvanthel::settings::SheetPresenter& presenter) {
  switch (sheet.kind) {
    case SidebarSheet::Kind::exportVault:
      presenter.openExportSheet();
      return true;
    case SidebarSheet::Kind::importVault:
      presenter.openImportSheet();
      return true;
    case SidebarSheet::Kind::newVault:
      presenter.openVaultEditor(std::nullopt);
      return true;
    case SidebarSheet::Kind::editVault:
      presenter.openVaultEditor(sheet.vault);
      return true;
    case SidebarSheet::Kind::newHost:
    case SidebarSheet::Kind::editHost:
    case SidebarSheet::Kind::connect:
      return false;
  }
  return false;
}

}  // namespace

void routeSheetsToPresenter(MainWindowModel& model,
                            corvanthel::settings::SheetPresenter& presenter) {
  QObject::connect(&presenter, &corvanthel::settings::SheetPresenter::vaultContentsChanged, &model,
                   &MainWindowModel::reload);
  QPointer<corvanthel::settings::SheetPresenter> target(&presenter);
  QObject::connect(&model, &MainWindowModel::sheetChanged, &model, [&model, target] {
    // Held as a copy, so the request stays intact while the presenter opens its sheet. If clearing
    // it below signals again, that run finds no sheet and stops.
    const auto sheet = model.sheet();
    if (!target || !sheet || !openOnPresenter(*sheet, *target)) return;
    model.setSheet(std::nullopt);
  });
  QObject::connect(&model, &MainWindowModel::showSecurityChanged, &model, [&model, target] {
    if (!target || !model.showSecurity()) return;
    target->openFingerprintSheet();
    model.setShowSecurity(false);
  });
}

}  // namespace corvanthel::main_window
