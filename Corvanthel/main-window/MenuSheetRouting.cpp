/*
 * Passes the window model's sheet and security requests on to the presenter. Both handlers run on
 * the model's change signals, open what was asked for, then clear the request in the model; a host
 * or connect sheet stays set there for the window. In the other direction, the presenter's
 * vaultContentsChanged triggers a reload.
 */
#include "Corvanthel/main-window/MenuSheetRouting.h"

#include <QPointer>

#include "Corvanthel/main-window/MainWindowModel.h"
#include "Corvanthel/settings/SheetPresenter.h"

namespace mainwindow {

namespace {

// Opens the presenter's sheet for the request; false when the request is the window's own.
bool openOnPresenter(const SidebarSheet& sheet, shell::SheetPresenter& presenter) {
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

void routeSheetsToPresenter(MainWindowModel& model, shell::SheetPresenter& presenter) {
  QObject::connect(&presenter, &shell::SheetPresenter::vaultContentsChanged, &model,
                   &MainWindowModel::reload);
  // The handlers are tied to the model's lifetime, not the presenter's; the guarded pointer turns
  // null once the presenter is destroyed.
  QPointer<shell::SheetPresenter> target(&presenter);
  QObject::connect(&model, &MainWindowModel::sheetChanged, &model, [&model, target] {
    const auto sheet = model.sheet();
    if (!target || !sheet || !openOnPresenter(*sheet, *target)) return;
    // Clearing emits sheetChanged again; that nested call finds no sheet and returns.
    model.setSheet(std::nullopt);
  });
  QObject::connect(&model, &MainWindowModel::showSecurityChanged, &model, [&model, target] {
    if (!target || !model.showSecurity()) return;
    target->showSecuritySettings();
    model.setShowSecurity(false);
  });
}

}  // namespace mainwindow
