// What shows over the window: the question before leaving, the offer of the saved
// session, the connect error, and the host and connect sheets.
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <utility>

#include "corvanthel/host-editor/HostEditorDialog.h"
#include "corvanthel/main-window/LayoutRestore.h"
#include "corvanthel/main-window/MainWindow.h"
#include "corvanthel/tabs/CloseQuestionBox.h"
#include "corvanthel/terminal/ConnectSheet.h"

namespace corvanthel::main_window {

bool MainWindow::askBeforeLeaving(std::function<void()> leave) {
  // Run after the answer's own event: leaving takes this window down.
  return leave_->ask([self = QPointer<MainWindow>(this), leave = std::move(leave)] {
    QTimer::singleShot(0, QCoreApplication::instance(), [self, leave] {
      if (self) leave();
    });
  });
}

// Shown exactly while the question is pending.
void MainWindow::showLeaveQuestion() {
  const auto& question = leave_->question();
  if (!question) {
    if (leaveBox_) leaveBox_->close();
    return;
  }
  if (leaveBox_) leaveBox_->close();
  leaveBox_ = corvanthel::tabs::showCloseQuestion(
      this, *question, [this](corvanthel::tabs::CloseAnswer answer) { leave_->answer(answer); });
}

QMessageBox* MainWindow::connectErrorAlert() const { return connectAlert_; }

// Shown while the model holds a saved session; "Resume session" is the default button,
// "Start fresh" the cancel one, and closing it otherwise leaves the saved session alone.
void MainWindow::showResumePrompt() {
  const auto& layout = model_->resumePrompt();
  if (!layout) {
    if (resumePrompt_) resumePrompt_->close();
    return;
  }
  if (resumePrompt_) return;
  resumePrompt_ = new QMessageBox(QMessageBox::Question, tr("Pick up where you left off?"),
                                  tr("Pick up where you left off?"), QMessageBox::NoButton, this);
  resumePrompt_->setTextFormat(Qt::PlainText);
  resumePrompt_->setInformativeText(resumePromptMessage(*layout));
  // Wide enough for the count to read as one sentence, not a column of words.
  if (auto* message = resumePrompt_->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
    message->setMinimumWidth(340);
  QPushButton* resume = resumePrompt_->addButton(tr("Resume session"), QMessageBox::AcceptRole);
  QPushButton* fresh = resumePrompt_->addButton(tr("Start fresh"), QMessageBox::RejectRole);
  resumePrompt_->setDefaultButton(resume);
  resumePrompt_->setEscapeButton(fresh);
  resumePrompt_->setAttribute(Qt::WA_DeleteOnClose);
  resumePrompt_->setWindowModality(Qt::WindowModal);
  connect(resumePrompt_, &QMessageBox::buttonClicked, this,
          [this, resume, fresh](QAbstractButton* button) {
            if (button == resume) model_->resumeSession();
            if (button == fresh) model_->startFresh();
          });
  connect(resumePrompt_, &QDialog::finished, this, [this] { model_->dismissResumePrompt(); });
  resumePrompt_->open();
}

// A window-modal alert that does not block: OK (or closing it) clears the message.
void MainWindow::showConnectError() {
  const auto& message = model_->connectError();
  if (!message) {
    if (connectAlert_) connectAlert_->close();
    return;
  }
  if (!connectAlert_) {
    connectAlert_ = new QMessageBox(QMessageBox::Warning, tr("Can't connect"), QString(),
                                    QMessageBox::NoButton, this);
    connectAlert_->setTextFormat(Qt::PlainText);
    connectAlert_->addButton(tr("OK"), QMessageBox::RejectRole);
    connectAlert_->setAttribute(Qt::WA_DeleteOnClose);
    connectAlert_->setWindowModality(Qt::WindowModal);
    connect(connectAlert_, &QMessageBox::finished, this,
            [this] { model_->setConnectError(std::nullopt); });
  }
  connectAlert_->setText(*message);
  connectAlert_->open();
}

// The connect sheet is the one sheet of this window so far; the others come with their
// own screens and are left to them.
// The host sheet for a new host or a stored one; a save reloads the lists (the model's
// follow-up, which runs even when the sheet is cancelled while its save is under way).
void MainWindow::showHostEditor(const SidebarSheet& sheet) {
  // Forgotten before it closes, so its close does not clear the sheet that replaces it.
  if (QPointer<QDialog> previous = std::exchange(sheetDialog_, nullptr)) previous->close();
  auto* editor = model_->makeHostEditor(sheet).release();
  auto* dialog = new corvanthel::host_editor::HostEditorDialog(*editor, services_.theme, this);
  editor->setParent(dialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (sheetDialog_ == dialog) model_->setSheet(std::nullopt);
  });
  sheetDialog_ = dialog;
  dialog->open();
}

void MainWindow::showSheet() {
  const auto& sheet = model_->sheet();
  if (sheet && (sheet->kind == SidebarSheet::Kind::newHost ||
                (sheet->kind == SidebarSheet::Kind::editHost && sheet->host))) {
    showHostEditor(*sheet);
    return;
  }
  if (!sheet || sheet->kind != SidebarSheet::Kind::connect || !sheet->host) {
    if (sheetDialog_ && (!sheet || sheet->kind != SidebarSheet::Kind::connect))
      sheetDialog_->close();
    return;
  }
  // Forgotten before it closes, so its close does not clear the sheet that replaces it.
  if (QPointer<QDialog> previous = std::exchange(sheetDialog_, nullptr)) previous->close();
  const vault_store::HostRecord host = *sheet->host;
  auto* dialog = new corvanthel::terminal::ConnectSheet(
      host,
      [this, host](const std::string& username, const std::string& password) {
        model_->connectWithTypedLogin(host, username, password);
      },
      services_.theme, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::finished, this, [this, dialog] {
    if (sheetDialog_ == dialog) model_->setSheet(std::nullopt);
  });
  sheetDialog_ = dialog;
  dialog->open();
}

}  // namespace corvanthel::main_window
