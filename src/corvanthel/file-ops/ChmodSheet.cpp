/*
 * Keeps one mode, mode_, behind an octal field and nine checkboxes. An edit in either goes through
 * setMode(), which stores the new value and has showMode() write it back to the widgets. Edits are
 * heard through textEdited and clicked, which Qt sends for the user's actions and not for
 * setText() or setChecked(), so the write-back does not start another round. Apply sends the mode
 * and the folder choice out in one signal; Cancel closes the sheet without it.
 */
#include "corvanthel/file-ops/ChmodSheet.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/file-ops/ChmodMode.h"
#include "corvanthel/file-ops/OpsTexts.h"
#include "corvanthel/file-ops/SheetPlace.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"


namespace corvanthel::file_ops {

ChmodSheet::ChmodSheet(std::uint16_t mode, bool isDirectory, const QString& place,
                       shell::ThemeManager& theme, QWidget* parent)
    : QDialog(parent), mode_(mode) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(tr("Permissions"));
  const shell::Palette& p = theme.palette();
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, p.raisedSurface);
  colours.setColor(QPalette::WindowText, p.textSecondary);
  setPalette(colours);
  setFixedWidth(kWidth);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* heading = shell::styledLabel(tr("Permissions"), shell::TextStyle::headline, this);
  shell::setTextColor(heading, p.textPrimary);
  column->addWidget(heading);
  // The place line gets the width between the column's side margins: 320 less 2 * 20 is 280.
  place_ = sheetPlaceLine(place, kWidth - 40, p, this);
  column->addWidget(place_);

  auto* octalRow = new QHBoxLayout;
  octalRow->setSpacing(8);
  auto* octalLabel = new QLabel(tr("Octal"), this);
  shell::setTextColor(octalLabel, p.textSecondary);
  octal_ = new QLineEdit(this);
  octal_->setPlaceholderText(QStringLiteral("644"));
  octal_->setFixedWidth(70);
  octal_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  octalRow->addWidget(octalLabel);
  octalRow->addWidget(octal_);
  octalRow->addStretch(1);
  column->addLayout(octalRow);

  const char* bitTitles[] = {"r", "w", "x"};
  for (int row = 0; row < 3; ++row) {
    const PermissionRow& bits = kPermissionRows[row];
    auto* line = new QHBoxLayout;
    line->setSpacing(14);
    auto* title = new QLabel(tr(bits.title), this);
    title->setFixedWidth(72);
    shell::setTextColor(title, p.textSecondary);
    line->addWidget(title);
    const std::uint16_t masks[] = {bits.read, bits.write, bits.execute};
    for (int bit = 0; bit < 3; ++bit) {
      auto* box = new QCheckBox(QString::fromLatin1(bitTitles[bit]), this);
      boxes_[row * 3 + bit] = box;
      // Each box captures its own mask but reads mode_ at the click, so it builds on earlier
      // edits: Owner x turned on over 0644 gives 0644 | 0100, which is 0744.
      const std::uint16_t mask = masks[bit];
      connect(box, &QCheckBox::clicked, this,
              [this, mask](bool on) { setMode(withBits(mode_, mask, on)); });
      line->addWidget(box);
    }
    line->addStretch(1);
    column->addLayout(line);
  }
  if (isDirectory) {
    // For a file recursive_ stays null, which recursive() reads as false.
    recursive_ = new QCheckBox(tr("Apply to enclosed items"), this);
    column->addWidget(recursive_);
  }

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setAutoDefault(false);
  shell::styleButton(cancel_, p, false);
  apply_ = new QPushButton(tr("Apply"), this);
  apply_->setDefault(true);
  shell::styleButton(apply_, p, true);
  buttons->addWidget(cancel_);
  buttons->addWidget(apply_);
  column->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(apply_, &QPushButton::clicked, this, &ChmodSheet::apply);
  connect(octal_, &QLineEdit::textEdited, this,
          [this](const QString& typed) { setMode(modeFromTyped(typed, mode_)); });
  // The field shows the mode again once the typing is done.
  connect(octal_, &QLineEdit::editingFinished, this, &ChmodSheet::showMode);
  // showMode() touches the field and all nine boxes, so it runs only after they exist.
  showMode();
}

bool ChmodSheet::recursive() const { return recursive_ && recursive_->isChecked(); }

void ChmodSheet::setMode(std::uint16_t mode) {
  mode_ = mode;
  showMode();
}

// A field without octal digits reads as 0xFFFF here, above the 07777 that four digits can reach,
// so it is refilled with the mode. Typing 6, 4, 4 gives 06, 064 and 0644 in turn, and each text
// stands as typed.
void ChmodSheet::showMode() {
  const QString text = octalMode(mode_);
  // While the person types, a text that already gives the mode stays as typed.
  if (!octal_->hasFocus() || modeFromTyped(octal_->text(), 0xFFFF) != mode_) octal_->setText(text);
  for (int row = 0; row < 3; ++row) {
    const PermissionRow& bits = kPermissionRows[row];
    const std::uint16_t masks[] = {bits.read, bits.write, bits.execute};
    for (int bit = 0; bit < 3; ++bit) boxes_[row * 3 + bit]->setChecked(hasBits(mode_, masks[bit]));
  }
}

void ChmodSheet::apply() {
  // The signal goes out before accept(), so listeners have the values before the dialog reports
  // that it finished.
  emit applied(mode_, recursive());
  accept();
}

}  // namespace corvanthel::file_ops
