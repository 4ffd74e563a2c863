/*
 * Connects the auto-lock and backup controls to the application model. A user action goes from a
 * widget to GeneralSettingsModel, which writes it to the application and emits changed; the pane's
 * refresh then copies the model back into the widgets with their signals blocked. The model keeps
 * its own on/off flag and minutes, which seed brings in line with the application when the pane is
 * shown. The backup switch has no copy here and is read from the application each time.
 */
#include "corvanthel/settings/GeneralSettings.h"

#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <filesystem>

#include "corvanthel/settings/SettingsForm.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/LinuxWords.h"
#include "corvanthel/shell/ThemeManager.h"

namespace corvanthel::settings {

GeneralSettingsModel::GeneralSettingsModel(shell::AppModel& app, Reveal reveal, QObject* parent)
    : QObject(parent), app_(app), reveal_(std::move(reveal)) {
  connect(&app_, &shell::AppModel::changed, this, &GeneralSettingsModel::changed);
}

// The interval is copied first because switching on writes one of its own. With 300 seconds
// stored, the model off and minutes_ at 15, switching on writes 900, then setMinutes(5) puts back
// 300. With no interval, minutes_ is left alone, so switching on again later brings back the last
// length.
void GeneralSettingsModel::seed() {
  const auto interval = app_.idle().interval;
  if (!interval) {
    setAutoLockOn(false);
    return;
  }
  setAutoLockOn(true);
  setMinutes(*interval / 60);
}

// An unchanged value returns early, so seeding with the current state neither restarts the idle
// countdown nor emits changed.
void GeneralSettingsModel::setAutoLockOn(bool on) {
  if (on == autoLockOn_) {
    return;
  }
  autoLockOn_ = on;
  app_.setIdleInterval(on ? std::optional<double>(minutes_ * 60) : std::nullopt);
  emit changed();
}

// Writes an interval without looking at autoLockOn_, so it belongs after auto-lock is on: seed
// switches it on first, and the pane hides the slider while it is off.
void GeneralSettingsModel::setMinutes(double minutes) {
  if (minutes == minutes_) {
    return;
  }
  minutes_ = minutes;
  app_.setIdleInterval(minutes_ * 60);
  emit changed();
}

bool GeneralSettingsModel::autoBackupEnabled() const { return app_.autoBackupEnabled(); }

void GeneralSettingsModel::setAutoBackupEnabled(bool enabled) {
  app_.setAutoBackupEnabled(enabled);
}

void showBackupsFolder(const std::filesystem::path& supportDirectory, const Reveal& reveal) {
  const std::filesystem::path folder = supportDirectory / "backups";
  // The error code overload reports a failure instead of throwing, and a folder that already
  // exists is no error. The folder is passed to reveal either way.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  if (reveal) reveal(QFile::decodeName(folder.c_str()));
}

void GeneralSettingsModel::showBackups() { showBackupsFolder(app_.supportDirectory(), reveal_); }

GeneralSettingsPane::GeneralSettingsPane(shell::AppModel& app, shell::ThemeManager& theme,
                                         GeneralSettingsModel::Reveal reveal, QWidget* parent)
    : QWidget(parent), model_(app, std::move(reveal)), theme_(theme) {
  QVBoxLayout* pane = scrollingPane(this);
  QGroupBox* autoLock = settingsSection(tr("Auto-lock"), pane, this);
  autoLock_ = new QCheckBox(tr("Lock automatically when idle"), autoLock);
  sectionRows(autoLock)->addWidget(autoLock_);
  minutesRow_ = new QWidget(autoLock);
  auto* row = new QHBoxLayout(minutesRow_);
  row->setContentsMargins(0, 0, 0, 0);
  slider_ = new QSlider(Qt::Horizontal, minutesRow_);
  slider_->setRange(1, 60);
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  slider_->setAccessibleName(tr("Minutes"));
  minutesText_ = new QLabel(minutesRow_);
  minutesText_->setTextFormat(Qt::PlainText);
  minutesText_->setFixedWidth(56);
  minutesText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  row->addWidget(slider_, 1);
  row->addWidget(minutesText_);
  sectionRows(autoLock)->addWidget(minutesRow_);

  QGroupBox* backups = settingsSection(tr("Backups"), pane, this);
  backup_ = new QCheckBox(tr("Daily auto-backup"), backups);
  backupNote_ = settingsNote(tr("Sealed with your master password. Kept: last 7 days."), backups);
  showBackups_ = new QPushButton(shell::linuxWords(tr("Show Backups in Finder")), backups);
  // Inside a dialog a push button would otherwise become a candidate for the Return key.
  showBackups_->setAutoDefault(false);
  sectionRows(backups)->addWidget(backup_);
  sectionRows(backups)->addWidget(backupNote_);
  sectionRows(backups)->addWidget(showBackups_, 0, Qt::AlignLeft);
  pane->addStretch(1);

  connect(autoLock_, &QCheckBox::toggled, &model_, &GeneralSettingsModel::setAutoLockOn);
  connect(slider_, &QSlider::valueChanged, &model_,
          [this](int value) { model_.setMinutes(value); });
  connect(backup_, &QCheckBox::toggled, &model_, &GeneralSettingsModel::setAutoBackupEnabled);
  connect(showBackups_, &QPushButton::clicked, &model_, &GeneralSettingsModel::showBackups);
  connect(&model_, &GeneralSettingsModel::changed, this, &GeneralSettingsPane::refresh);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &GeneralSettingsPane::applyTheme);
  // Both calls need the widgets built above. Until the first show, refresh displays the model's
  // defaults of on and 15 minutes.
  applyTheme();
  refresh();
}

void GeneralSettingsPane::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Seeding emits nothing when the values already agree, so refresh is called explicitly to pick
  // up the backup switch as well.
  model_.seed();
  refresh();
}

void GeneralSettingsPane::refresh() {
  // Without the blockers, setting a widget would write back into the model. An interval of 90
  // seconds gives 1.5 minutes, which the slider can only show as 1; its valueChanged would then
  // turn the stored 90 seconds into 60.
  const QSignalBlocker a(autoLock_);
  const QSignalBlocker b(slider_);
  const QSignalBlocker c(backup_);
  autoLock_->setChecked(model_.autoLockOn());
  minutesRow_->setVisible(model_.autoLockOn());
  slider_->setValue(static_cast<int>(model_.minutes()));
  minutesText_->setText(tr("%1 min").arg(static_cast<long long>(model_.minutes())));
  backup_->setChecked(model_.autoBackupEnabled());
}

void GeneralSettingsPane::applyTheme() { colorNote(backupNote_, theme_.palette()); }

}  // namespace corvanthel::settings
