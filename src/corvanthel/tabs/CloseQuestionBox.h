#pragma once
// A close question as a window-modal alert that does not block: its buttons in order,
// Escape and closing it answer with the cancel button, and its text is plain (file names
// come from outside).

#include <QMessageBox>
#include <functional>

#include "corvanthel/tabs/CloseQuestions.h"

namespace corvanthel::tabs {

// Shown at once; deletes itself when it goes. `answered` runs once, with the button
// pressed or with the cancel button's answer when dismissed.
QMessageBox* showCloseQuestion(QWidget* parent, const CloseQuestionText& question,
                               std::function<void(CloseAnswer)> answered);

}  // namespace corvanthel::tabs
