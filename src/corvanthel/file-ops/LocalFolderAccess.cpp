/*
 * Converts Qt's home path to UTF-8 bytes, asking afresh on each call.
 */
#include "corvanthel/file-ops/LocalFolderAccess.h"

#include <QDir>

namespace corvanthel::file_ops {

std::string DesktopFolderAccess::startingFolder() const { return QDir::homePath().toStdString(); }

}  // namespace corvanthel::file_ops
