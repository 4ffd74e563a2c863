/*
 * Maps editor commands to their key sequences and turns a tab's present state into an ordered list
 * of action-bar entries. The list is a snapshot: the tab is asked once while it is built, so it
 * has to be built again after the tab's state changes.
 */
#include "corvanthel/editor/EditorCommands.h"

#include <QObject>

#include "corvanthel/editor/EditorTab.h"
#include "corvanthel/shell/MenuShortcuts.h"

namespace corvanthel::editor {

QKeySequence editorCommandKeys(EditorCommand command) {
  using corvanthel::shell::linuxShortcut;
  switch (command) {
    case EditorCommand::edit:
      return linuxShortcut(Qt::Key_Return);
    case EditorCommand::save:
      return linuxShortcut(Qt::Key_S);
    case EditorCommand::discard:
      // Alt is added here, which leaves Ctrl+Shift+Z, a standard Redo key, free.
      return QKeySequence(
          QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier, Qt::Key_Z));
    case EditorCommand::backToDir:
      return linuxShortcut(Qt::Key_B);
    case EditorCommand::close:
      return linuxShortcut(Qt::Key_W);
  }
  // Reached only by a value outside the enumeration, which gets no key.
  return {};
}

std::optional<QKeySequence> editorStandardKeys(EditorCommand command) {
  if (command == EditorCommand::save) return QKeySequence(QKeySequence::Save);
  return std::nullopt;
}

QKeySequence editorFindKeys() { return QKeySequence(QKeySequence::Find); }

std::vector<EditorCommandState> editorCommands(const EditorTab& tab, bool canBackToDir) {
  // Decides which buttons share the bar: a read-only tab shows Edit without Save and Discard, an
  // editable one the reverse.
  const bool editable = !tab.readOnly();
  // The last three values of an entry are ownShortcut, shown and enabled, in the struct's order.
  return {
      {EditorCommand::edit, QStringLiteral("pencil"), QObject::tr("Edit"),
       editorCommandKeys(EditorCommand::edit), true, !editable, tab.canEdit()},
      {EditorCommand::save, QStringLiteral("square.and.arrow.down"), QObject::tr("Save"),
       editorCommandKeys(EditorCommand::save), true, editable, tab.canSave()},
      {EditorCommand::discard, QStringLiteral("arrow.uturn.backward"), QObject::tr("Discard"),
       editorCommandKeys(EditorCommand::discard), true, editable, tab.canDiscard()},
      {EditorCommand::backToDir, QStringLiteral("chevron.left"), QObject::tr("Back to dir"),
       editorCommandKeys(EditorCommand::backToDir), true, true, canBackToDir},
      {EditorCommand::close, QStringLiteral("xmark"), QObject::tr("Close"),
       editorCommandKeys(EditorCommand::close), false, true, true},
  };
}

}  // namespace corvanthel::editor
