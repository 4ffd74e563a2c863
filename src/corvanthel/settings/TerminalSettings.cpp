/*
 * Edits the terminal preferences through a model that writes each change to the store and a pane
 * that shows it. The model reads the store once, when constructed, and afterwards compares new
 * values with its own copies. The pane fills its controls from the model first and connects them
 * last, so from then on changes flow from control to model to store.
 */
#include "corvanthel/settings/TerminalSettings.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "corvanthel/settings/SettingsForm.h"
#include "corvanthel/shell/AppPreferences.h"
#include "corvanthel/shell/ThemeManager.h"
#include "platform/Preferences.h"

namespace corvanthel::settings {

TerminalSettingsModel::TerminalSettingsModel(platform::Preferences& prefs, QObject* parent)
    : QObject(parent),
      prefs_(prefs),
      scrollback_(shell::terminalScrollback(prefs)),
      hintOn_(!shell::copyModeHintSuppressed(prefs)) {}

void TerminalSettingsModel::setScrollback(long long lines) {
  // An unchanged value causes no write and no announcement.
  if (lines == scrollback_) {
    return;
  }
  scrollback_ = lines;
  prefs_.setInteger(shell::prefkeys::terminalScrollback, lines);
  // Posted after the write, so that a terminal reading the store in response finds the new count.
  prefs_.postTerminalPrefsChanged();
  emit changed();
}

void TerminalSettingsModel::setHintOn(bool on) {
  if (on == hintOn_) {
    return;
  }
  hintOn_ = on;
  // The store keeps whether the hint is suppressed: switching it on writes false, switching it off
  // writes true.
  prefs_.setBoolean(shell::prefkeys::copyModeHintSuppressed, !on);
  emit changed();
}

TerminalSettingsPane::TerminalSettingsPane(shell::ThemeManager& theme, platform::Preferences& prefs,
                                           QWidget* parent)
    : QWidget(parent), model_(prefs), theme_(theme) {
  QVBoxLayout* pane = scrollingPane(this);
  QGroupBox* scrollback = settingsSection(tr("Scrollback"), pane, this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(tr("Lines"), scrollback));
  row->addStretch(1);
  lines_ = new QSpinBox(scrollback);
  // The range has to come before the value, because a new QSpinBox stops at 99 and would cut a
  // stored 1000 down to that. A stored 80000 shows as 50000 here, while the model keeps 80000
  // until the user edits the field.
  lines_->setRange(TerminalSettingsModel::kMinimumLines, TerminalSettingsModel::kMaximumLines);
  lines_->setSingleStep(TerminalSettingsModel::kStep);
  lines_->setValue(static_cast<int>(model_.scrollback()));
  row->addWidget(lines_);
  sectionRows(scrollback)->addLayout(row);
  linesNote_ = settingsNote(tr("Applies to open terminals immediately."), scrollback);
  sectionRows(scrollback)->addWidget(linesNote_);

  QGroupBox* hints = settingsSection(tr("Hints"), pane, this);
  hint_ = new QCheckBox(tr("Show copy-mode keys when scrolling does nothing"), hints);
  hint_->setChecked(model_.hintOn());
  hintNote_ = settingsNote(tr("Appears when a full-screen program such as GNU screen leaves the "
                              "terminal with no scrollback."),
                           hints);
  sectionRows(hints)->addWidget(hint_);
  sectionRows(hints)->addWidget(hintNote_);
  pane->addStretch(1);

  // Connected after seeding, so a clamped stored value is not written back.
  connect(lines_, &QSpinBox::valueChanged, &model_,
          [this](int value) { model_.setScrollback(value); });
  // The model is a member of the pane, so both ends of this connection go away with the pane.
  connect(hint_, &QCheckBox::toggled, &model_, &TerminalSettingsModel::setHintOn);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &TerminalSettingsPane::applyTheme);
  applyTheme();
}

// Only the notes are coloured here; the other controls take their colours from the palette they
// inherit.
void TerminalSettingsPane::applyTheme() {
  colorNote(linesNote_, theme_.palette());
  colorNote(hintNote_, theme_.palette());
}

}  // namespace corvanthel::settings
