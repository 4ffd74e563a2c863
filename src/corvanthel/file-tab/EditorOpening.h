#pragma once
// A pane's View and Edit: the files of its selection (or the one under its cursor) handed
// to the window's editor opener, each with the action that brings the pane back to that
// file once the editor has saved it - the folder listed again, the file the only selected
// row with the cursor on it and scrolled into view, and this pane active with the keyboard.
// User-interface thread only.

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "corvanthel/file-tab/SFTPTab.h"

namespace corvanthel::file_tab {

using EditorReturn = std::function<void()>;
// The window's opener: provider, path, read-only, the pane's saved host, the return action.
using OpenEditor = std::function<void(
    std::shared_ptr<file_transfer::FileProvider> provider, const std::string& path, bool readOnly,
    std::optional<QString> resumeHostId, std::optional<EditorReturn> onReturn)>;

// Files only, in the pane's order; folders are skipped. Nothing without a provider.
void openSelectionInEditor(SFTPTab& tab, Side side, bool readOnly, const OpenEditor& open);
// One file of the pane (a folder is skipped); nothing without a provider.
void openEntryInEditor(SFTPTab& tab, Side side, const file_transfer::FileEntry& entry,
                       bool readOnly, const OpenEditor& open);

// Does nothing once the tab has gone or closed.
EditorReturn editorReturnAction(SFTPTab& tab, Side side, std::string path);

}  // namespace corvanthel::file_tab
