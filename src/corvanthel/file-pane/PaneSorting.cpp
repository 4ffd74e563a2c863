// The pane's side of sorting: its view state, the recompute and the header click.

#include "corvanthel/file-pane/FolderSizes.h"
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/file-pane/VisibleOrder.h"

namespace corvanthel::file_pane {

using file_transfer::FileEntry;

ViewState PaneModel::viewState() const {
  return ViewState{sortKey_, sortAscending_, showHidden_, sizes_->states(), QLocale()};
}

std::uint64_t PaneModel::sortSize(const FileEntry& entry) const {
  if (!entry.isDirectory) return entry.size;
  const auto state = sizes_->state(entry.path);
  return state && state->isKnown() ? state->bytes() : 0;
}

bool PaneModel::sortsBefore(const FileEntry& a, const FileEntry& b) const {
  return file_pane::sortsBefore(a, b, viewState());
}

PaneModel::Entries PaneModel::recomputeVisibleEntries() const {
  return visibleOrder(entries_, viewState());
}

void PaneModel::updateVisibleEntries() { setVisibleEntries(recomputeVisibleEntries()); }

void PaneModel::setVisibleEntries(Entries visible) {
  // A folder size stored under another sort key, or the same listing again, leaves the
  // rows as they are; the views are not reset for nothing.
  if (visible == visibleEntries_) return;
  visibleEntries_ = std::move(visible);
  visibleIndexValid_ = false;
  emit visibleEntriesChanged();
}

void PaneModel::sortBy(SortKey key) {
  if (key == sortKey_) {
    setSortAscending(!sortAscending_);
  } else {
    setSortKey(key);
    setSortAscending(true);
  }
}

}  // namespace corvanthel::file_pane
