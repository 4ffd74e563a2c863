/*
 * Turns an optional timestamp into a row's date text, converting its seconds since the epoch to
 * local time and formatting date and time with the default locale.
 */
#include "corvanthel/file-pane/RowTexts.h"

#include <QDateTime>
#include <QLocale>

namespace corvanthel::file_pane {

QString modifiedText(const std::optional<file_transfer::Timestamp>& modified) {
  if (!modified) return kUnknownText;
  const QDateTime local =
      QDateTime::fromSecsSinceEpoch(modified->time_since_epoch().count()).toLocalTime();
  const QLocale locale;
  return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(local.time(), QLocale::ShortFormat);
}

}  // namespace corvanthel::file_pane
