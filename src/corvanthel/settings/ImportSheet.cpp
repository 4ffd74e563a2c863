/*
 * Leads through an import in two stages on one sheet. First a file is chosen, which brings up the
 * passphrase and the merge or replace choice; a merge then goes through a preview before it is
 * applied, while a replace starts from the first stage directly. The stage is not stored here:
 * refresh derives it from whether the model has an envelope and a preview. Each changed signal
 * from the model rebuilds the preview rows and then refreshes, and imported closes the sheet.
 */
#include "corvanthel/settings/ImportSheet.h"

#include <QButtonGroup>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/shell/Contrast.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::settings {
namespace {

// The last rule wins where two apply, so a chosen segment that is disabled keeps its accent
// background but takes the faint text colour. %4 serves as both background and border of the
// checked state, which makes the border vanish into the fill.
QString segmentStyle(const shell::Palette& p) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 5px 14px; }"
             "QPushButton:checked { background: %4; color: %6; border-color: %4; }"
             "QPushButton:disabled { color: %5; }")
      .arg(p.fieldBackground.name(), p.textPrimary.name(), p.borderStrong.name(), p.accent.name(),
           p.textFaint.name(), shell::textOnAccent(p).name());
}

}  // namespace

ImportSheet::ImportSheet(std::shared_ptr<vault_store::VaultDatabase> database,
                         shell::ThemeManager& theme, QWidget* parent)
    : Sheet(tr("Import vault"), kWidth, theme, parent), model_(std::move(database)) {
  auto* fileSection = new QVBoxLayout;
  fileSection->setSpacing(6);
  fileButton_ = sheetButton(QString(), this);
  exported_ = shell::styledLabel(QString(), shell::TextStyle::caption, this);
  fileSection->addWidget(fileButton_, 0, Qt::AlignLeft);
  fileSection->addWidget(exported_);
  body()->addLayout(fileSection);

  // Holds the passphrase, the mode segments and their note in one widget, so that refresh can show
  // or hide them together.
  choice_ = new QWidget(this);
  auto* choice = new QVBoxLayout(choice_);
  choice->setContentsMargins(0, 0, 0, 0);
  choice->setSpacing(14);
  passphrase_ = labeledSecureField(tr("Passphrase"), theme, choice_);
  choice->addWidget(passphrase_.block);
  auto* segments = new QHBoxLayout;
  segments->setSpacing(0);
  merge_ = sheetButton(ImportSheetModel::text(ImportSheetModel::Mode::merge), choice_);
  replace_ = sheetButton(ImportSheetModel::text(ImportSheetModel::Mode::replace), choice_);
  // A button group is exclusive by default, so checking one segment unchecks the other and a click
  // on the checked one leaves it checked.
  auto* group = new QButtonGroup(this);
  for (QPushButton* segment : {merge_, replace_}) {
    segment->setCheckable(true);
    group->addButton(segment);
    segments->addWidget(segment, 1);
  }
  // Programmatic checking does not emit clicked, so this sets only the look; the mode itself stays
  // with the model.
  merge_->setChecked(true);
  choice->addLayout(segments);
  modeNote_ = plainLine(QString(), contentWidth(), choice_);
  choice->addWidget(modeNote_);
  body()->addWidget(choice_);

  preview_ = new QWidget(this);
  previewRows_ = new QVBoxLayout(preview_);
  previewRows_->setContentsMargins(0, 0, 0, 0);
  previewRows_->setSpacing(6);
  body()->addWidget(preview_);

  error_ = plainLine(QString(), contentWidth(), this);
  progress_ = plainLine(QString(), contentWidth(), this);
  body()->addWidget(error_);
  body()->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = sheetButton(tr("Cancel"), this);
  primary_ = sheetButton(QString(), this);
  buttons->addWidget(cancel_);
  buttons->addWidget(primary_);
  footer()->addLayout(buttons);

  connect(fileButton_, &QPushButton::clicked, this, &ImportSheet::chooseFile);
  // Connected to clicked and not toggled: refresh sets the checked state from the model, and
  // toggled would send that straight back into setMode.
  connect(merge_, &QPushButton::clicked, this,
          [this] { model_.setMode(ImportSheetModel::Mode::merge); });
  connect(replace_, &QPushButton::clicked, this,
          [this] { model_.setMode(ImportSheetModel::Mode::replace); });
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(primary_, &QPushButton::clicked, this, &ImportSheet::primaryAction);
  // Whether the primary button can be pressed depends on the typed passphrase, so each edit runs
  // refresh again.
  connect(passphrase_.field, &shell::RevealableSecureField::textChanged, this,
          &ImportSheet::refresh);
  // The rows are rebuilt first because refresh ends by fitting the sheet's height, which has to
  // take them into account.
  connect(&model_, &ImportSheetModel::changed, this, [this] {
    fillPreview();
    refresh();
  });
  // Listeners hear of the import before the dialog starts to close.
  connect(&model_, &ImportSheetModel::imported, this, [this] {
    emit imported();
    accept();
  });
  // Needs all widgets and connections in place, as it styles them, fills the preview and
  // refreshes.
  applyTheme();
}

