#pragma once
// The pane's key table, decided without a window: which key does what, given the pane's
// state. On this desktop the other platform's Command key is Ctrl here (a pane holds no
// terminal that owns Ctrl+letter, and Ctrl+Shift would fold Ctrl+D and Ctrl+Shift+D into
// one key); Backspace goes up a folder, Ctrl+Backspace deletes. The desktop's standard
// keys work as well: F2 renames the entry under the cursor and Delete deletes.

#include <QString>
#include <optional>
#include <string>

#include "corvanthel/file-pane/PaneAction.h"
#include "file-transfer/FileEntry.h"

namespace corvanthel::file_pane {

struct KeyPress {
  int key = 0;  // Qt::Key
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool meta = false;
  QString text;  // the characters the key types, if any
};

struct KeyContext {
  bool renaming = false;
  bool atRoot = true;
  std::optional<std::string> cursorPath;               // ".." for the parent row
  std::optional<file_transfer::FileEntry> cursorEntry;  // the visible entry under the cursor
  file_transfer::ProviderCapabilities capabilities;
};

struct KeyOutcome {
  enum class Effect {
    passOn,         // not consumed: the key goes to the widget's parent
    nothing,        // consumed, nothing happens (a missing capability, "/" has no parent)
    moveCursor,     // `delta`, extending the selection when `extend`
    leaveToParent,  // the cursor was on "..": clear the selection and cursor, then go up
    openFolder,     // `path`
    startRename,    // `path`
    switchPane,
    toggleSelection,  // `path`
    goUp,
    action,        // `action`
    typeToSelect,  // `typed`, one letter or number
  };
  Effect effect = Effect::passOn;
  int delta = 0;
  bool extend = false;
  std::string path;
  PaneAction action = PaneAction::copy;
  QString typed;

  bool consumed() const { return effect != Effect::passOn; }
  bool operator==(const KeyOutcome&) const = default;
};

KeyOutcome decideKey(const KeyPress& key, const KeyContext& context);

}  // namespace corvanthel::file_pane
