/*
 * Asks for a passphrase twice, then for a target file, and hands both to the export model. A click
 * runs the model's check before the file chooser opens, and the export starts only from the
 * chooser's callback. What the sheet shows meanwhile is worked out afresh by refresh, from the
 * model's error and working state and the passphrase field. The model's exported signal closes the
 * sheet as accepted.
 */
#include "corvanthel/settings/ExportSheet.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::settings {

ExportSheet::ExportSheet(std::shared_ptr<vault_store::VaultDatabase> database,
                         shell::ThemeManager& theme, ExportSheetModel::Options options,
                         QWidget* parent)
    : Sheet(tr("Export vault"), kWidth, theme, parent),
      model_(std::move(database), std::move(options)) {
  // The one rich text of the sheet, made from constants only.
  explanation_ = plainLine(QString(), contentWidth(), this);
  explanation_->setTextFormat(Qt::RichText);
  explanation_->setText(
      tr("Saves an encrypted backup of every vault, host, key, and known host. Anyone "
         "with this file <b>and</b> its passphrase can read all of it — choose a "
         "strong passphrase and store it safely."));
  body()->addWidget(explanation_);
  passphrase_ = labeledSecureField(tr("Passphrase"), theme, this);
  confirm_ = labeledSecureField(tr("Confirm passphrase"), theme, this);
  body()->addWidget(passphrase_.block);
  body()->addWidget(confirm_.block);
  error_ = plainLine(QString(), contentWidth(), this);
  body()->addWidget(error_);
  progress_ = plainLine(tr("Exporting… The passphrase is being stretched and the file sealed."),
                        contentWidth(), this);
  body()->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = sheetButton(tr("Cancel"), this);
  export_ = sheetButton(tr("Export…"), this);
  // Makes the Return key in the dialog press Export.
  export_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(export_);
  footer()->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(export_, &QPushButton::clicked, this, &ExportSheet::exportVault);
  // The confirmation field isn't connected, because refresh doesn't look at it; the two texts are
  // compared by the model only on a click.
  connect(passphrase_.field, &shell::RevealableSecureField::textChanged, this,
          &ExportSheet::refresh);
  connect(&model_, &ExportSheetModel::changed, this, &ExportSheet::refresh);
  connect(&model_, &ExportSheetModel::exported, this, &QDialog::accept);
  // Comes last because it touches each label, field and button made above. Its closing refresh
  // also sets the opening state: Export is disabled while the passphrase is empty.
  applyTheme();
}

void ExportSheet::exportVault() {
  const QString passphrase = passphrase_.field->text();
  // The tests run from left to right, so the model's check isn't called for an empty passphrase or
  // during a running export.
  if (passphrase.isEmpty() || model_.working() ||
      !model_.check(passphrase, confirm_.field->text())) {
    return;
  }
  // The chooser may answer after the sheet is gone. The guarded pointer is then null and the
  // callback returns without touching the model.
  QPointer<ExportSheet> self(this);
  chooser_(this, ExportSheetModel::suggestedFileName(std::chrono::system_clock::now()),
           [self](const QString& path) {
             // The pointer is tested before anything else is used. An empty path starts nothing
             // and leaves the sheet open with its fields as they are.
             if (!self || path.isEmpty()) {
               return;
             }
             // The passphrase as it is when the export starts.
             self->model_.start(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                self->passphrase_.field->text());
           });
}

// Sets the whole visible state each time instead of tracking changes, so it can be called at any
// moment once the widgets exist.
void ExportSheet::refresh() {
  error_->setText(model_.error());
  error_->setVisible(!model_.error().isEmpty());
  progress_->setVisible(model_.working());
  export_->setEnabled(!passphrase_.field->text().isEmpty() && !model_.working());
  // Must follow the visibility changes: the error and progress lines take up height only while
  // shown.
  fitHeight();
}

void ExportSheet::applyTheme() {
  Sheet::applyTheme();
  const shell::Palette& p = theme().palette();
  shell::setTextColor(explanation_, p.textMuted);
  passphrase_.applyTheme(p);
  confirm_.applyTheme(p);
  shell::setTextColor(error_, p.dangerText);
  shell::setTextColor(progress_, p.textMuted);
  shell::styleButton(cancel_, p, false);
  shell::styleButton(export_, p, true);
  refresh();
}

}  // namespace corvanthel::settings
