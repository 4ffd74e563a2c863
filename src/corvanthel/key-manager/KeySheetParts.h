#pragma once
// What the two key sheets share: the window-modal dialog laid out in a sheet frame with a
// title row (title, space, close button), a caption over a control in a field frame, and
// the sheet's message line.

#include <QString>

class QDialog;
class QLabel;
class QToolButton;
class QWidget;

namespace corvanthel::widgets {
class SheetFrame;
}

namespace corvanthel::shell {
class FieldFrame;
}

namespace corvanthel::key_manager {

struct SheetTop {
  corvanthel::widgets::SheetFrame* frame = nullptr;
  QLabel* title = nullptr;
  QToolButton* close = nullptr;
};
// Makes `sheet` window-modal, `width` points wide, with its title row; the close button
// rejects the sheet.
SheetTop makeSheetTop(QDialog* sheet, const QString& title, int width);

struct LabeledControl {
  QWidget* block = nullptr;
  QLabel* caption = nullptr;
  corvanthel::shell::FieldFrame* frame = nullptr;
};
LabeledControl labeledControl(const QString& caption, QWidget* control);

// A wrapped footnote line that shows outside text as it is, hidden until it has text.
QLabel* messageLine();

}  // namespace corvanthel::key_manager
