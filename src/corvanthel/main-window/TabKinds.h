#pragma once
// What the strip asks of the tab kinds that screens other than the terminals open - the
// file-manager tabs and the editor tabs. Those screens register one value each with the
// window's strip; a member left empty means the kind does not offer it (an unregistered
// kind has no tabs at all). Every call is made on the user-interface thread with the
// identifier of a tab that `open` listed; a tab gone since must be ignored.

#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <vector>

namespace corvanthel::main_window {

struct FileTabHooks {
  // The open file-manager tabs, in the window's order.
  std::function<std::vector<QUuid>()> open;
  // The chip's title: the name the user gave, or the automatic label.
  std::function<QString(const QUuid&)> title;
  // The rename field's starting text; none: the tab cannot be renamed.
  std::function<std::optional<QString>(const QUuid&)> nameForRename;
  // The name the user gave (trimmed, never blank), or none for the automatic label.
  std::function<void(const QUuid&, std::optional<QString>)> setCustomName;
  // Transfers still to do (queued or running): closing the tab alone asks first.
  std::function<int(const QUuid&)> pendingTransfers;
  // Tears the tab down without asking.
  std::function<void(const QUuid&)> close;
  // Whether a pane of the tab was connected to a saved host, and reconnecting both.
  std::function<bool(const QUuid&)> canReconnect;
  std::function<void(const QUuid&)> reconnect;
  // A new tab with both panes on the local disk (the menu's "Duplicate").
  std::function<void()> openLocal;
};

struct EditorTabHooks {
  // The open editor tabs, in the window's order.
  std::function<std::vector<QUuid>()> open;
  std::function<QString(const QUuid&)> fileName;
  // The text differs from what was last loaded or saved.
  std::function<bool(const QUuid&)> isDirty;
  // Tears the editor down without asking.
  std::function<void(const QUuid&)> close;
  // Saves the text; `done` runs on this thread with whether it was written.
  std::function<void(const QUuid&, std::function<void(bool)> done)> save;
};

}  // namespace corvanthel::main_window
