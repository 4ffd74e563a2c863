#pragma once
// The commands of an editor tab's action bar: which show, which are enabled, their
// symbols, titles, keys and tooltips, as plain values a test reads without a window.
//
// The keys follow the window's rule (a command key is Ctrl+Shift+key) and take none that
// another command of the window holds: Edit, whose key would be Export's, takes
// Ctrl+Shift+Return (the file panes' Edit key), and Close is the window's own Close Tab,
// which closes the shown editor.

#include <QKeySequence>
#include <QString>
#include <optional>
#include <vector>

namespace corvanthel::editor {

class EditorTab;

enum class EditorCommand { edit, save, discard, backToDir, close };

struct EditorCommandState {
  EditorCommand command;
  QString symbol;
  QString title;
  QKeySequence keys;
  bool ownShortcut = true;  // false: the window's action of the same key serves it
  bool shown = true;
  bool enabled = true;

  QString hint() const { return keys.toString(QKeySequence::NativeText); }
  QString toolTip() const { return title + QStringLiteral(" (") + hint() + QLatin1Char(')'); }
};

QKeySequence editorCommandKeys(EditorCommand command);
// The desktop's standard key that serves a command as well, outside terminals: Ctrl+S
// saves. None for the others.
std::optional<QKeySequence> editorStandardKeys(EditorCommand command);
// Opens the find bar.
QKeySequence editorFindKeys();

// In bar order: Edit, Save, Discard, Back to dir, Close.
std::vector<EditorCommandState> editorCommands(const EditorTab& tab, bool canBackToDir);

}  // namespace corvanthel::editor
