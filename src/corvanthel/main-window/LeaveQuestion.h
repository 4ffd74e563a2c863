#pragma once
// Before typed text would go with the window - a lock the user asked for, quitting - one
// question names the editors with unsaved changes. "Save All" saves them one after
// another and lets the window go once every one was written (a failed save keeps it, the
// editor showing why); "Discard All" lets it go at once; "Cancel", the default answer,
// keeps everything as it was. User-interface thread only.

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "corvanthel/tabs/CloseQuestions.h"

namespace corvanthel::editor {
class EditorTab;
}

namespace corvanthel::main_window {

class LeaveQuestion : public QObject {
  Q_OBJECT

 public:
  using DirtyTabs = std::function<std::vector<corvanthel::editor::EditorTab*>()>;
  explicit LeaveQuestion(DirtyTabs dirty, QObject* parent = nullptr);

  // False when no text is unsaved: the caller goes on at once. Otherwise the question is
  // raised (a newer ask replaces the earlier `leave`) and `leave` runs at most once, when
  // the answer lets the window go.
  bool ask(std::function<void()> leave);
  const std::optional<corvanthel::tabs::CloseQuestionText>& question() const { return question_; }
  // Saves are running for "Save All".
  bool isSaving() const { return saving_; }
  void answer(corvanthel::tabs::CloseAnswer answer);

 signals:
  void questionChanged();

 private:
  void saveNext(std::vector<QPointer<corvanthel::editor::EditorTab>> left);
  void finish(bool go);

  DirtyTabs dirty_;
  std::optional<corvanthel::tabs::CloseQuestionText> question_;
  std::function<void()> leave_;
  bool saving_ = false;
};

// The group question, with its safe answer ("Cancel") the default.
corvanthel::tabs::CloseQuestionText leaveQuestionText(const std::vector<QString>& fileNames);

}  // namespace corvanthel::main_window
