#pragma once
// The words of the pane operations: their console lines and the texts of the questions
// a pane column asks before it acts. Names are shown as text (invalid UTF-8 replaced),
// without quotes in console lines; counts are plain decimal numbers and permission modes
// octal with at least three digits. A name is only ever appended, never read as a format.

#include <QString>
#include <cstdint>
#include <string_view>

namespace corvanthel::file_ops {

// A provider name or path as text.
QString shownName(std::string_view bytes);
// "%03o": 644, 007, 4755.
QString octalMode(std::uint16_t mode);

namespace texts {
QString createdFolder(const QString& name);
QString createFolderFailed(const QString& name);
QString createdFile(const QString& name);
QString createFileFailed(const QString& name);
QString permissionsSet(std::uint16_t mode, const QString& name);
QString permissionsUnsupported();
QString permissionsFailed(const QString& name);
QString permissionsSetInFolder(std::uint16_t mode, std::int64_t changed, const QString& folder);
QString permissionsPartlyFailed(std::int64_t changed, const QString& folder, std::size_t failed,
                                const QString& example);
QString permissionsCancelled(std::int64_t changed, const QString& folder);
QString deleteFailed(const QString& name, const QString& reason);
QString deleted(std::size_t count);
QString renamed(const QString& from, const QString& to);
QString renameFailed(const QString& from);
QString renameFailedWithReason(const QString& from, const QString& reason);
// A failure line with its reason: "Create folder failed: docs — Permission denied".
QString failedBecause(const QString& line, const QString& reason);
QString refusedName(const QString& name, const QString& reason);
}  // namespace texts

}  // namespace corvanthel::file_ops
