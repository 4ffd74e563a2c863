#pragma once
// What a lock closed of the window - its file-manager, editor and manager tabs, where
// each pane was and which file each editor showed, the strip's order and pins and the
// shown tab - held while the vault is locked, so that the next window brings it back as
// a resumed session does. Terminals stay open through a lock and are left out. Nothing
// here is written anywhere; a reset of the vault drops it. User-interface thread only.

#include <optional>
#include <utility>

#include "corvanthel/shell/SessionLayout.h"

namespace corvanthel::main_window {

// The layout the next window brings back: `closed` without its terminals.
shell::SessionLayout layoutClosedByLock(shell::SessionLayout closed);

class LockedLayout {
 public:
  void keep(shell::SessionLayout closed) { layout_ = layoutClosedByLock(std::move(closed)); }
  std::optional<shell::SessionLayout> take() { return std::exchange(layout_, std::nullopt); }
  void clear() { layout_.reset(); }

 private:
  std::optional<shell::SessionLayout> layout_;
};

}  // namespace corvanthel::main_window
