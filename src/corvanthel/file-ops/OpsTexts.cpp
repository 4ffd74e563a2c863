/*
 * Builds the message lines by joining translated fragments with names, counts and modes given by
 * the caller. Names and reasons arrive as finished text; raw provider bytes go through shownName()
 * first. The functions keep no state and log nothing themselves.
 */
#include "corvanthel/file-ops/OpsTexts.h"

#include <QObject>

#include "file-transfer/ProviderPaths.h"

namespace corvanthel::file_ops {

QString shownName(std::string_view bytes) {
  return QString::fromStdString(file_transfer::decodeUTF8Text(bytes));
}

// Pads with zeros on the left and never shortens: 420 becomes "644", 7 becomes "7" and then "007",
// while 2541 is already four digits, "4755".
QString octalMode(std::uint16_t mode) {
  return QString::number(mode, 8).rightJustified(3, QLatin1Char('0'));
}

namespace texts {

QString createdFolder(const QString& name) { return QObject::tr("Created folder ") + name; }
QString createFolderFailed(const QString& name) {
  return QObject::tr("Create folder failed: ") + name;
}
QString createdFile(const QString& name) { return QObject::tr("Created file ") + name; }
QString createFileFailed(const QString& name) { return QObject::tr("Create file failed: ") + name; }

QString permissionsSet(std::uint16_t mode, const QString& name) {
  return QObject::tr("Set permissions ") + octalMode(mode) + QObject::tr(" on ") + name;
}
QString permissionsUnsupported() {
  return QObject::tr("This server doesn\u2019t support changing permissions.");
}
QString permissionsFailed(const QString& name) {
  return QObject::tr("Set permissions failed: ") + name;
}
// Mode 420 with 12 changes in site gives "Set permissions 644 on 12 items in site".
QString permissionsSetInFolder(std::uint16_t mode, std::int64_t changed, const QString& folder) {
  return QObject::tr("Set permissions ") + octalMode(mode) + QObject::tr(" on ") +
         QString::number(changed) + QObject::tr(" items in ") + folder;
}
// Unlike the full success line it leaves the mode out and names one failed entry: 40 changed and 2
// failed in site gives "Set permissions on 40 items in site, 2 failed (e.g. a.txt)".
QString permissionsPartlyFailed(std::int64_t changed, const QString& folder, std::size_t failed,
                                const QString& example) {
  return QObject::tr("Set permissions on ") + QString::number(changed) +
         QObject::tr(" items in ") + folder + QStringLiteral(", ") + QString::number(failed) +
         QObject::tr(" failed") + QObject::tr(" (e.g. ") + example + QStringLiteral(")");
}
// The count is what was changed before the stop; a request dropped before it began passes 0.
QString permissionsCancelled(std::int64_t changed, const QString& folder) {
  return QObject::tr("Stopped setting permissions in ") + folder + QStringLiteral(" after ") +
         QString::number(changed) + QObject::tr(" items");
}
QString deleteFailed(const QString& name, const QString& reason) {
  return QObject::tr("Delete failed: ") + name + QStringLiteral(" \u2014 ") + reason;
}
// Only a count of exactly 1 takes the singular, so 0 would read "Deleted 0 items".
QString deleted(std::size_t count) {
  return QObject::tr("Deleted ") + QString::number(count) +
         (count == 1 ? QObject::tr(" item") : QObject::tr(" items"));
}
QString renamed(const QString& from, const QString& to) {
  return QObject::tr("Renamed ") + from + QStringLiteral(" \u2192 ") + to;
}
QString renameFailed(const QString& from) { return QObject::tr("Rename failed: ") + from; }
QString renameFailedWithReason(const QString& from, const QString& reason) {
  return failedBecause(renameFailed(from), reason);
}
// Takes a complete failure line, so that one line can be used alone when no reason is known or
// extended here when there is one.
QString failedBecause(const QString& line, const QString& reason) {
  return line + QStringLiteral(" \u2014 ") + reason;
}
QString refusedName(const QString& name, const QString& reason) {
  return QObject::tr("Refused the name ") + name + QStringLiteral(": ") + reason;
}

}  // namespace texts

}  // namespace corvanthel::file_ops
