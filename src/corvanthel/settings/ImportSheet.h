#pragma once
// The import sheet: choose an export file, type its passphrase, then either preview a
// merge and apply it, or replace the vault with the file. No button answers Return:
// a replace is never one key press away.

#include "corvanthel/settings/FileChooser.h"
#include "corvanthel/settings/ImportSheetModel.h"
#include "corvanthel/settings/Sheet.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanthel::settings {

class ImportSheet : public Sheet {
  Q_OBJECT

 public:
  static constexpr int kWidth = 440;

  ImportSheet(std::shared_ptr<vault_store::VaultDatabase> database, shell::ThemeManager& theme,
              QWidget* parent = nullptr);

  void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }
  void chooseFile();
  // The primary button: "Preview merge", "Replace…" or "Apply merge".
  void primaryAction();

  ImportSheetModel& model() { return model_; }
  QPushButton* fileButton() const { return fileButton_; }
  QLabel* exportedLabel() const { return exported_; }
  shell::RevealableSecureField* passphraseField() const { return passphrase_.field; }
  QPushButton* mergeSegment() const { return merge_; }
  QPushButton* replaceSegment() const { return replace_; }
  QLabel* modeNote() const { return modeNote_; }
  QWidget* previewBlock() const { return preview_; }
  QLabel* errorLabel() const { return error_; }
  QLabel* progressLabel() const { return progress_; }
  QPushButton* primaryButton() const { return primary_; }
  QPushButton* cancelButton() const { return cancel_; }

 signals:
  // After a replace or a merge was written, just before the sheet closes.
  void imported();

 protected:
  void applyTheme() override;

 private:
  void refresh();
  void fillPreview();

  ImportSheetModel model_;
  FileChooser chooser_ = exportFileOpener();
  QPushButton* fileButton_;
  QLabel* exported_;
  QWidget* choice_;
  LabeledSecureField passphrase_;
  QPushButton* merge_;
  QPushButton* replace_;
  QLabel* modeNote_;
  QWidget* preview_;
  QVBoxLayout* previewRows_;
  QLabel* error_;
  QLabel* progress_;
  QPushButton* cancel_;
  QPushButton* primary_;
};

}  // namespace corvanthel::settings
