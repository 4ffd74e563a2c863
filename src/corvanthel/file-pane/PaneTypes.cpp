/*
 * Turns sort keys into text and back; the reverse search runs sortKeyText over kAllSortKeys, so a
 * new key needs both a case and a place in that list.
 */
#include "corvanthel/file-pane/PaneTypes.h"

namespace corvanthel::file_pane {

std::string_view sortKeyText(SortKey key) {
  switch (key) {
    case SortKey::name:
      return "name";
    case SortKey::ext:
      return "ext";
    case SortKey::size:
      return "size";
    case SortKey::modified:
      return "modified";
  }
  return "name";
}

std::optional<SortKey> sortKeyFromText(std::string_view text) {
  for (SortKey key : kAllSortKeys) {
    if (sortKeyText(key) == text) return key;
  }
  return std::nullopt;
}

}  // namespace corvanthel::file_pane
