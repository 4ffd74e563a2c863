#pragma once
// The two context menus of a pane, decided without a window: the items of an entry's
// menu (singular, or plural when the entry is one of several selected), the items of
// the listing's menu, and the entries an item acts on.

#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "corvanthel/file-pane/PaneAction.h"
#include "file-transfer/FileEntry.h"
#include "file-transfer/TransferJob.h"

namespace corvanthel::file_pane {

enum class MenuCommand {
  separator,
  open,         // open the folder
  request,      // ask the owner for `action` (after activating and, unless plural,
                // selecting the entry alone)
  rename,       // start the inline rename
  permissions,  // the owner's permissions sheet for the entry
  copyPaths,    // the targets' paths on the clipboard, one per line
  newFile,
  newFolder,
};

struct MenuItem {
  MenuCommand command = MenuCommand::separator;
  QString label;
  PaneAction action = PaneAction::copy;  // for `request`
  bool destructive = false;
  bool operator==(const MenuItem&) const = default;
};

struct MenuContext {
  const std::vector<file_transfer::FileEntry>* visibleEntries = nullptr;
  std::function<bool(const std::string& path)> isSelected;
  std::size_t selectionSize = 0;
  std::function<bool(const std::string& path)> isCalculatingSize;
  file_transfer::ProviderCapabilities capabilities;
  file_transfer::TransferDirection transferDirection = file_transfer::TransferDirection::copy;
};

// The entry is one of several selected entries: its menu acts on the whole selection.
bool isInMultiSelection(const file_transfer::FileEntry& entry, const MenuContext& context);
// The paths an item of the entry's menu acts on: the selected visible entries in listing
// order when the entry is in a multi-selection, else the entry alone.
std::vector<std::string> menuTargets(const file_transfer::FileEntry& entry,
                                     const MenuContext& context);

std::vector<MenuItem> entryMenu(const file_transfer::FileEntry& entry, const MenuContext& context);
std::vector<MenuItem> listingMenu(const file_transfer::ProviderCapabilities& capabilities);

// "Upload", "Download" or "Copy".
QString transferWord(file_transfer::TransferDirection direction);
// The paths, one line feed between them and none after the last.
QString clipboardPaths(const std::vector<std::string>& paths);

}  // namespace corvanthel::file_pane
