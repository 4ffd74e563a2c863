#pragma once
// The check every name a person types for an entry passes (a rename, a new folder, a new
// file) before anything is sent: a name holds no "/" and no control character (NUL, line
// breaks and the rest) and is neither "." nor "..", so it can only ever name an entry of
// the folder it is typed in.

#include <QString>
#include <optional>

namespace corvanthel::file_pane {

// Why the name is refused, in words for the field; nothing for an acceptable name. An
// empty name is not refused here: callers treat it as "nothing typed".
std::optional<QString> typedNameProblem(const QString& name);

// Spaces, tabs and the other space separators removed from both ends; line breaks stay
// (and are then refused as control characters).
QString trimmedTypedName(const QString& typed);

namespace name_texts {
inline const QString kSlash = QStringLiteral("A name can\u2019t contain \u201C/\u201D.");
inline const QString kDots =
    QStringLiteral("\u201C.\u201D and \u201C..\u201D can\u2019t be used as names.");
inline const QString kControl =
    QStringLiteral("A name can\u2019t contain line breaks or other control characters.");
}  // namespace name_texts

}  // namespace corvanthel::file_pane
