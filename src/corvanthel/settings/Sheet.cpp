/*
 * Provides the common dialog that sheets are built on, and the small widgets placed in them. The
 * constructor sets up the frame, the header and the theme connection; a subclass then fills body()
 * and footer() and extends applyTheme. Widgets belong to their Qt parents, and the pointers kept
 * here only refer to them.
 */
#include "corvanthel/settings/Sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/RevealableSecureField.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::settings {

Sheet::Sheet(const QString& title, int width, shell::ThemeManager& theme, QWidget* parent)
    : QDialog(parent), theme_(theme), width_(width) {
  setWindowModality(Qt::WindowModal);
  setWindowTitle(title);
  // The 20 is the side padding that contentWidth() takes off twice: a sheet 420 wide leaves 380
  // for its rows.
  frame_ = new corvanthel::widgets::SheetFrame(this, width, {20, 14});
  auto* header = new QHBoxLayout;
  title_ = shell::styledLabel(title, shell::TextStyle::title3, this);
  close_ = new QToolButton(this);
  close_->setText(QStringLiteral("✕"));
  close_->setAutoRaise(true);
  close_->setToolTip(tr("Close"));
  close_->setCursor(Qt::PointingHandCursor);
  connect(close_, &QToolButton::clicked, this, &QDialog::reject);
  header->addWidget(title_);
  header->addStretch(1);
  header->addWidget(close_);
  frame_->header()->addLayout(header);
  // Only connected, not called: a virtual call from this constructor would run Sheet's own
  // version, before a subclass has any rows. The first colouring therefore has to come once the
  // subclass is built; later theme changes reach its override through this lambda.
  connect(&theme_, &shell::ThemeManager::currentChanged, this, [this] { applyTheme(); });
}

QVBoxLayout* Sheet::body() const { return frame_->rows(); }
QVBoxLayout* Sheet::footer() const { return frame_->footer(); }

void Sheet::applyTheme() {
  const shell::Palette& p = theme_.palette();
  QPalette colors = shell::controlPalette(p);
  // Only the window role differs from the ordinary control palette, which lifts the sheet off the
  // window behind it.
  colors.setColor(QPalette::Window, p.raisedSurface);
  setPalette(colors);
  setAutoFillBackground(true);
  shell::setTextColor(title_, p.textPrimary);
  // The colour is written into the style sheet as text, so it has to be rebuilt on each theme
  // change; a new palette alone would not alter it.
  close_->setStyleSheet(
      QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }")
          .arg(p.textMuted.name()));
}

// The frame's layout sizes the sheet; this only makes it happen now rather than on the
// next pass of the event loop.
void Sheet::fitHeight() { layout()->activate(); }

// Needs a value filled by labeledSecureField, since the pointers are null by default. The secret
// field is not coloured here; it was given the theme manager when it was made.
void LabeledSecureField::applyTheme(const shell::Palette& p) const {
  shell::setTextColor(caption, p.textMuted);
  frame->setColors(p.fieldBackground, p.borderStrong);
}

// Returns plain pointers, so copying the struct copies no widgets. The block belongs to the parent
// and owns the rest; the caller still has to put the block into a layout.
LabeledSecureField labeledSecureField(const QString& label, shell::ThemeManager& theme,
                                      QWidget* parent) {
  LabeledSecureField parts;
  parts.block = new QWidget(parent);
  auto* column = new QVBoxLayout(parts.block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  parts.caption = shell::styledLabel(label, shell::TextStyle::caption, parts.block);
  parts.field = new shell::RevealableSecureField(label, theme, nullptr, parts.block);
  parts.frame = new shell::FieldFrame(parts.field, parts.block);
  parts.frame->layout()->setContentsMargins(8, 8, 8, 8);
  column->addWidget(parts.caption);
  column->addWidget(parts.frame);
  return parts;
}

QPushButton* sheetButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  // A push button inside a QDialog is auto-default unless told otherwise, and Return could then
  // press it.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

QLabel* plainLine(const QString& text, int width, QWidget* parent) {
  QLabel* label = shell::styledLabel(text, shell::TextStyle::footnote, parent);
  label->setWordWrap(true);
  // A wrapped label takes its height from its width: a fixed width gives it the lines
  // it needs.
  label->setFixedWidth(width);
  return label;
}

}  // namespace corvanthel::settings
