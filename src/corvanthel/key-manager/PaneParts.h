#pragma once
// What the key manager and known hosts panes share: the background fill, the centred
// empty state, the type capsule, the small symbol buttons, the monospaced caption font
// and the emptying of a row list.

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringView>

class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace corvanthel::shell {
struct Palette;
}

namespace corvanthel::key_manager {

void fillBackground(QWidget* widget, const QColor& color);

struct EmptyState {
  QWidget* widget = nullptr;
  QLabel* symbol = nullptr;
  QLabel* text = nullptr;
};
EmptyState emptyState(const QString& sentence);

// A caption-2 text on a field-coloured capsule.
QLabel* badge(const QString& text, const corvanthel::shell::Palette& palette);
QToolButton* symbolButton(QStringView symbol, const QColor& color, const QString& help);
QFont monospaceCaption(const QFont& base);
// Removes every row; the rows go on the next turn of the event loop (the clicked button
// may be one of them).
void clearLayout(QVBoxLayout* rows);

}  // namespace corvanthel::key_manager
