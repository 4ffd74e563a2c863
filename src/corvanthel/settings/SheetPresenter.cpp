/*
 * Opens sheets and secondary windows for the main window, and enables the menu commands that lead
 * to them. Commands that work on the vault check the phase again when called, then pass a new
 * sheet to present(), which replaces the one on show. Settings and About are instead kept as
 * single windows that are brought forward when asked for again. The sheet and window pointers are
 * QPointers, so they become null when Qt deletes what they point to. Work that may finish after
 * its sheet has closed reports through replies_.
 */
#include "corvanthel/settings/SheetPresenter.h"

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>

#include "corvanthel/settings/AboutWindow.h"
#include "corvanthel/settings/ExportSheet.h"
#include "corvanthel/settings/FingerprintSheet.h"
#include "corvanthel/settings/ImportSheet.h"
#include "corvanthel/settings/SecuritySettings.h"
#include "corvanthel/settings/SettingsWindow.h"
#include "corvanthel/settings/VaultEditorSheet.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/BackgroundWork.h"
#include "corvanthel/shell/LinuxWords.h"

namespace corvanthel::settings {

SheetPresenter::SheetPresenter(QMainWindow& window, shell::AppModel& app,
                               shell::ThemeManager& theme)
    : QObject(&window),
      window_(window),
      app_(app),
      theme_(theme),
      replies_(std::make_shared<shell::ReplyChannel>(this)) {
  connect(&app_, &shell::AppModel::exportRequestChanged, this, &SheetPresenter::openExportSheet);
  connect(&app_, &shell::AppModel::phaseChanged, this, [this] {
    // A sheet works on the open vault: it goes with it.
    if (sheet_) {
      // Done on each phase change, whatever the new phase is, and before the actions are updated.
      sheet_->reject();
    }
    updateActions();
  });
  // Whether biometrics can be used may change without a change of phase, so the actions are
  // refreshed here as well.
  connect(&app_, &shell::AppModel::changed, this, &SheetPresenter::updateActions);
}

// The sheets' models hold shares of this channel, so dropping the presenter's own share would not
// end it. It is closed explicitly because the callbacks sent through it capture the presenter.
SheetPresenter::~SheetPresenter() { replies_->close(); }

Sheet* SheetPresenter::openSheet() const { return sheet_; }
SettingsWindow* SheetPresenter::settingsWindow() const { return settingsWindow_; }
AboutWindow* SheetPresenter::aboutWindow() const { return aboutWindow_; }

void SheetPresenter::addFileCommands(QMenu* file, QAction* after) {
  QAction* before = nullptr;
  const auto actions = file->actions();
  const auto at = actions.indexOf(after);
  // Finds the action that follows the given one. In a menu of Open, Close, Quit with Close given,
  // the index is 1 and the new commands go before Quit. If the given action is last or not in the
  // menu, before stays null and insertAction appends at the end.
  if (at >= 0 && at + 1 < actions.size()) {
    before = actions[at + 1];
  }
  import_ = new QAction(tr("Import Vault…"), file);
  newVault_ = new QAction(tr("New Vault…"), file);
  file->insertAction(before, import_);
  // Inserted before the same action as the import command, so it lands just after it.
  file->insertAction(before, newVault_);
  connect(import_, &QAction::triggered, this, &SheetPresenter::openImportSheet);
  connect(newVault_, &QAction::triggered, this, &SheetPresenter::openNewVaultSheet);
  // The new actions start out enabled, so they are matched to the current phase at once.
  updateActions();
}

void SheetPresenter::addEditCommands(QMenu* edit) {
  settings_ = edit->addAction(tr("Settings…"));
  // Ctrl+, belongs to the terminal (it types a comma there, as in xterm).
  settings_->setShortcut(QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Comma));
  connect(settings_, &QAction::triggered, this, &SheetPresenter::showSettings);
  fingerprint_ = edit->addAction(shell::linuxWords(tr("Touch ID")) + tr(" Unlock…"));
  connect(fingerprint_, &QAction::triggered, this, &SheetPresenter::openFingerprintSheet);
  updateActions();
}

