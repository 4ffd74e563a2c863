#pragma once
// What a pane shows of a listing, as a pure function of the listing and the pane's view
// state: hidden names filtered, folders first, each group in the order of the sort
// column, the listing's order kept among equals. Being pure, it can run on the worker
// that fetched the listing, so a large folder is ordered off the user-interface thread.

#include <QLocale>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "corvanthel/file-pane/PaneTypes.h"
#include "file-transfer/FileEntry.h"

namespace corvanthel::file_pane {

struct ViewState {
  SortKey sortKey = SortKey::name;
  bool ascending = true;
  bool showHidden = false;
  std::map<std::string, FolderSizeState> folderSizes;
  QLocale locale;

  bool operator==(const ViewState&) const = default;
};

// The size an entry sorts by: a file's own, a folder's known size, else 0.
std::uint64_t sortSize(const file_transfer::FileEntry& entry, const ViewState& state);
// Whether `a` comes before `b` (in the state's direction).
bool sortsBefore(const file_transfer::FileEntry& a, const file_transfer::FileEntry& b,
                 const ViewState& state);
std::vector<file_transfer::FileEntry> visibleOrder(
    const std::vector<file_transfer::FileEntry>& entries, const ViewState& state);

}  // namespace corvanthel::file_pane
