// The selection, its anchor and the keyboard cursor of a pane.

#include "corvanthel/file-pane/PaneModel.h"

namespace corvanthel::file_pane {

using file_transfer::FileEntry;

// The path to row lookup is built on first use after the listing changed, then reused until
// setVisibleEntries clears visibleIndexValid_. Its keys are views into the path strings of
// visibleEntries_, so any other change to that vector must clear the flag too, or the views would
// dangle.
std::optional<std::size_t> PaneModel::visibleIndexOf(const std::string& path) const {
  if (!visibleIndexValid_) {
    visibleIndex_.clear();
    visibleIndex_.reserve(visibleEntries_.size());
    for (std::size_t i = 0; i < visibleEntries_.size(); ++i) {
      // try_emplace leaves an existing key alone, so of two rows with the same path the first one
      // is found.
      visibleIndex_.try_emplace(std::string_view(visibleEntries_[i].path), i);
    }
    visibleIndexValid_ = true;
  }
  auto it = visibleIndex_.find(path);
  if (it == visibleIndex_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> PaneModel::visiblePaths() const {
  std::vector<std::string> paths;
  paths.reserve(visibleEntries_.size());
  for (const FileEntry& entry : visibleEntries_) paths.push_back(entry.path);
  return paths;
}

// Puts the cursor on a row with nothing selected. Without an anchor, the next Shift range starts
// afresh instead of from an old row.
void PaneModel::placeCursor(const std::string& path) {
  setSelection({});
  setAnchorPath(std::nullopt);
  selectedByClick_ = false;
  setCursorPath(path);
  setRevealRequest(path);
}

// Does the work of clickSelect and also asks the view to scroll to the row; a mouse click needs no
// reveal, as its row is already on screen.
void PaneModel::selectOnly(const std::string& path) {
  clickSelect(path);
  setRevealRequest(path);
}

void PaneModel::clickSelect(const std::string& path) {
  setSelection({path});
  setAnchorPath(path);
  setCursorPath(path);
  // Marks the selection as one that a plain arrow key drops in moveCursorByArrow; toggled
  // selections and Shift-click ranges outlive such a move.
  selectedByClick_ = true;
}

void PaneModel::toggleSelection(const std::string& path) {
  PathSet selection = selection_;
  // erase returns the number of paths removed, so 0 means the path was not selected and has to be
  // added.
  if (!selection.erase(path)) selection.insert(path);
  setSelection(std::move(selection));
  setAnchorPath(path);
  setCursorPath(path);
  selectedByClick_ = false;
}

// Both ends are included and may come in either order: from row 5 to row 2 gives low 2 and high 5,
// thus four paths. If either end is not visible, the range shrinks to the target alone.
PathSet PaneModel::rangeSelection(const std::string& from, const std::string& to) const {
  const auto a = visibleIndexOf(from);
  const auto b = visibleIndexOf(to);
  if (!a || !b) return {to};
  PathSet range;
  const std::size_t low = std::min(*a, *b);
  const std::size_t high = std::max(*a, *b);
  range.reserve(high - low + 1);
  for (std::size_t i = low; i <= high; ++i) range.insert(visibleEntries_[i].path);
  return range;
}

void PaneModel::extendSelection(const std::string& path) {
  selectedByClick_ = false;
  // An existing anchor stays where it is, so repeated Shift clicks each replace the range with a
  // new one from the same start.
  std::string anchor = anchorPath_.value_or(path);
  if (!anchorPath_) setAnchorPath(path);
  setSelection(rangeSelection(anchor, path));
  setCursorPath(path);
}

// Works in row numbers that count the parent row as row 0 when there is one. With it and three
// entries there are 4 rows; the last entry is row 3, and one step down gives 4, clamped back to 3.
std::optional<std::string> PaneModel::moveCursorByArrow(int step, bool extend) {
  const std::size_t parentRows = hasParentRow() ? 1 : 0;
  const std::size_t rows = visibleEntries_.size() + parentRows;
  if (rows == 0) return std::nullopt;
  auto rowPath = [&](std::size_t row) {
    return row < parentRows ? kParentRow : visibleEntries_[row - parentRows].path;
  };
  std::optional<std::size_t> current;
  if (cursorPath_) {
    if (*cursorPath_ == kParentRow) {
      if (parentRows == 1) current = 0;
    } else if (auto index = visibleIndexOf(*cursorPath_)) {
      current = *index + parentRows;
    }
  }
  std::size_t position;
  if (current) {
    // Signed arithmetic, because a step up from row 0 must become -1 and be clamped, not wrap
    // round to a huge unsigned number.
    const long long moved = static_cast<long long>(*current) + step;
    position =
        static_cast<std::size_t>(std::max(0LL, std::min(moved, static_cast<long long>(rows) - 1)));
  } else {
    // With no usable cursor, moving up enters at the last row and moving down at the first.
    position = step < 1 ? rows - 1 : 0;
  }
  const std::string target = rowPath(position);
  // The parent row can't be part of a range, so reaching it is a plain move even while extending.
  if (!extend || target == kParentRow) {
    if (selectedByClick_) {
      setSelection({});
      setAnchorPath(std::nullopt);
      selectedByClick_ = false;
    }
    setCursorPath(target);
  } else {
    // The parent row never serves as an anchor; the range then starts at the row just reached.
    const std::string anchor = anchorPath_ && *anchorPath_ != kParentRow ? *anchorPath_ : target;
    setAnchorPath(anchor);
    setCursorPath(target);
    setSelection(rangeSelection(anchor, target));
  }
  return target;
}

// Moves the cursor to the next name that begins with the typed text, ignoring case, and leaves the
// selection alone. With 5 rows and the cursor on row 3 the order is 4, 0, 1, 2, 3; without a
// cursor, start is -1 and the search begins at row 0.
std::optional<std::string> PaneModel::typeToSelect(const QString& typed) {
  if (visibleEntries_.empty()) return std::nullopt;
  const QString needle = typed.toLower();
  long long start = -1;
  if (cursorPath_ && *cursorPath_ != kParentRow) {
    if (auto index = visibleIndexOf(*cursorPath_)) start = static_cast<long long>(*index);
  }
  const long long count = static_cast<long long>(visibleEntries_.size());
  // After the cursor to the end, then from the top round to the cursor's own row.
  for (long long offset = 1; offset <= count; ++offset) {
    const long long i = (start + offset) % count;
    const FileEntry& entry = visibleEntries_[static_cast<std::size_t>(i)];
    const QString name =
        QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
    if (name.toLower().startsWith(needle)) {
      setCursorPath(entry.path);
      return entry.path;
    }
  }
  return std::nullopt;
}

// An index past the end lands on the last row, and an empty listing removes the cursor.
void PaneModel::moveCursorToIndex(std::size_t index) {
  if (visibleEntries_.empty()) {
    setCursorPath(std::nullopt);
    return;
  }
  setCursorPath(visibleEntries_[std::min(index, visibleEntries_.size() - 1)].path);
}

// The result follows the listing's order, not the order of selecting. The cursor's entry stands in
// just when nothing is selected; if paths are selected but none is visible, the result is empty.
PaneModel::Entries PaneModel::selectedOrCursorEntries() const {
  Entries chosen;
  if (!selection_.empty()) {
    for (const FileEntry& entry : visibleEntries_) {
      if (selection_.contains(entry.path)) chosen.push_back(entry);
    }
    return chosen;
  }
  if (cursorPath_ && *cursorPath_ != kParentRow) {
    if (auto index = visibleIndexOf(*cursorPath_)) chosen.push_back(visibleEntries_[*index]);
  }
  return chosen;
}

}  // namespace corvanthel::file_pane
