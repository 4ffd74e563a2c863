// What the pane remembers per provider through the pane memory: the folder it showed and
// its view settings.
#include "corvanthel/file-pane/PaneModel.h"
#include "corvanthel/shell/PaneMemoryStore.h"
#include "file-transfer/PaneMemory.h"

namespace corvanthel::file_pane {

// Stores path_ as it stands, so the navigation code calls it only once the folder has been listed
// without error.
void PaneModel::rememberFolder() {
  if (!provider_ || !memoryKey_ || services_.memory == nullptr) return;
  services_.memory->setFolder(path_, *memoryKey_);
}

void PaneModel::saveViewPrefs() {
  if (!provider_ || !memoryKey_ || isApplyingViewPrefs_ || services_.memory == nullptr) return;
  services_.memory->setViewPrefs(
      file_transfer::PaneViewPrefs{std::string(sortKeyText(sortKey_)), sortAscending_, showHidden_},
      *memoryKey_);
}

// Without stored settings the pane keeps its present ones. An unknown sort key text falls back to
// sorting by name.
void PaneModel::applyViewPrefs() {
  if (!memoryKey_ || services_.memory == nullptr) return;
  const auto prefs = services_.memory->memory().viewPrefs(*memoryKey_);
  if (!prefs) return;
  // Without the flag, the first setter would save the new sort key together with the old direction
  // and hidden setting, overwriting what is being applied. It also leaves one recomputation at the
  // end instead of up to three.
  isApplyingViewPrefs_ = true;
  setSortKey(sortKeyFromText(prefs->sortKey).value_or(SortKey::name));
  setSortAscending(prefs->ascending);
  setShowHidden(prefs->showHidden);
  isApplyingViewPrefs_ = false;
  updateVisibleEntries();
}

}  // namespace corvanthel::file_pane
