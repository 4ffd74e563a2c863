#pragma once
// The questions asked before a tab is closed with work in it - a file-manager tab with
// transfers still to do, an editor with unsaved text, a group of tabs with unsaved
// editors among them - as plain values: title, message and buttons. Terminal tabs and
// manager panes are never asked about.

#include <QString>
#include <vector>

namespace corvanthel::tabs {

enum class CloseAnswer {
  closeTab,  // the transfers are cancelled with the tab
  keepOpen,
  save,     // the editor saves, then closes (it stays open when the save fails)
  discard,  // the editor's text is lost
  keepEditing,
  saveAll,  // the group's editors are saved, then the group closes
  discardAll,
  cancel,
};

enum class ButtonRole { plain, destructive, cancel };

struct CloseButton {
  QString label;
  CloseAnswer answer;
  ButtonRole role = ButtonRole::plain;
  bool isDefault = false;  // Return presses it
};

struct CloseQuestionText {
  QString title;
  QString message;
  std::vector<CloseButton> buttons;
};

CloseQuestionText transfersQuestion(int pendingTransfers);
CloseQuestionText unsavedEditorQuestion(const QString& fileName);
CloseQuestionText unsavedGroupQuestion(const std::vector<QString>& fileNames);

}  // namespace corvanthel::tabs
