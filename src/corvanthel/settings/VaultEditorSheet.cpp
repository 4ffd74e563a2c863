/*
 * Builds the dialog for a vault's name and colour tag and keeps its widgets in step with a model
 * that holds the state. Typing, a swatch click and the save press go to the model through
 * connections; a change the model reports comes back through refresh, which rewrites the widgets
 * from it. Once the model reports a stored record, the sheet passes that record on and then
 * accepts itself. Colours come from applyTheme, which needs the widgets to exist and ends with a
 * refresh.
 */
#include "corvanthel/settings/VaultEditorSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::settings {
namespace {

// Diameter of the filled circle. Radius 11 plus 3 for the ring gives 14, half of the 28 by 28 size
// hint, so a larger value here needs a larger hint too.
constexpr qreal kSwatch = 22;

}  // namespace

ColorSwatch::ColorSwatch(vault_core::VaultColor color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
  setCheckable(true);
  // Swatches with the same parent form one group, so checking one unchecks the one chosen before.
  setAutoExclusive(true);
  setCursor(Qt::PointingHandCursor);
  const std::string_view name = vault_core::text(color);
  // The length is passed along because a string_view need not end in a null character.
  setToolTip(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
  setFixedSize(sizeHint());
}

void ColorSwatch::setColors(const QColor& fill, const QColor& ring) {
  fill_ = fill;
  ring_ = ring;
  update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  p.drawEllipse(centre, kSwatch / 2, kSwatch / 2);
  if (isChecked()) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ring_, 2));
    // The radius is 11 + 3 - 1 = 13; the 2-wide pen straddles it from 12 to 14, which leaves a gap
    // of 1 around the fill and ends at the widget's edge.
    p.drawEllipse(centre, kSwatch / 2 + 3 - 1, kSwatch / 2 + 3 - 1);
  }
}

// Compares squared distances, so clicks outside the ring's circle miss: the corner (0, 0) lies
// (-14, -14) from the centre, and 392 is more than 196.
bool ColorSwatch::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) - QRectF(rect()).center();
  return d.x() * d.x() + d.y() * d.y() <= (kSwatch / 2 + 3) * (kSwatch / 2 + 3);
}

// The title tests `existing` in the base initialiser, which runs before the model takes the value
// by move.
VaultEditorSheet::VaultEditorSheet(std::shared_ptr<vault_store::VaultDatabase> database,
                                   std::optional<vault_store::VaultRecord> existing,
                                   shell::ThemeManager& theme, QWidget* parent)
    : Sheet(existing ? tr("Edit vault") : tr("New vault"), kWidth, theme, parent),
      model_(std::move(database), std::move(existing)) {
  body()->setSpacing(16);
  auto* nameBlock = new QVBoxLayout;
  nameBlock->setSpacing(4);
  nameCaption_ = shell::styledLabel(tr("Name"), shell::TextStyle::caption, this);
  name_ = new QLineEdit(model_.name(), this);
  name_->setPlaceholderText(tr("Production"));
  name_->setFrame(false);
  nameFrame_ = new shell::FieldFrame(name_, this);
  nameFrame_->layout()->setContentsMargins(8, 8, 8, 8);
  nameBlock->addWidget(nameCaption_);
  nameBlock->addWidget(nameFrame_);
  body()->addLayout(nameBlock);

  auto* colorBlock = new QVBoxLayout;
  colorBlock->setSpacing(6);
  colorCaption_ = shell::styledLabel(tr("Color"), shell::TextStyle::caption, this);
  colorBlock->addWidget(colorCaption_);
  auto* row = new QHBoxLayout;
  row->setSpacing(10 - 6);  // the swatches carry 3 points of ring room on each side
  for (vault_core::VaultColor color : vault_core::allCases<vault_core::VaultColor>()) {
    auto* swatch = new ColorSwatch(color, this);
    swatch->setChecked(color == model_.color());
    // setChecked does not emit clicked, so neither the line above nor refresh writes a colour back
    // to the model.
    connect(swatch, &ColorSwatch::clicked, this, [this, color] { model_.setColor(color); });
    swatches_.push_back(swatch);
    row->addWidget(swatch);
  }
  row->addStretch(1);
  colorBlock->addLayout(row);
  body()->addLayout(colorBlock);

  error_ = plainLine(QString(), contentWidth(), this);
  progress_ = plainLine(tr("Saving…"), contentWidth(), this);
  body()->addWidget(error_);
  body()->addWidget(progress_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = sheetButton(tr("Cancel"), this);
  save_ = sheetButton(model_.isNew() ? tr("Create") : tr("Save"), this);
  save_->setDefault(true);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  footer()->addLayout(buttons);

  connect(name_, &QLineEdit::textChanged, &model_, &VaultEditorModel::setName);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(save_, &QPushButton::clicked, &model_, &VaultEditorModel::save);
  connect(&model_, &VaultEditorModel::changed, this, &VaultEditorSheet::refresh);
  // The record goes out before accept, so listeners hear of it ahead of the dialog's own closing
  // signals.
  connect(&model_, &VaultEditorModel::saved, this, [this](const vault_store::VaultRecord& record) {
    emit saved(record);
    accept();
  });
  // Must stay last: it uses the labels, swatches and buttons created above.
  applyTheme();
}

void VaultEditorSheet::refresh() {
  for (ColorSwatch* swatch : swatches_) {
    swatch->setChecked(swatch->color() == model_.color());
  }
  name_->setEnabled(!model_.working());
  save_->setEnabled(model_.canSave());
  error_->setText(model_.error());
  error_->setVisible(!model_.error().isEmpty());
  progress_->setVisible(model_.working());
  // Comes after the error and progress lines are shown or hidden, since both take up height in the
  // body.
  fitHeight();
}

void VaultEditorSheet::applyTheme() {
  Sheet::applyTheme();
  const shell::Palette& p = theme().palette();
  shell::setTextColor(nameCaption_, p.textMuted);
  shell::setTextColor(colorCaption_, p.textMuted);
  nameFrame_->setColors(p.fieldBackground, p.borderSubtle);
  QPalette field = name_->palette();
  field.setColor(QPalette::Base, p.fieldBackground);
  field.setColor(QPalette::Text, p.textPrimary);
  field.setColor(QPalette::PlaceholderText, p.textFaint);
  name_->setPalette(field);
  for (ColorSwatch* swatch : swatches_) {
    swatch->setColors(theme().vaultTagColor(std::string(vault_core::text(swatch->color()))), p.textPrimary);
  }
  shell::setTextColor(error_, p.dangerText);
  shell::setTextColor(progress_, p.textMuted);
  shell::styleButton(cancel_, p, false);
  shell::styleButton(save_, p, true);
  refresh();
}

}  // namespace corvanthel::settings
