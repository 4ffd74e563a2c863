/*
 * Lays out a symbol and a frameless line edit in one row and paints the strip behind them. Return
 * in the field emits submitted with its text, and setPathText writes the other way, so the field's
 * own text is the bar's sole copy of the path. Colours come from the theme at construction and
 * again on each currentChanged.
 */
#include "corvanthel/file-pane/PathBar.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>

#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::file_pane {

PathBar::PathBar(corvanthel::shell::ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(8, 5, 8, 5);
  line->setSpacing(6);
  symbol_ = new QLabel(this);
  field_ = new QLineEdit(this);
  field_->setFrame(false);
  field_->setPlaceholderText(tr("Path"));
  field_->setAccessibleName(tr("Path"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(
      corvanthel::shell::styledFont(corvanthel::shell::TextStyle::caption).pointSizeF());
  field_->setFont(mono);
  line->addWidget(symbol_);
  line->addWidget(field_, 1);
  connect(field_, &QLineEdit::returnPressed, this, [this] { emit submitted(field_->text()); });
  connect(&theme_, &corvanthel::shell::ThemeManager::currentChanged, this, &PathBar::applyTheme);
  applyTheme();
}

// Setting the text from code does not raise returnPressed, so showing a path never submits it.
void PathBar::setPathText(const QString& text) { field_->setText(text); }

void PathBar::applyTheme() {
  const auto& palette = theme_.palette();
  symbol_->setPixmap(
      corvanthel::widgets::tintedSymbol(u"terminal", palette.textFaint, 11, devicePixelRatioF()));
  QPalette colors = field_->palette();
  // A transparent base lets the background filled by paintEvent show through the field.
  colors.setColor(QPalette::Base, Qt::transparent);
  colors.setColor(QPalette::Text, palette.textPrimary);
  colors.setColor(QPalette::PlaceholderText, palette.textFaint);
  field_->setPalette(colors);
  // paintEvent reads the theme itself, so the strip needs a repaint to pick up new colours.
  update();
}

void PathBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const auto& palette = theme_.palette();
  painter.fillRect(rect(), palette.fieldBackground);
  painter.fillRect(QRect(0, height() - 1, width(), 1), palette.borderSubtle);
}

}  // namespace corvanthel::file_pane
