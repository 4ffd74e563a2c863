#pragma once
// What the Settings panes share: a titled section of a grouped form, a small note under
// a control, the standard green and red of a result line, and a pane that scrolls when
// its sections outgrow the fixed window.

#include <QColor>
#include <QString>

class QGroupBox;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace corvanthel::shell {
struct Palette;
}  // namespace corvanthel::shell

namespace corvanthel::settings {

QGroupBox* settingsSection(const QString& title, QVBoxLayout* pane, QWidget* parent);
QVBoxLayout* sectionRows(QGroupBox* section);
// A caption-size note in the secondary colour; wrapped, plain text.
QLabel* settingsNote(const QString& text, QWidget* parent);
void colorNote(QLabel* note, const shell::Palette& palette);

// The platform's standard colours for a result line, not the theme's.
inline const QColor kStandardGreen{0x34, 0xc7, 0x59};
inline const QColor kStandardRed{0xff, 0x3b, 0x30};

// Text in the colour while the control is enabled; disabled, it keeps the faint colour.
void setEnabledTextColor(QWidget* widget, const QColor& color);

// The pane's column inside a scroll area that has no frame of its own.
QVBoxLayout* scrollingPane(QWidget* pane);

}  // namespace corvanthel::settings
