/*
 * Hands files of a pane to the given opener, one call per file, each with a return action. That
 * action holds the tab through a QPointer along with the side and path, so it can be kept and run
 * after the tab is gone.
 */
#include "corvanthel/file-tab/EditorOpening.h"

#include <QPointer>

#include "corvanthel/file-pane/PaneModel.h"

namespace corvanthel::file_tab {

void openSelectionInEditor(SFTPTab& tab, Side side, bool readOnly, const OpenEditor& open) {
  for (const file_transfer::FileEntry& entry : tab.pane(side).selectedOrCursorEntries())
    openEntryInEditor(tab, side, entry, readOnly, open);
}

void openEntryInEditor(SFTPTab& tab, Side side, const file_transfer::FileEntry& entry,
                       bool readOnly, const OpenEditor& open) {
  file_pane::PaneModel& pane = tab.pane(side);
  const auto provider = pane.provider();
  if (!provider || !open || entry.isDirectory) return;
  std::optional<QString> resumeHostId;
  if (pane.resumeHostId()) resumeHostId = QString::fromStdString(*pane.resumeHostId());
  open(provider, entry.path, readOnly, resumeHostId, editorReturnAction(tab, side, entry.path));
}

EditorReturn editorReturnAction(SFTPTab& tab, Side side, std::string path) {
  return [guarded = QPointer<SFTPTab>(&tab), side, path = std::move(path)] {
    if (!guarded || guarded->isClosed()) return;
    guarded->pane(side).reload([guarded, side, path] {
      // Checked again because the tab may close between the start of the reload and this callback.
      // Selecting waits until here, so that it works on the new listing.
      if (!guarded || guarded->isClosed()) return;
      guarded->pane(side).selectOnly(path);
      guarded->setActiveSide(side);
      guarded->bumpFocus();
      guarded->ensureActiveCursor();
    });
  };
}

}  // namespace corvanthel::file_tab
