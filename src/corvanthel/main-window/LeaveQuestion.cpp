/*
 * Parks the caller's `leave` while a question about unsaved editors is up, and runs it only when
 * the answer lets the window go. ask() fills `question_`; answer() clears it and either finishes
 * at once or starts saveNext(), which carries on through each save's callback. `saving_` marks
 * that chain, and a completed chain goes back through ask() before leaving.
 */
#include "corvanthel/main-window/LeaveQuestion.h"

#include "corvanthel/editor/EditorTab.h"

namespace corvanthel::main_window {

using corvanthel::editor::EditorTab;
using corvanthel::tabs::CloseAnswer;

corvanthel::tabs::CloseQuestionText leaveQuestionText(const std::vector<QString>& fileNames) {
  auto text = corvanthel::tabs::unsavedGroupQuestion(fileNames);
  for (auto& button : text.buttons) button.isDefault = button.answer == CloseAnswer::cancel;
  return text;
}

LeaveQuestion::LeaveQuestion(DirtyTabs dirty, QObject* parent)
    : QObject(parent), dirty_(std::move(dirty)) {}

bool LeaveQuestion::ask(std::function<void()> leave) {
  // No second question is raised during the saves: the newer `leave` takes the place of the
  // waiting one, and the running chain picks it up at its end.
  if (saving_) {
    leave_ = std::move(leave);
    return true;
  }
  const auto dirty = dirty_ ? dirty_() : std::vector<EditorTab*>{};
  if (dirty.empty()) return false;
  std::vector<QString> names;
  for (const EditorTab* tab : dirty) names.push_back(tab->fileName());
  leave_ = std::move(leave);
  question_ = leaveQuestionText(names);
  emit questionChanged();
  return true;
}

void LeaveQuestion::answer(CloseAnswer answer) {
  if (!question_) return;
  // Cleared before acting, so a second answer to the same question stops at the guard above.
  question_.reset();
  emit questionChanged();
  switch (answer) {
    case CloseAnswer::discardAll:
      finish(true);
      break;
    case CloseAnswer::saveAll: {
      // Guarded pointers, since a tab may be deleted while an earlier save runs; saveNext() skips
      // those.
      std::vector<QPointer<EditorTab>> left;
      for (EditorTab* tab : dirty_ ? dirty_() : std::vector<EditorTab*>{}) left.emplace_back(tab);
      saving_ = true;
      saveNext(std::move(left));
      break;
    }
    default:
      finish(false);
      break;
  }
}

// One save after another; the first that fails keeps the window (its editor says why).
void LeaveQuestion::saveNext(std::vector<QPointer<EditorTab>> left) {
  while (!left.empty() && (!left.front() || !left.front()->isDirty())) left.erase(left.begin());
  if (left.empty()) {
    // Must be reset before ask(), which would otherwise only store `leave` again and report it as
    // waiting, with no save left to run it.
    saving_ = false;
    // Text typed while the saves ran is asked about again rather than lost.
    const auto leave = std::exchange(leave_, nullptr);
    if (ask(leave)) return;
    if (leave) leave();
    return;
  }
  EditorTab* tab = left.front();
  left.erase(left.begin());
  QPointer<LeaveQuestion> self(this);
  tab->save([self, left = std::move(left)](bool saved) mutable {
    if (!self) return;
    if (!saved) {
      self->saving_ = false;
      self->finish(false);
      return;
    }
    self->saveNext(std::move(left));
  });
}

void LeaveQuestion::finish(bool go) {
  // Emptied before the call, so `leave` may ask again without its new callback being wiped
  // afterwards.
  auto leave = std::exchange(leave_, nullptr);
  if (go && leave) leave();
}

}  // namespace corvanthel::main_window