void SheetPresenter::addHelpCommands(QMenu* help) {
  about_ = help->addAction(tr("About Corvanthel"));
  connect(about_, &QAction::triggered, this, &SheetPresenter::showAbout);
}

// Runs on signals that can arrive before the menus are filled, hence the null checks. Settings and
// About are not touched, as they are available in every phase.
void SheetPresenter::updateActions() {
  const bool unlocked = app_.phase() == shell::AppModel::Phase::unlocked;
  for (QAction* action : {import_, newVault_}) {
    if (action != nullptr) {
      action->setEnabled(unlocked);
    }
  }
  if (fingerprint_ != nullptr) {
    fingerprint_->setEnabled(unlocked && app_.canUseBiometrics());
  }
}

void SheetPresenter::present(Sheet* sheet) {
  // One sheet at a time over the window.
  if (sheet_) {
    sheet_->reject();
  }
  // Closing deletes the sheet, which clears sheet_ unless another sheet has taken its place. Until
  // then the sheet belongs to the main window, its parent.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet_ = sheet;
  sheet->open();
}

void SheetPresenter::openExportSheet() {
  // The method is public and also answers a signal, so it can't rely on a disabled menu action to
  // keep it from running while locked.
  if (app_.phase() != shell::AppModel::Phase::unlocked || !app_.database()) {
    return;
  }
  auto* sheet =
      new ExportSheet(app_.database(), theme_, ExportSheetModel::applicationOptions(), &window_);
  // Told through the presenter's channel: the file may be written after the sheet closed.
  sheet->model().setWrittenNotice(replies_, [this](const QString& line) { app_.addNotice(line); });
  present(sheet);
}

void SheetPresenter::openImportSheet() {
  if (app_.phase() != shell::AppModel::Phase::unlocked || !app_.database()) {
    return;
  }
  auto* sheet = new ImportSheet(app_.database(), theme_, &window_);
  // Told through the presenter's channel rather than the sheet's: closing the sheet while
  // its import runs must not keep the lists and the tunnels on the old vault.
  sheet->model().setWrittenNotice(replies_, [this] { emit vaultContentsChanged(); });
  present(sheet);
}

void SheetPresenter::openNewVaultSheet() { openVaultEditor(std::nullopt); }

void SheetPresenter::openVaultEditor(std::optional<vault_store::VaultRecord> existing) {
  if (app_.phase() != shell::AppModel::Phase::unlocked || !app_.database()) {
    return;
  }
  auto* sheet = new VaultEditorSheet(app_.database(), std::move(existing), theme_, &window_);
  // One signal is tied straight to the other: a save in the editor is passed on as the presenter's
  // own vaultContentsChanged, for new and existing vaults alike.
  connect(sheet, &VaultEditorSheet::saved, this, &SheetPresenter::vaultContentsChanged);
  present(sheet);
}

void SheetPresenter::openFingerprintSheet() {
  // The same condition that enables the menu command, checked again for direct callers.
  if (app_.phase() != shell::AppModel::Phase::unlocked || !app_.canUseBiometrics()) {
    return;
  }
  present(new FingerprintSheet(app_, theme_, &window_));
}

void SheetPresenter::showSettings() {
  // A closed window has been deleted and its pointer is null, so the next call builds a new one.
  // An open window is kept, along with the tab it shows.
  if (!settingsWindow_) {
    settingsWindow_ = new SettingsWindow(app_, theme_, &SettingsWindow::revealFolder, &window_);
    settingsWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  settingsWindow_->show();
  settingsWindow_->raise();
  settingsWindow_->activateWindow();
}

void SheetPresenter::showSecuritySettings() {
  showSettings();
  // Safe to dereference because showSettings has just made sure that the window exists.
  settingsWindow_->tabs()->setCurrentWidget(settingsWindow_->securityPane());
}

void SheetPresenter::showAbout() {
  if (!aboutWindow_) {
    aboutWindow_ = new AboutWindow(theme_, &window_);
    aboutWindow_->setAttribute(Qt::WA_DeleteOnClose);
  }
  // These three calls also serve a window that is already open but lies behind others or is
  // minimised.
  aboutWindow_->show();
  aboutWindow_->raise();
  aboutWindow_->activateWindow();
}

}  // namespace corvanthel::settings
