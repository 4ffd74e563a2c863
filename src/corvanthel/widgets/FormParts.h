#pragma once
// Small building blocks the sheets lay their forms out with: rows and columns without
// margins, frameless text fields, and a text update that leaves the cursor alone when
// nothing changed.

#include <initializer_list>
#include <string>

class QLineEdit;
class QString;
class QWidget;

namespace corvanthel::widgets {

// A row of the given widgets; a null entry stands for a stretch.
QWidget* row(std::initializer_list<QWidget*> items, int spacing = 12);
// An empty column (a QVBoxLayout) to add widgets to.
QWidget* stack(int spacing);
QLineEdit* plainField(const QString& placeholder);
// Sets the field's text only when it differs, so typing into it is not disturbed.
void setTextIfDifferent(QLineEdit* field, const std::string& text);

}  // namespace corvanthel::widgets
