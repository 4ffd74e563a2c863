#pragma once
// What a pane asks its owner to do. The pane itself performs no file operation: its menus
// and keys name one of these, and the owner acts on the active pane's selected entries,
// or else on its cursor entry.

#include <QMetaType>

namespace corvanthel::file_pane {

enum class PaneAction {
  copy,
  move,
  remove,
  newFolder,
  reset,
  view,
  edit,
  calculateSize,
  cancelSize
};

}  // namespace corvanthel::file_pane

Q_DECLARE_METATYPE(corvanthel::file_pane::PaneAction)
