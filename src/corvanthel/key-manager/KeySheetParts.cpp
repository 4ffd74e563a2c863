/*
 * Builds the widgets the key sheets share and hands back pointers to their parts, so the caller
 * can fill, colour and watch them. The functions share no state and can be called in any order.
 * makeSheetTop lays out the caller's own dialog, while labeledControl returns a block without a
 * parent, which the caller has to place in a layout.
 */
#include "corvanthel/key-manager/KeySheetParts.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/widgets/SheetFrame.h"

namespace corvanthel::key_manager {

SheetTop makeSheetTop(QDialog* sheet, const QString& title, int width) {
  SheetTop top;
  sheet->setWindowModality(Qt::WindowModal);
  sheet->setWindowTitle(title);
  top.frame = new corvanthel::widgets::SheetFrame(sheet, width, {20, 14});
  top.title = corvanthel::shell::styledLabel(title, corvanthel::shell::TextStyle::title3);
  QFont font = top.title->font();
  font.setWeight(QFont::DemiBold);
  top.title->setFont(font);
  top.close = new QToolButton;
  top.close->setAutoRaise(true);
  top.close->setAccessibleName("Close");
  top.close->setToolTip("Close");
  // Goes through reject, as the Escape key does, so one handler for rejection covers both ways
  // out.
  QObject::connect(top.close, &QToolButton::clicked, sheet, &QDialog::reject);
  auto* row = new QHBoxLayout;
  row->addWidget(top.title);
  row->addStretch(1);
  row->addWidget(top.close);
  top.frame->header()->addLayout(row);
  return top;
}

LabeledControl labeledControl(const QString& caption, QWidget* control) {
  LabeledControl parts;
  parts.block = new QWidget;
  auto* column = new QVBoxLayout(parts.block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  parts.caption = corvanthel::shell::styledLabel(caption, corvanthel::shell::TextStyle::caption);
  parts.frame = new corvanthel::shell::FieldFrame(control);
  parts.frame->layout()->setContentsMargins(8, 8, 8, 8);
  column->addWidget(parts.caption);
  column->addWidget(parts.frame);
  return parts;
}

QLabel* messageLine() {
  auto* line = corvanthel::shell::styledLabel("", corvanthel::shell::TextStyle::footnote);
  line->setWordWrap(true);
  // Setting a text does not show the line: whoever sets one also has to make it visible.
  line->hide();
  return line;
}

}  // namespace corvanthel::key_manager