void ImportSheet::chooseFile() {
  if (model_.working()) {
    return;
  }
  // The chooser may answer after the sheet has been closed and destroyed, so the callback checks a
  // guarded pointer. An empty path means the user cancelled, and the file chosen before then
  // stays.
  QPointer<ImportSheet> self(this);
  chooser_(this, QString(), [self](const QString& path) {
    if (self && !path.isEmpty()) {
      // The path is converted to the file system's own bytes here, and refresh uses the matching
      // decodeName for display, so names outside ASCII survive both ways.
      self->model_.chooseFile(std::filesystem::path(QFile::encodeName(path).toStdString()));
    }
  });
}

// The same button serves both stages. With a preview on show it applies that plan and needs no
// passphrase; without one it passes the passphrase on, and the model's mode decides between
// previewing and replacing.
void ImportSheet::primaryAction() {
  if (model_.preview()) {
    model_.applyMerge();
  } else {
    model_.previewOrReplace(passphrase_.field->text());
  }
}

// Rebuilds the preview from nothing each time, so it can be called repeatedly, whether the preview
// has appeared, changed or gone. Without a preview it only clears the old rows.
void ImportSheet::fillPreview() {
  // Taking an item out of a layout does not delete its widget, so widgets and items are freed
  // separately. takeAt returns null once the layout is empty, which ends the loop.
  while (QLayoutItem* item = previewRows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      delete widget;
    } else if (QLayout* row = item->layout()) {
      // The labels of a count row are children of preview_, not of the row's layout, so deleting
      // the layout alone would leave them on screen. The stretch between them has no widget, and
      // deleting null does nothing.
      while (QLayoutItem* cell = row->takeAt(0)) {
        delete cell->widget();
        delete cell;
      }
    }
    // For a count row the item is the nested layout itself, so this frees it after its cells.
    delete item;
  }
  if (!model_.preview()) {
    return;
  }
  const shell::Palette& p = theme().palette();
  QLabel* title = shell::styledLabel(tr("Merge preview"), shell::TextStyle::callout, preview_);
  QFont bold = title->font();
  bold.setWeight(QFont::DemiBold);
  title->setFont(bold);
  shell::setTextColor(title, p.textSecondary);
  previewRows_->addWidget(title);
  // Refers into the model's preview without copying, so it holds only as long as that preview
  // stays in place during this call.
  const auto& plan = model_.preview()->plan;
  for (const auto& row : ImportSheetModel::countRows(plan)) {
    auto* line = new QHBoxLayout;
    QLabel* name = shell::styledLabel(row.title, shell::TextStyle::footnote, preview_);
    QLabel* count =
        shell::styledLabel(QString::number(row.count), shell::TextStyle::footnote, preview_);
    QFont digits = count->font();
    digits.setFamily(QStringLiteral("monospace"));
    count->setFont(digits);
    shell::setTextColor(name, p.textMuted);
    shell::setTextColor(count, p.textPrimary);
    line->addWidget(name);
    // The stretch pushes the number to the right edge, so the counts line up in a column whatever
    // the length of their titles.
    line->addStretch(1);
    line->addWidget(count);
    previewRows_->addLayout(line);
  }
  for (const QString& conflict : ImportSheetModel::conflictLines(plan)) {
    QLabel* line = shell::styledLabel(conflict, shell::TextStyle::caption, preview_);
    shell::setTextColor(line, p.textFaint);
    previewRows_->addWidget(line);
  }
}

