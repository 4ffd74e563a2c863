#pragma once
// The export sheet: a passphrase typed twice, then a file to save to; the export runs
// on a worker while the sheet says so, and the sheet closes when the file is written.

#include "corvanthel/settings/ExportSheetModel.h"
#include "corvanthel/settings/FileChooser.h"
#include "corvanthel/settings/Sheet.h"

class QLabel;
class QPushButton;

namespace corvanthel::settings {

class ExportSheet : public Sheet {
  Q_OBJECT

 public:
  static constexpr int kWidth = 420;

  ExportSheet(std::shared_ptr<vault_store::VaultDatabase> database, shell::ThemeManager& theme,
              ExportSheetModel::Options options = ExportSheetModel::applicationOptions(),
              QWidget* parent = nullptr);

  void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  // "Export…": checks the passphrases, asks for the file, starts the export.
  void exportVault();

  ExportSheetModel& model() { return model_; }
  shell::RevealableSecureField* passphraseField() const { return passphrase_.field; }
  shell::RevealableSecureField* confirmField() const { return confirm_.field; }
  QLabel* errorLabel() const { return error_; }
  QLabel* progressLabel() const { return progress_; }
  QPushButton* exportButton() const { return export_; }
  QPushButton* cancelButton() const { return cancel_; }

 protected:
  void applyTheme() override;

 private:
  void refresh();

  ExportSheetModel model_;
  FileChooser chooser_ = exportFileSaver();
  QLabel* explanation_;
  LabeledSecureField passphrase_;
  LabeledSecureField confirm_;
  QLabel* error_;
  QLabel* progress_;
  QPushButton* cancel_;
  QPushButton* export_;
};

}  // namespace corvanthel::settings
