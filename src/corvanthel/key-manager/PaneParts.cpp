#include "corvanthel/key-manager/PaneParts.h"

#include <QFontDatabase>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/widgets/IconTable.h"

namespace corvanthel::key_manager {

void fillBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

EmptyState emptyState(const QString& sentence) {
  EmptyState parts;
  parts.widget = new QWidget;
  auto* column = new QVBoxLayout(parts.widget);
  column->setSpacing(10);
  column->addStretch(1);
  parts.symbol = new QLabel;
  parts.symbol->setAlignment(Qt::AlignCenter);
  parts.text = corvanthel::shell::styledLabel(sentence, corvanthel::shell::TextStyle::callout);
  parts.text->setAlignment(Qt::AlignCenter);
  parts.text->setWordWrap(true);
  column->addWidget(parts.symbol);
  column->addWidget(parts.text);
  column->addStretch(1);
  return parts;
}

QLabel* badge(const QString& text, const corvanthel::shell::Palette& p) {
  auto* label = new QLabel(text);
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(QString("color:%1;background:%2;border-radius:8px;padding:3px 7px;")
                           .arg(p.textFaint.name(), p.fieldBackground.name()));
  QFont small = label->font();
  small.setPointSizeF(std::max(6.0, small.pointSizeF() - 3));
  label->setFont(small);
  label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return label;
}

QToolButton* symbolButton(QStringView symbol, const QColor& color, const QString& help) {
  auto* button = new QToolButton;
  button->setAutoRaise(true);
  button->setIcon(corvanthel::widgets::tintedIcon(symbol, color, 14));
  button->setToolTip(help);
  button->setAccessibleName(help);
  return button;
}

QFont monospaceCaption(const QFont& base) {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(std::max(6.0, base.pointSizeF() - 2));
  return mono;
}

void clearLayout(QVBoxLayout* rows) {
  while (auto* item = rows->takeAt(0)) {
    if (auto* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace corvanthel::key_manager
