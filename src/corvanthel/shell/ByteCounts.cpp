/*
 * Turns a byte count into display text through the default QLocale.
 */
#include "corvanthel/shell/ByteCounts.h"

#include <QLocale>
#include <algorithm>
#include <limits>

namespace corvanthel::shell {

QString byteCountText(std::uint64_t bytes) {
  // Qt says "1 bytes".
  if (bytes == 1) return QStringLiteral("1 byte");
  // The formatter takes a signed count; anything above 2^63 - 1 would turn negative in the cast,
  // so it is capped.
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<qint64>::max());
  return QLocale().formattedDataSize(static_cast<qint64>(std::min(bytes, most)), 1,
                                     QLocale::DataSizeIecFormat);
}

}  // namespace corvanthel::shell
