#pragma once
// The small values a file pane is made of: the column it sorts by, one place of its
// history, and what it knows about the size of a folder row.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvanthel::file_transfer {
class FileProvider;
}

namespace corvanthel::file_pane {

// The sort column; its text is what the remembered view settings store.
enum class SortKey { name, ext, size, modified };

inline constexpr SortKey kAllSortKeys[] = {SortKey::name, SortKey::ext, SortKey::size,
                                           SortKey::modified};

std::string_view sortKeyText(SortKey key);
// Nothing for any text other than the four raw ones.
std::optional<SortKey> sortKeyFromText(std::string_view text);

// The narrowest and widest a sized column (Ext, Size, Modified) may be set to, in points.
struct ColumnLimits {
  double lowest;
  double highest;
};
constexpr ColumnLimits columnLimits(SortKey sized) {
  switch (sized) {
    case SortKey::ext:
      return {30, 160};
    case SortKey::size:
      return {60, 200};
    case SortKey::modified:
    case SortKey::name:
      break;
  }
  return {90, 260};
}

// One place of a pane's navigation history. It does not hold the remote session.
struct Location {
  std::shared_ptr<file_transfer::FileProvider> provider;  // never null
  std::string path;
  std::optional<std::string> memoryKey;
  std::optional<std::string> resumeHostId;
};

// The size of a folder row: being calculated, or known.
class FolderSizeState {
 public:
  enum class Kind { calculating, known };

  static FolderSizeState calculating() { return FolderSizeState(Kind::calculating, 0); }
  static FolderSizeState known(std::uint64_t bytes) { return FolderSizeState(Kind::known, bytes); }

  Kind kind() const { return kind_; }
  bool isKnown() const { return kind_ == Kind::known; }
  bool isCalculating() const { return kind_ == Kind::calculating; }
  // The byte count of a known size; 0 while calculating.
  std::uint64_t bytes() const { return bytes_; }

  bool operator==(const FolderSizeState&) const = default;

 private:
  FolderSizeState(Kind kind, std::uint64_t bytes) : kind_(kind), bytes_(bytes) {}
  Kind kind_;
  std::uint64_t bytes_;
};

}  // namespace corvanthel::file_pane
