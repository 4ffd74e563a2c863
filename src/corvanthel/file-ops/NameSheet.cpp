/*
 * Builds a small modal form for one name and keeps its confirm button in step with the text. An
 * edit goes through textChanged(), which trims the text, asks problemOf() and shows or hides the
 * reason. Confirming goes through commit(), which repeats the same trim and check on the current
 * text before it emits the name and closes.
 */
#include "corvanthel/file-ops/NameSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/file-ops/SheetPlace.h"
#include "corvanthel/file-pane/NameCheck.h"
#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::file_ops {

NameSheet::NameSheet(const QString& title, const QString& place, const QString& actionLabel,
                     std::optional<std::size_t> maxNameBytes, shell::ThemeManager& theme,
                     QWidget* parent)
    : QDialog(parent), maxNameBytes_(maxNameBytes) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(title);
  const shell::Palette& p = theme.palette();
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, p.raisedSurface);
  setPalette(colours);
  setFixedWidth(kWidth);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(14);
  auto* heading = shell::styledLabel(title, shell::TextStyle::headline, this);
  shell::setTextColor(heading, p.textPrimary);
  column->addWidget(heading);
  // The line gets the width left between the side margins: 340 - 20 - 20 = 300.
  place_ = sheetPlaceLine(place, kWidth - 40, p, this);
  column->addWidget(place_);

  field_ = new QLineEdit(this);
  field_->setPlaceholderText(tr("Name"));
  column->addWidget(field_);
  problem_ = shell::styledLabel(QString(), shell::TextStyle::caption, this);
  problem_->setWordWrap(true);
  shell::setTextColor(problem_, p.dangerText);
  problem_->hide();
  column->addWidget(problem_);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(tr("Cancel"), this);
  // Push buttons in a QDialog are auto-default, so a focused Cancel would take Enter; this leaves
  // Enter with the confirm button.
  cancel_->setAutoDefault(false);
  shell::styleButton(cancel_, p, false);
  confirm_ = new QPushButton(actionLabel, this);
  confirm_->setDefault(true);
  shell::styleButton(confirm_, p, true);
  buttons->addWidget(cancel_);
  buttons->addWidget(confirm_);
  column->addLayout(buttons);

  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm_, &QPushButton::clicked, this, &NameSheet::commit);
  connect(field_, &QLineEdit::textChanged, this, &NameSheet::textChanged);
  // No edit has happened yet, so this first call is what disables the confirm button for the empty
  // field.
  textChanged();
}

void NameSheet::textChanged() {
  const QString name = file_pane::trimmedTypedName(field_->text());
  const auto problem = problemOf(name);
  problem_->setText(problem.value_or(QString()));
  problem_->setVisible(problem.has_value());
  confirm_->setEnabled(!name.isEmpty() && !problem);
  // The problem line appears, wraps and disappears, so the sheet's height has to follow it.
  adjustSize();
}

std::optional<QString> NameSheet::problemOf(const QString& name) const {
  return file_pane::typedNameProblem(name, maxNameBytes_);
}

void NameSheet::commit() {
  const QString name = file_pane::trimmedTypedName(field_->text());
  // This method is public and can be called while the button is disabled, so the check is made
  // again here.
  if (name.isEmpty() || problemOf(name)) return;
  emit committed(name);
  accept();
}

}  // namespace corvanthel::file_ops
