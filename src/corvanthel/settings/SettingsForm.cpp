/*
 * Builds the frame of a settings pane and its small text. scrollingPane returns the pane's outer
 * column, settingsSection appends a titled group to that column, and sectionRows gives back the
 * group's layout for its controls and notes. Colours are set apart from construction, so a pane
 * can recolour its notes whenever the theme changes.
 */
#include "corvanthel/settings/SettingsForm.h"

#include <QGroupBox>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "corvanthel/shell/Palette.h"
#include "corvanthel/shell/ScreenStyle.h"

namespace corvanthel::settings {

QGroupBox* settingsSection(const QString& title, QVBoxLayout* pane, QWidget* parent) {
  auto* section = new QGroupBox(title, parent);
  auto* rows = new QVBoxLayout(section);
  rows->setSpacing(8);
  pane->addWidget(section);
  return section;
}

QVBoxLayout* sectionRows(QGroupBox* section) {
  // The cast is unchecked: it relies on the QVBoxLayout that settingsSection installs, so pass
  // only boxes made there.
  return static_cast<QVBoxLayout*>(section->layout());
}

QLabel* settingsNote(const QString& text, QWidget* parent) {
  QLabel* note = shell::styledLabel(text, shell::TextStyle::caption, parent);
  note->setWordWrap(true);
  return note;
}

void colorNote(QLabel* note, const shell::Palette& palette) {
  shell::setTextColor(note, palette.textSecondary);
}

void setEnabledTextColor(QWidget* widget, const QColor& color) {
  QPalette colors = widget->palette();
  // The Disabled group is left out, so a disabled control looks unlike an enabled one.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    colors.setColor(group, QPalette::WindowText, color);
    colors.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(colors);
}

QVBoxLayout* scrollingPane(QWidget* pane) {
  auto* outer = new QVBoxLayout(pane);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(pane);
  scroll->setFrameShape(QFrame::NoFrame);
  // The content takes the viewport's width, so long notes wrap rather than needing the horizontal
  // bar.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget(scroll);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  outer->addWidget(scroll);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(14);
  return column;
}

}  // namespace corvanthel::settings
