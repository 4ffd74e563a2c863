/*
 * Filters and orders a listing for display. visibleOrder makes one pass that drops hidden names,
 * works out sort keys and separates folders from files, then sorts each group and copies the
 * entries out. sortsBefore applies the same column rules to a single pair, without prepared keys
 * and without putting folders first, so a change to one comparison has to be made in the other
 * too.
 */
#include "corvanthel/file-pane/VisibleOrder.h"

#include <QCollator>
#include <QCollatorSortKey>
#include <algorithm>
#include <limits>
#include <optional>

#include "corvanthel/file-pane/EntryText.h"

namespace corvanthel::file_pane {
namespace {

using file_transfer::FileEntry;

QCollator nameCollator(const QLocale& locale) {
  QCollator collator{locale};
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Digits compare as plain characters: "file10" comes before "file2".
  collator.setNumericMode(false);
  return collator;
}

QString nameText(const FileEntry& entry) {
  return QString::fromUtf8(entry.name.data(), static_cast<qsizetype>(entry.name.size()));
}

// An entry without a date gets the smallest value, so it comes first when ascending and last when
// descending.
std::int64_t modifiedSeconds(const FileEntry& entry) {
  return entry.modified ? entry.modified->time_since_epoch().count()
                        : std::numeric_limits<std::int64_t>::min();
}

// One entry with what its sort needs, worked out once per sort rather than on every
// comparison (collation keys order exactly as the collator compares).
struct Keyed {
  // Points into the caller's listing, which must stay unchanged until the entries are copied out.
  const FileEntry* entry;
  // Optional because a collation key cannot be default-constructed; it is set only for the name
  // and extension sorts, the two that dereference it.
  std::optional<QCollatorSortKey> name;
  QString ext;
  std::optional<QCollatorSortKey> extKey;
  std::uint64_t size = 0;
};

}  // namespace

std::uint64_t sortSize(const FileEntry& entry, const ViewState& state) {
  if (!entry.isDirectory) return entry.size;
  auto it = state.folderSizes.find(entry.path);
  return it != state.folderSizes.end() && it->second.isKnown() ? it->second.bytes() : 0;
}

bool sortsBefore(const FileEntry& a, const FileEntry& b, const ViewState& state) {
  // Descending swaps the operands instead of negating the result, since negation would put two
  // equal entries each before the other.
  const FileEntry& first = state.ascending ? a : b;
  const FileEntry& second = state.ascending ? b : a;
  const QCollator collator = nameCollator(state.locale);
  switch (state.sortKey) {
    case SortKey::name:
      return collator.compare(nameText(first), nameText(second)) < 0;
    case SortKey::ext: {
      const QString x = extensionText(first);
      const QString y = extensionText(second);
      if (x == y) return collator.compare(nameText(first), nameText(second)) < 0;
      return collator.compare(x, y) < 0;
    }
    case SortKey::size:
      return sortSize(first, state) < sortSize(second, state);
    case SortKey::modified:
      return modifiedSeconds(first) < modifiedSeconds(second);
  }
  return false;
}

std::vector<FileEntry> visibleOrder(const std::vector<FileEntry>& entries, const ViewState& state) {
  const QCollator collator = nameCollator(state.locale);
  const bool byName = state.sortKey == SortKey::name || state.sortKey == SortKey::ext;
  std::vector<Keyed> folders;
  std::vector<Keyed> files;
  for (const FileEntry& entry : entries) {
    if (!state.showHidden && entry.name.starts_with('.')) continue;
    Keyed keyed{&entry, std::nullopt, {}, std::nullopt, sortSize(entry, state)};
    if (byName) keyed.name = collator.sortKey(nameText(entry));
    if (state.sortKey == SortKey::ext) {
      keyed.ext = extensionText(entry);
      keyed.extKey = collator.sortKey(keyed.ext);
    }
    (entry.isDirectory ? folders : files).push_back(std::move(keyed));
  }
  auto ascendingBefore = [&state](const Keyed& a, const Keyed& b) {
    switch (state.sortKey) {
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
  // Equal entries stay equal in both directions, so the stable sort keeps their listing order:
  // sizes 5, 9, 5 descending give 9, then the first 5, then the second.
  auto before = [&](const Keyed& a, const Keyed& b) {
    return state.ascending ? ascendingBefore(a, b) : ascendingBefore(b, a);
  };
  std::stable_sort(folders.begin(), folders.end(), before);
  std::stable_sort(files.begin(), files.end(), before);
  std::vector<FileEntry> visible;
  visible.reserve(folders.size() + files.size());
  for (const Keyed& keyed : folders) visible.push_back(*keyed.entry);
  for (const Keyed& keyed : files) visible.push_back(*keyed.entry);
  return visible;
}

}  // namespace corvanthel::file_pane
