/*
 * Plain arithmetic on permission bits that keeps no state, so a caller passes the current mode in
 * and stores what comes back.
 */
#include "corvanthel/file-ops/ChmodMode.h"

namespace corvanthel::file_ops {

std::uint16_t startingMode(std::optional<std::uint16_t> known, bool isDirectory) {
  if (known) return *known;
  return isDirectory ? 0755 : 0644;
}

std::uint16_t modeFromTyped(const QString& typed, std::uint16_t mode) {
  std::uint16_t value = 0;
  int digits = 0;
  for (const QChar c : typed) {
    if (c < QLatin1Char('0') || c > QLatin1Char('7')) continue;
    // 8 and 9 are dropped too: "1985" gives 1, then 1 * 8 + 5, which is 015.
    value = static_cast<std::uint16_t>(value * 8 + (c.unicode() - u'0'));
    if (++digits == 4) break;
  }
  return digits == 0 ? mode : value;
}

std::uint16_t withBits(std::uint16_t mode, std::uint16_t mask, bool on) {
  return static_cast<std::uint16_t>(on ? (mode | mask) : (mode & ~mask));
}

}  // namespace corvanthel::file_ops
