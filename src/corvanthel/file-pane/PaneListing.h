#pragma once
// The listing a worker hands back to the pane, private to the pane model's sources: the
// ones that list a folder and the ones that take its answer in.

#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/VisibleOrder.h"

namespace corvanthel::file_pane {

struct PaneModel::Listing {
  Entries entries;
  Entries visible;
  ViewState state;
};

}  // namespace corvanthel::file_pane
