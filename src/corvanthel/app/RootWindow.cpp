#include "corvanthel/app/RootWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>

#include "corvanthel/settings/SheetPresenter.h"
#include "corvanthel/shell/AppModel.h"
#include "corvanthel/shell/FirstRunView.h"
#include "corvanthel/shell/MenuShortcuts.h"
#include "corvanthel/shell/ScreenStyle.h"
#include "corvanthel/shell/ThemeManager.h"
#include "corvanthel/shell/UnlockView.h"
#include "corvanthel/shell/WindowPlacement.h"

namespace corvanthel::app {

RootWindow::RootWindow(shell::AppModel& app, shell::ThemeManager& theme,
                       UnlockedScreenFactory unlockedScreen, QWidget* parent)
    : QMainWindow(parent),
      app_(app),
      theme_(theme),
      unlockedScreen_(std::move(unlockedScreen)),
      chrome_(this) {
  setWindowTitle(QStringLiteral("Corvanthel"));
  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDefaultWidth, kDefaultHeight);

  QMenu* file = menuBar()->addMenu(tr("&File"));
  export_ = file->addAction(tr("Export Vault…"));
  export_->setShortcut(shell::linuxShortcut(Qt::Key_E));
  connect(export_, &QAction::triggered, this, [this] { app_.requestExport(); });
  // Only a tab the user sees closes: behind the lock screen nothing does.
  closeTab_ = file->addAction(tr("Close Tab"));
  closeTab_->setShortcut(shell::linuxShortcut(Qt::Key_W));
  connect(closeTab_, &QAction::triggered, this, &RootWindow::closeTabRequested);
  file->addSeparator();
  QAction* quit = file->addAction(tr("Quit"));
  quit->setShortcut(shell::linuxShortcut(Qt::Key_Q));
  connect(quit, &QAction::triggered, qApp, &QApplication::quit);
  sheets_ = new settings::SheetPresenter(*this, app_, theme_);
  sheets_->addFileCommands(file, export_);
  sheets_->addEditCommands(menuBar()->addMenu(tr("&Edit")));
  sheets_->addHelpCommands(menuBar()->addMenu(tr("&Help")));

  auto* bar = new QWidget(this);
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(14, 6, 14, 6);
  row->setSpacing(12);
  notice_ = new QLabel(bar);
  notice_->setTextFormat(Qt::PlainText);  // it quotes error texts from outside
  notice_->setWordWrap(true);
  dismissNotice_ = new QPushButton(tr("Dismiss"), bar);
  dismissNotice_->setAutoDefault(false);
  connect(dismissNotice_, &QPushButton::clicked, this, [this] { app_.dismissNotice(); });
  row->addWidget(notice_, 1);
  row->addWidget(dismissNotice_, 0);
  statusBar()->setSizeGripEnabled(false);
  statusBar()->addWidget(bar, 1);
  connect(&app_, &shell::AppModel::noticeChanged, this, &RootWindow::showNotice);

  connect(&app_, &shell::AppModel::phaseChanged, this, &RootWindow::showPhase);
  connect(&theme_, &shell::ThemeManager::currentChanged, this, &RootWindow::applyTheme);
  showPhase();
  applyTheme();
  showNotice();
}

// Quitting closes this window first, so a question here holds the quit as well; once the
// answer lets the window go, the quit is asked for again.
void RootWindow::closeEvent(QCloseEvent* event) {
  if (!leaving_ && leaveCheck_) {
    const bool asked = leaveCheck_([self = QPointer<RootWindow>(this)] {
      if (!self) return;
      self->leaving_ = true;
      if (self->close()) QCoreApplication::quit();
    });
    if (asked) {
      event->ignore();
      return;
    }
  }
  if (placement_) shell::storeWindowPlacement(*this, *placement_);
  QMainWindow::closeEvent(event);
}

void RootWindow::rememberPlacementIn(platform::Preferences& prefs) {
  placement_ = &prefs;
  shell::restoreWindowPlacement(*this, prefs);
  // Quit (the menu's, or a signal's) may end the run without closing this window first.
  connect(qApp, &QCoreApplication::aboutToQuit, this,
          [this] { shell::storeWindowPlacement(*this, *placement_); });
}

void RootWindow::bringToFront() {
  setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void RootWindow::showNotice() {
  notice_->setText(app_.notice());
  statusBar()->setVisible(!app_.notice().isEmpty());
}

void RootWindow::showPhase() {
  QWidget* screen = nullptr;
  switch (app_.phase()) {
    case shell::AppModel::Phase::firstRun:
      screen = new shell::FirstRunView(app_, theme_);
      break;
    case shell::AppModel::Phase::locked:
      screen = new shell::UnlockView(app_, theme_);
      break;
    case shell::AppModel::Phase::unlocked:
      screen = unlockedScreen_ ? unlockedScreen_() : new QWidget;
      break;
  }
  // The previous screen and its state go with it; the main window hands the terminal
  // views, which belong to their tabs, back before it goes.
  setCentralWidget(screen);
  updateActions();
}

void RootWindow::setShownTabCheck(std::function<bool()> check) {
  shownTabCheck_ = std::move(check);
  refreshCloseTab();
}

void RootWindow::refreshCloseTab() {
  closeTab_->setEnabled(app_.phase() == shell::AppModel::Phase::unlocked && shownTabCheck_ &&
                        shownTabCheck_());
}

void RootWindow::updateActions() {
  export_->setEnabled(app_.phase() == shell::AppModel::Phase::unlocked);
  refreshCloseTab();
}

void RootWindow::applyTheme() {
  const shell::Palette& p = theme_.palette();
  chrome_.update({p.windowBackground, p.isDark}, p);
  menuBar()->setPalette(shell::controlPalette(p));
  shell::applyApplicationPalette(p);
  // A window of its own takes the application's new colours only later: an alert open
  // over this window is given them at once.
  for (auto* open : findChildren<QMessageBox*>()) open->setPalette(shell::controlPalette(p));
  statusBar()->setStyleSheet(
      QStringLiteral("QStatusBar { background: %1; border-top: 1px solid %2; } "
                     "QStatusBar::item { border: none; }")
          .arg(p.windowBackground.name(), p.borderStrong.name()));
  shell::setTextColor(notice_, p.dangerText);
  shell::styleLinkButton(dismissNotice_, p.textMuted);
}

}  // namespace corvanthel::app
