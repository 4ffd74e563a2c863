#include "corvanthel/tabs/CloseQuestionBox.h"

#include <QPushButton>
#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace corvanthel::tabs {

namespace {

QMessageBox::ButtonRole boxRole(ButtonRole role) {
  switch (role) {
    case ButtonRole::destructive:
      return QMessageBox::DestructiveRole;
    case ButtonRole::cancel:
      return QMessageBox::RejectRole;
    case ButtonRole::plain:
      return QMessageBox::AcceptRole;
  }
  return QMessageBox::AcceptRole;
}

}  // namespace

QMessageBox* showCloseQuestion(QWidget* parent, const CloseQuestionText& question,
                               std::function<void(CloseAnswer)> answered) {
  auto* box = new QMessageBox(QMessageBox::Warning, question.title, question.message,
                              QMessageBox::NoButton, parent);
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  auto answers = std::make_shared<std::map<QAbstractButton*, CloseAnswer>>();
  std::optional<CloseAnswer> cancel;
  for (const CloseButton& button : question.buttons) {
    QPushButton* pushed = box->addButton(button.label, boxRole(button.role));
    (*answers)[pushed] = button.answer;
    if (button.isDefault) box->setDefaultButton(pushed);
    if (button.role == ButtonRole::cancel) {
      box->setEscapeButton(pushed);
      cancel = button.answer;
    }
  }
  auto once = std::make_shared<std::function<void(CloseAnswer)>>(std::move(answered));
  QObject::connect(box, &QMessageBox::buttonClicked, box, [answers, once](QAbstractButton* b) {
    const auto found = answers->find(b);
    if (found == answers->end() || !*once) return;
    std::exchange(*once, nullptr)(found->second);
  });
  // Closed without a button (Escape, the window's close): the cancel answer. Nothing is
  // answered when the alert goes with its window.
  QObject::connect(box, &QDialog::finished, box, [once, cancel] {
    if (*once && cancel) std::exchange(*once, nullptr)(*cancel);
  });
  const bool hasDefault = box->defaultButton() != nullptr;
  box->open();
  // No button is the default unless one asks to be (the alert picks one as it shows):
  // Return must not answer for the person.
  if (!hasDefault) {
    for (QAbstractButton* button : box->buttons()) {
      if (auto* push = qobject_cast<QPushButton*>(button)) {
        push->setDefault(false);
        push->setAutoDefault(false);
      }
    }
  }
  return box;
}

}  // namespace corvanthel::tabs
