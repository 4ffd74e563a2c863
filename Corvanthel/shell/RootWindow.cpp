/*
 * Builds the File menu and keeps the window in step with its two sources: a phase change swaps the
 * central screen and re-evaluates the export action, and a theme change updates the window chrome
 * and the menu bar. The constructor connects both signals and then runs both handlers once, so the
 * first screen and colours wait for no signal. The model and the theme are held by reference and
 * must outlive the window.
 */
#include "Corvanthel/shell/RootWindow.h"

#include "Corvanthel/shell/AppModel.h"
#include "Corvanthel/shell/FirstRunView.h"
#include "Corvanthel/shell/MenuShortcuts.h"
#include "Corvanthel/shell/ThemeManager.h"
#include "Corvanthel/shell/UnlockView.h"
#include "Corvanthel/shell/UnlockedView.h"

#include <QApplication>
#include <QMenuBar>

namespace shell {

RootWindow::RootWindow(AppModel& app, ThemeManager& theme, QWidget* parent)
    : QMainWindow(parent), app_(app), theme_(theme), chrome_(this) {
  setWindowTitle(QStringLiteral("Corvanthel"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(1100, 700);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  export_ = file->addAction(tr("Export Vault…"));
  export_->setShortcut(linuxShortcut(Qt::Key_E));
  connect(export_, &QAction::triggered, this, [this] { app_.requestExport(); });
  // Terminal tabs come with the main window; until then there is none to close.
  closeTab_ = file->addAction(tr("Close Tab"));
  closeTab_->setShortcut(linuxShortcut(Qt::Key_W));
  closeTab_->setEnabled(false);
  file->addSeparator();
  QAction* quit = file->addAction(tr("Quit"));
  quit->setShortcut(linuxShortcut(Qt::Key_Q));
  connect(quit, &QAction::triggered, qApp, &QApplication::quit);

  connect(&app_, &AppModel::phaseChanged, this, &RootWindow::showPhase);
  connect(&theme_, &ThemeManager::currentChanged, this, &RootWindow::applyTheme);
  // Must come after the menu is built: showPhase ends in updateActions, which dereferences
  // export_.
  showPhase();
  applyTheme();
}

void RootWindow::showPhase() {
  QWidget* screen = nullptr;
  switch (app_.phase()) {
    case AppModel::Phase::firstRun:
      // The screens are created without a parent because setCentralWidget takes ownership. Qt
      // deletes the replaced screen later, from the event loop, so a click handler still running
      // in it can finish.
      screen = new FirstRunView(app_, theme_);
      break;
    case AppModel::Phase::locked:
      screen = new UnlockView(app_, theme_);
      break;
    case AppModel::Phase::unlocked:
      screen = new UnlockedView(app_, theme_);
      break;
  }
  // The previous screen and its state go with it.
  setCentralWidget(screen);
  updateActions();
}

void RootWindow::updateActions() { export_->setEnabled(app_.phase() == AppModel::Phase::unlocked); }

void RootWindow::applyTheme() {
  const Palette& p = theme_.palette();
  chrome_.update({p.windowBackground, p.isDark}, p);
  menuBar()->setPalette(controlPalette(p));
}

}  // namespace shell
