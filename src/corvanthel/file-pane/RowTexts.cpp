#include "corvanthel/file-pane/RowTexts.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cstdint>

namespace corvanthel::file_pane {

QString byteCountText(std::uint64_t bytes) {
  const auto count = static_cast<qint64>(std::min<std::uint64_t>(bytes, INT64_MAX));
  return QLocale().formattedDataSize(count, 1, QLocale::DataSizeSIFormat);
}

QString modifiedText(const std::optional<file_transfer::Timestamp>& modified) {
  if (!modified) return kUnknownText;
  const QDateTime local =
      QDateTime::fromSecsSinceEpoch(modified->time_since_epoch().count()).toLocalTime();
  const QLocale locale;
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(local.time(), QLocale::ShortFormat);
}

}  // namespace corvanthel::file_pane
