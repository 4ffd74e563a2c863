#pragma once
// The check every name a person types for an entry passes (a rename, a new folder, a new
// file) before anything is sent: a name holds no "/" and no control character (NUL, line
// breaks and the rest) and is neither "." nor "..", so it can only ever name an entry of
// the folder it is typed in; and it fits the one name the target can hold (255 bytes on
// the file systems behind local, SFTP and FTP panes), so an over-long name is refused in
// the field rather than sent to fail on the server.

#include <QString>
#include <cstddef>
#include <optional>

#include "file-transfer/FileEntry.h"

namespace corvanthel::file_pane {

inline constexpr std::size_t kFileSystemNameBytes = 255;

// The most bytes (of UTF-8) one name may have on a provider: a file system's limit where
// folders are real, none for an object store, whose keys are limited only as a whole.
std::optional<std::size_t> nameByteLimit(const file_transfer::ProviderCapabilities& capabilities);

// Why the name is refused, in words for the field; nothing for an acceptable name. An
// empty name is not refused here: callers treat it as "nothing typed".
std::optional<QString> typedNameProblem(const QString& name, std::optional<std::size_t> maxBytes);

// Spaces, tabs and the other space separators removed from both ends; line breaks stay
// (and are then refused as control characters).
QString trimmedTypedName(const QString& typed);

namespace name_texts {
inline const QString kSlash = QStringLiteral("A name can\u2019t contain \u201C/\u201D.");
inline const QString kDots =
    QStringLiteral("\u201C.\u201D and \u201C..\u201D can\u2019t be used as names.");
inline const QString kControl =
    QStringLiteral("A name can\u2019t contain line breaks or other control characters.");
// The limit and the name's own length, in bytes.
QString tooLong(std::size_t maxBytes, std::size_t bytes);
}  // namespace name_texts

}  // namespace corvanthel::file_pane
