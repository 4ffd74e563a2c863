#include "corvanthel/file-tab/KeyboardConfirmation.h"

#include <algorithm>

namespace corvanthel::file_tab {

namespace {

// Return never runs a destructive choice: start on the default unless it is one, then
// on the first choice that is not.
int safeStart(const std::vector<KeyboardConfirmation::Choice>& choices, int wanted) {
  using Kind = KeyboardConfirmation::Choice::Kind;
  const int last = static_cast<int>(choices.size()) - 1;
  const int index = std::clamp(wanted, 0, std::max(last, 0));
  if (choices.empty() || choices[static_cast<std::size_t>(index)].kind != Kind::destructive)
    return index;
  for (int i = 0; i <= last; ++i)
    if (choices[static_cast<std::size_t>(i)].kind == Kind::cancel) return i;
  for (int i = 0; i <= last; ++i)
    if (choices[static_cast<std::size_t>(i)].kind != Kind::destructive) return i;
  return index;
}

}  // namespace

KeyboardConfirmation::KeyboardConfirmation(QString title, std::optional<QString> message,
                                           std::vector<Choice> choices, int defaultIndex,
                                           QObject* parent)
    : QObject(parent),
      title_(std::move(title)),
      message_(std::move(message)),
      choices_(std::move(choices)),
      selected_(safeStart(choices_, defaultIndex)) {}

bool KeyboardConfirmation::handleKey(int key, Qt::KeyboardModifiers modifiers) {
  // The pane's delete key, Ctrl+Backspace, confirms what it asked (Shift may be held too).
  const bool commandHeld = modifiers.testFlag(Qt::ControlModifier);
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
      run(selected_);
      return true;
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      if (!commandHeld) return false;
      runFirst(Choice::Kind::destructive);
      return true;
    case Qt::Key_Escape:
      runFirst(Choice::Kind::cancel);
      return true;
    case Qt::Key_Left:
      select(selected_ - 1);
      return true;
    case Qt::Key_Right:
      select(selected_ + 1);
      return true;
    default:
      return false;
  }
}

void KeyboardConfirmation::click(int index) {
  if (index < 0 || index >= static_cast<int>(choices_.size())) return;
  select(index);
  run(index);
}

void KeyboardConfirmation::clickBackdrop() { runFirst(Choice::Kind::cancel); }

void KeyboardConfirmation::pointerEntered(int index) {
  if (hovered_ == index) return;
  hovered_ = index;
  emit hoverChanged();
}

void KeyboardConfirmation::pointerLeft(int index) {
  // The next chip's enter may come before this one's leave.
  if (hovered_ != index) return;
  hovered_.reset();
  emit hoverChanged();
}

void KeyboardConfirmation::run(int index) {
  if (index < 0 || index >= static_cast<int>(choices_.size())) return;
  // A copy: the action usually ends the confirmation, and this object with it.
  const auto action = choices_[static_cast<std::size_t>(index)].action;
  if (action) action();
}

void KeyboardConfirmation::runFirst(Choice::Kind kind) {
  const auto it = std::find_if(choices_.begin(), choices_.end(),
                               [&](const Choice& c) { return c.kind == kind; });
  if (it != choices_.end()) run(static_cast<int>(it - choices_.begin()));
}

void KeyboardConfirmation::select(int index) {
  const int clamped = std::clamp(index, 0, static_cast<int>(choices_.size()) - 1);
  if (clamped == selected_) return;
  selected_ = clamped;
  emit selectionChanged();
}

}  // namespace corvanthel::file_tab
