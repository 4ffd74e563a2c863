// What a pane shows of its listing: hidden names filtered, folders first, each group in
// the order of the sort column with the listing's order kept among equals.

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>

#include "Corvanthel/file-pane/EntryText.h"
#include "Corvanthel/file-pane/FolderSizes.h"
#include "Corvanthel/file-pane/PaneModel.h"

namespace corvanthel::file_pane {
namespace {

using filetransfer::FileEntry;

QCollator nameCollator() {
  QCollator collator{QLocale()};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  collator.setNumericMode(false);
  return collator;
}

QString nameText(const FileEntry& entry) {
  return QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
}

std::int64_t modifiedSeconds(const FileEntry& entry) {
  return entry.modified ? entry.modified->time_since_epoch().count()
                        : std::numeric_limits<std::int64_t>::min();
}

// One entry with what its sort needs, worked out once per sort rather than on every
// comparison (the collation keys order exactly as the collator compares).
struct Keyed {
  const FileEntry* entry;
  std::optional<QCollatorSortKey> name;
  QString ext;
  std::optional<QCollatorSortKey> extKey;
  std::uint64_t size = 0;
};

}  // namespace

std::uint64_t PaneModel::sortSize(const FileEntry& entry) const {
  if (!entry.isDirectory) return entry.size;
  const auto state = sizes_->state(entry.path);
  return state && state->isKnown() ? state->bytes() : 0;
}

bool PaneModel::sortsBefore(const FileEntry& a, const FileEntry& b) const {
  const FileEntry& first = sortAscending_ ? a : b;
  const FileEntry& second = sortAscending_ ? b : a;
  const QCollator collator = nameCollator();
  switch (sortKey_) {
    case SortKey::name:
      return collator.compare(nameText(first), nameText(second)) < 0;
    case SortKey::ext: {
      const QString x = extensionText(first);
      const QString y = extensionText(second);
      if (x == y) return collator.compare(nameText(first), nameText(second)) < 0;
      return collator.compare(x, y) < 0;
    }
    case SortKey::size:
      return sortSize(first) < sortSize(second);
    case SortKey::modified:
      return modifiedSeconds(first) < modifiedSeconds(second);
  }
  return false;
}

PaneModel::Entries PaneModel::recomputeVisibleEntries() const {
  const QCollator collator = nameCollator();
  const bool byName = sortKey_ == SortKey::name || sortKey_ == SortKey::ext;
  std::vector<Keyed> folders;
  std::vector<Keyed> files;
  for (const FileEntry& entry : entries_) {
    if (!showHidden_ && entry.name.starts_with('.')) continue;
    Keyed keyed{&entry, std::nullopt, {}, std::nullopt, sortSize(entry)};
    if (byName) keyed.name = collator.sortKey(nameText(entry));
    if (sortKey_ == SortKey::ext) {
      keyed.ext = extensionText(entry);
      keyed.extKey = collator.sortKey(keyed.ext);
    }
    (entry.isDirectory ? folders : files).push_back(std::move(keyed));
  }
  auto ascendingBefore = [this](const Keyed& a, const Keyed& b) {
    switch (sortKey_) {
      case SortKey::name:
        return a.name->compare(*b.name) < 0;
      case SortKey::ext:
        if (a.ext == b.ext) return a.name->compare(*b.name) < 0;
        return a.extKey->compare(*b.extKey) < 0;
      case SortKey::size:
        return a.size < b.size;
      case SortKey::modified:
        return modifiedSeconds(*a.entry) < modifiedSeconds(*b.entry);
    }
    return false;
  };
  auto before = [&](const Keyed& a, const Keyed& b) {
    return sortAscending_ ? ascendingBefore(a, b) : ascendingBefore(b, a);
  };
  std::stable_sort(folders.begin(), folders.end(), before);
  std::stable_sort(files.begin(), files.end(), before);
  Entries visible;
  visible.reserve(folders.size() + files.size());
  for (const Keyed& keyed : folders) visible.push_back(*keyed.entry);
  for (const Keyed& keyed : files) visible.push_back(*keyed.entry);
  return visible;
}

void PaneModel::updateVisibleEntries() {
  Entries visible = recomputeVisibleEntries();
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
