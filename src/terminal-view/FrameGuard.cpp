/*
 * Decides from its arguments alone, keeping no state; a hidden view with either current side at
 * one pixel or less takes any valid size.
 */
#include "terminal-view/FrameGuard.h"

namespace corvanthel::terminal_view {

bool frameChangeAllowed(FrameSize current, FrameSize requested, bool inShownWindow) {
  if (requested.width < 1 || requested.height < 1) {
    return false;
  }
  if (!inShownWindow && current.width > 1 && current.height > 1 &&
      (current.width > requested.width || current.height > requested.height)) {
    return false;
  }
  return true;
}

}  // namespace corvanthel::terminal_view
