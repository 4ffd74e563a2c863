#pragma once
// The size and date texts of an entry row.

#include <QString>
#include <cstdint>
#include <optional>

#include "file-transfer/FileEntry.h"

namespace corvanthel::file_pane {

// Decimal units in the user's locale ("0 bytes", "999 bytes", "1.5 kB", "2.1 GB").
QString byteCountText(std::uint64_t bytes);

// "—" without a date; otherwise the short date and short time of the user's locale.
QString modifiedText(const std::optional<file_transfer::Timestamp>& modified);

// An unknown size or date.
inline const QString kUnknownText = QStringLiteral("\u2014");

}  // namespace corvanthel::file_pane
