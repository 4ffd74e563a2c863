#pragma once
// The permission sheet's value without a window: the octal text of a mode and the mode a
// typed text gives, and the bits one checkbox turns on or off. Bits above 0o777 (set-user-ID,
// set-group-ID, sticky) are kept by every change that does not name them.

#include <QString>
#include <cstdint>
#include <optional>

namespace corvanthel::file_ops {

struct PermissionRow {
  const char* title;
  std::uint16_t read;
  std::uint16_t write;
  std::uint16_t execute;
};

inline constexpr PermissionRow kPermissionRows[] = {
    {"Owner", 0400, 0200, 0100},
    {"Group", 0040, 0020, 0010},
    {"Everyone", 0004, 0002, 0001},
};

// The mode an entry's sheet starts from: its own, else 755 for a folder and 644 for a file.
std::uint16_t startingMode(std::optional<std::uint16_t> known, bool isDirectory);
// The octal digits of `typed` (others dropped), at most the first four; `mode` unchanged
// when there are none.
std::uint16_t modeFromTyped(const QString& typed, std::uint16_t mode);
std::uint16_t withBits(std::uint16_t mode, std::uint16_t mask, bool on);
inline bool hasBits(std::uint16_t mode, std::uint16_t mask) { return (mode & mask) != 0; }

}  // namespace corvanthel::file_ops
