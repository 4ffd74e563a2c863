#pragma once
// The size and date texts of an entry row.

#include <QString>
#include <optional>

#include "file-transfer/FileEntry.h"

namespace corvanthel::file_pane {

// "—" without a date; otherwise the short date and short time of the user's locale.
QString modifiedText(const std::optional<file_transfer::Timestamp>& modified);

// An unknown size or date.
inline const QString kUnknownText = QStringLiteral("\u2014");

}  // namespace corvanthel::file_pane
