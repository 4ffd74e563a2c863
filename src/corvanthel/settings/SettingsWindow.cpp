/*
 * Assembles the four settings panes into one tabbed window and keeps its palette in step with the
 * theme. The constructor builds the panes as children of the tab widget, connects to the theme and
 * then colours itself once. Each pane receives the shared application, theme or preferences
 * objects by reference, so those must outlive the window.
 */
#include "corvanthel/settings/SettingsWindow.h"

#include <QDesktopServices>
#include <QShortcut>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "corvanthel/settings/AppearanceSettings.h"
#include "corvanthel/settings/SecuritySettings.h"
#include "corvanthel/settings/TerminalSettings.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/MenuShortcuts.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/WindowChrome.h"

namespace corvanthel::settings {

SettingsWindow::SettingsWindow(shell::AppModel& app, shell::ThemeManager& theme,
                               GeneralSettingsModel::Reveal reveal, QWidget* parent)
    : QWidget(parent, Qt::Window), theme_(theme) {
  setWindowTitle(tr("Settings"));
  setFixedSize(kWidth, kHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setDocumentMode(true);
  general_ = new GeneralSettingsPane(app, theme, std::move(reveal), tabs_);
  appearance_ = new AppearanceSettingsPane(theme, app.preferences(), tabs_);
  terminal_ = new TerminalSettingsPane(theme, app.preferences(), tabs_);
  security_ = new SecuritySettingsPane(app, theme, tabs_);
  tabs_->addTab(general_, tr("General"));
  tabs_->addTab(appearance_, tr("Appearance"));
  tabs_->addTab(terminal_, tr("Terminal"));
  tabs_->addTab(security_, tr("Security"));
  layout->addWidget(tabs_);
  // The signal reports only later changes, so applyTheme is also called directly for the first
  // colouring.
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &SettingsWindow::applyTheme);
  applyTheme();
  closeFromKeyboard();
}

// Closed from the keyboard as the dialogs are: Escape, the desktop's Close (Ctrl+W) and the
// menus' Ctrl+Shift+W.
void SettingsWindow::closeFromKeyboard() {
  // All three shortcuts go through close(), so a delete-on-close attribute set by the window's
  // opener applies to them too.
  new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
  new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
  new QShortcut(shell::linuxShortcut(Qt::Key_W), this, this, &QWidget::close);
}

void SettingsWindow::revealFolder(const QString& folder) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void SettingsWindow::applyTheme() {
  const shell::Palette& p = theme_.palette();
  // The whole window, its controls and its panes follow the theme's light or dark look.
  setPalette(shell::controlPalette(p));
  setAutoFillBackground(true);
}

}  // namespace corvanthel::settings
