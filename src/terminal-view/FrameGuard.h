#pragma once
// Which frame sizes the terminal view takes on. A view outside a shown window (a hidden
// tab, a view being moved) never shrinks, so the remote side's grid does not collapse
// while nobody sees it; sizes below one pixel are never taken.

namespace corvanthel::terminal_view {

struct FrameSize {
  double width = 0;
  double height = 0;
};

bool frameChangeAllowed(FrameSize current, FrameSize requested, bool inShownWindow);

}  // namespace corvanthel::terminal_view
