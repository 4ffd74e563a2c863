/*
 * Builds context menus as plain lists of items from an entry, the selection and the provider's
 * capabilities, without touching a widget. isInMultiSelection is the shared test: it picks plural
 * labels in entryMenu and decides in menuTargets whether an item acts on the selection or on one
 * entry. The callbacks in MenuContext may be unset, and they are tested before use. The order in
 * which items are pushed is the order of the menu.
 */
#include "corvanthel/file-pane/PaneMenu.h"

#include <QStringList>
#include <algorithm>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_pane {

namespace {

// The action keeps its default of copy, which means nothing unless the command is a request.
MenuItem item(MenuCommand command, QString label) {
  MenuItem made;
  made.command = command;
  made.label = std::move(label);
  return made;
}

MenuItem requestItem(QString label, PaneAction action, bool destructive = false) {
  MenuItem made = item(MenuCommand::request, std::move(label));
  made.action = action;
  made.destructive = destructive;
  return made;
}

QString counted(const QString& word, bool plural) {
  return plural ? word + QStringLiteral(" All") : word;
}

bool anySizing(const file_transfer::FileEntry& entry, const MenuContext& context) {
  // Calling an empty std::function throws, so an unset callback counts as nothing being
  // calculated.
  if (!context.isCalculatingSize) return false;
  const auto targets = menuTargets(entry, context);
  return std::any_of(targets.begin(), targets.end(), context.isCalculatingSize);
}

}  // namespace

bool isInMultiSelection(const file_transfer::FileEntry& entry, const MenuContext& context) {
  // A selection of one stays singular even when it is this entry, and so does an entry outside a
  // larger selection.
  return context.selectionSize > 1 && context.isSelected && context.isSelected(entry.path);
}

std::vector<std::string> menuTargets(const file_transfer::FileEntry& entry,
                                     const MenuContext& context) {
  // With a, b and c visible and a and c selected, the menu of c acts on a and c, that of b on b
  // alone. Without a visible list the entry's own path is the answer. Past this line isSelected is
  // known to be set.
  if (!isInMultiSelection(entry, context) || !context.visibleEntries) return {entry.path};
  std::vector<std::string> paths;
  for (const auto& visible : *context.visibleEntries) {
    if (context.isSelected(visible.path)) paths.push_back(visible.path);
  }
  return paths;
}

QString transferWord(file_transfer::TransferDirection direction) {
  switch (direction) {
    case file_transfer::TransferDirection::upload:
      return QStringLiteral("Upload");
    case file_transfer::TransferDirection::download:
      return QStringLiteral("Download");
    case file_transfer::TransferDirection::copy:
      break;
  }
  return QStringLiteral("Copy");
}

std::vector<MenuItem> entryMenu(const file_transfer::FileEntry& entry, const MenuContext& context) {
  const bool plural = isInMultiSelection(entry, context);
  const auto& caps = context.capabilities;
  const QString transfer = counted(transferWord(context.transferDirection), plural);
  std::vector<MenuItem> items;
  if (entry.isDirectory) {
    items.push_back(item(MenuCommand::open, QStringLiteral("Open")));
    items.push_back(requestItem(transfer, PaneAction::copy));
    // Moving takes the entry away from its old place, so it is offered only where deleting is
    // possible.
    if (caps.canDelete) items.push_back(requestItem(counted("Move", plural), PaneAction::move));
    items.push_back(requestItem(QStringLiteral("Calculate Size"), PaneAction::calculateSize));
    // One target being calculated is enough, even if it is not the clicked folder. Cancel then
    // stands beside Calculate and does not replace it.
    if (anySizing(entry, context)) {
      items.push_back(
          requestItem(QStringLiteral("Cancel Size Calculation"), PaneAction::cancelSize));
    }
  } else {
    items.push_back(requestItem(counted("View", plural), PaneAction::view));
    items.push_back(requestItem(counted("Edit", plural), PaneAction::edit));
    items.push_back(requestItem(transfer, PaneAction::copy));
    if (caps.canDelete) items.push_back(requestItem(counted("Move", plural), PaneAction::move));
  }
  if (caps.canRename) items.push_back(item(MenuCommand::rename, QStringLiteral("Rename")));
  if (caps.canSetPermissions) {
    items.push_back(item(MenuCommand::permissions, QStringLiteral("Permissions\u2026")));
  }
  // The plural case is tested first, so a selection mixing files and folders gets the same label
  // whichever entry was clicked.
  const QString pathLabel = plural              ? QStringLiteral("Copy Paths")
                            : entry.isDirectory ? QStringLiteral("Copy Folder Path")
                                                : QStringLiteral("Copy File Path");
  items.push_back(item(MenuCommand::copyPaths, pathLabel));
  // A default item is a separator. The second one is pushed only along with Delete, so two
  // separators never stand next to each other.
  items.push_back({});
  if (caps.canDelete) {
    items.push_back(requestItem(counted("Delete", plural), PaneAction::remove, true));
    items.push_back({});
  }
  items.push_back(item(MenuCommand::newFile, QStringLiteral("New File")));
  if (caps.canCreateDirectory) {
    items.push_back(item(MenuCommand::newFolder, QStringLiteral("New Folder")));
  }
  return items;
}

std::vector<MenuItem> listingMenu(const file_transfer::ProviderCapabilities& capabilities) {
  // New File needs no capability, so this menu is never empty.
  std::vector<MenuItem> items{item(MenuCommand::newFile, QStringLiteral("New File"))};
  if (capabilities.canCreateDirectory) {
    items.push_back(item(MenuCommand::newFolder, QStringLiteral("New Folder")));
  }
  return items;
}

QString clipboardPaths(const std::vector<std::string>& paths) {
  QStringList lines;
  for (const auto& path : paths) {
    // Paths are bytes and are decoded here for display as text. An empty list gives an empty
    // string.
    lines << QString::fromStdString(file_transfer::decodeUTF8Text(path));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace corvanthel::file_pane
