#pragma once
// Opens the sheets and windows of this folder from the main window's menus: the export
// sheet (on each export request of the application model), the import sheet, the vault
// editor and the fingerprint sheet over the window while the vault is open; Settings
// and About as windows of their own, one of each, in every phase. A lock closes every
// open sheet.

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

#include "vault-store/VaultRecords.h"

class QAction;
class QMainWindow;
class QMenu;

namespace corvanthel::shell {
class AppModel;
class ReplyChannel;
class ThemeManager;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

class AboutWindow;
class Sheet;
class SettingsWindow;

class SheetPresenter : public QObject {
  Q_OBJECT

 public:
  SheetPresenter(QMainWindow& window, shell::AppModel& app, shell::ThemeManager& theme);
  ~SheetPresenter() override;

  // File: "Import Vault…" and "New Vault…" after the given action.
  void addFileCommands(QMenu* file, QAction* after);
  // "Settings…" and the fingerprint sheet's command.
  void addEditCommands(QMenu* edit);
  // "About Corvanthel".
  void addHelpCommands(QMenu* help);

  void openExportSheet();
  void openImportSheet();
  void openNewVaultSheet();
  // The vault editor for a new vault (none) or for the vault given.
  void openVaultEditor(std::optional<vault_store::VaultRecord> existing);
  void openFingerprintSheet();
  void showSettings();
  // Settings, showing its Security pane.
  void showSecuritySettings();
  void showAbout();

  QAction* importAction() const { return import_; }
  QAction* newVaultAction() const { return newVault_; }
  QAction* settingsAction() const { return settings_; }
  QAction* fingerprintAction() const { return fingerprint_; }
  QAction* aboutAction() const { return about_; }
  Sheet* openSheet() const;
  SettingsWindow* settingsWindow() const;
  AboutWindow* aboutWindow() const;

 signals:
  // A sheet changed what the vault holds: lists shown from it are read again. Said for
  // an import also when its sheet was closed while the import ran.
  void vaultContentsChanged();

 private:
  void present(Sheet* sheet);
  void updateActions();

  QMainWindow& window_;
  shell::AppModel& app_;
  shell::ThemeManager& theme_;
  QAction* import_ = nullptr;
  QAction* newVault_ = nullptr;
  QAction* settings_ = nullptr;
  QAction* fingerprint_ = nullptr;
  QAction* about_ = nullptr;
  // Notices of work that outlives its sheet.
  std::shared_ptr<shell::ReplyChannel> replies_;
  QPointer<Sheet> sheet_;
  QPointer<SettingsWindow> settingsWindow_;
  QPointer<AboutWindow> aboutWindow_;
};

}  // namespace corvanthel::settings