// Brings each widget in line with the model and can be run at any time. The preview replaces the
// file button, the export line and the choice block, so the two stages never show together.
void ImportSheet::refresh() {
  const shell::Palette& p = theme().palette();
  const bool working = model_.working();
  const auto& file = model_.file();
  // Only the file's name is shown, without its folder.
  fileButton_->setText(file ? QFileInfo(QFile::decodeName(file->c_str())).fileName()
                            : tr("Choose a .corvanthel file…"));
  const bool hasPreview = model_.preview().has_value();
  fileButton_->setVisible(!hasPreview);
  fileButton_->setEnabled(!working);
  exported_->setVisible(!hasPreview && model_.envelope().has_value());
  // Without an envelope the label keeps its old text, which does no harm because the line above
  // has hidden it.
  if (model_.envelope()) {
    exported_->setText(ImportSheetModel::exportedLine(*model_.envelope()));
  }
  choice_->setVisible(!hasPreview && model_.envelope().has_value());
  passphrase_.field->setEnabled(!working);
  merge_->setEnabled(!working);
  replace_->setEnabled(!working);
  // The segments follow the model's mode, so a mode set from elsewhere shows here too; the group
  // unchecks the other one.
  const bool replacing = model_.mode() == ImportSheetModel::Mode::replace;
  (replacing ? replace_ : merge_)->setChecked(true);
  modeNote_->setText(
      replacing ? QStringLiteral("⚠ ") + tr("Replace erases the current vault and loads the "
                                            "file's contents in its place. This can't be undone.")
                : tr("Merge keeps newer records on both sides and adds anything missing; "
                     "you'll see a summary before it's applied."));
  shell::setTextColor(modeNote_, replacing ? p.dangerText : p.textMuted);
  preview_->setVisible(hasPreview);
  error_->setText(model_.error());
  error_->setVisible(!model_.error().isEmpty());
  QString busy;
  // With no operation running the text stays empty, and that is what hides the progress line
  // below.
  switch (model_.operation()) {
    case ImportSheetModel::Operation::none:
      break;
    case ImportSheetModel::Operation::reading:
      busy = tr("Reading the file…");
      break;
    case ImportSheetModel::Operation::previewing:
      busy = tr("Opening the file and planning the merge…");
      break;
    case ImportSheetModel::Operation::replacing:
      busy = tr("Opening the file and replacing the vault…");
      break;
    case ImportSheetModel::Operation::applying:
      busy = tr("Applying the merge…");
      break;
  }
  progress_->setText(busy);
  progress_->setVisible(!busy.isEmpty());
  // Applying a finished preview needs only an idle model. Before that the model's canStart
  // decides, with the current passphrase as its input.
  if (hasPreview) {
    primary_->setText(tr("Apply merge"));
    primary_->setEnabled(!working);
  } else {
    primary_->setText(replacing ? tr("Replace…") : tr("Preview merge"));
    primary_->setEnabled(model_.canStart(passphrase_.field->text()));
  }
  // A copy of the palette, so that the danger colour marks just this button. It applies only while
  // a replace can be started from the first stage; a preview gets the normal accent.
  shell::Palette tint = p;
  if (!hasPreview && replacing) {
    tint.accent = p.dangerText;
    // A factor of 115 divides the brightness by 1.15, so a value of 230 becomes about 200 for the
    // hover shade.
    tint.accentHover = p.dangerText.darker(115);
  }
  shell::styleButton(primary_, tint, true);
  fitHeight();
}

void ImportSheet::applyTheme() {
  Sheet::applyTheme();
  const shell::Palette& p = theme().palette();
  shell::styleLinkButton(fileButton_, p.accentLight);
  shell::setTextColor(exported_, p.textFaint);
  passphrase_.applyTheme(p);
  merge_->setStyleSheet(segmentStyle(p));
  replace_->setStyleSheet(segmentStyle(p));
  shell::setTextColor(error_, p.dangerText);
  shell::setTextColor(progress_, p.textMuted);
  shell::styleButton(cancel_, p, false);
  // The preview labels take their colours when they are created, so a theme change has to build
  // them again. It comes before refresh, which measures the height.
  fillPreview();
  refresh();
}

}  // namespace corvanthel::settings
