/*
 * Works out where the application keeps its data and makes that folder private to its owner. The
 * path function touches nothing on disk; the ensure function creates or checks the folder it is
 * given. Failures come back as a value holding the path and a reason, which message() turns into a
 * sentence.
 */
#include "platform/SupportDirectory.h"

#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace platform {

std::filesystem::path defaultSupportDirectory() {
  // The generic data location is $XDG_DATA_HOME, else ~/.local/share.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(data.toStdString()) / "Corvanthel";
}

std::string SupportDirectoryError::message() const {
  return "The folder " + path.string() + " could not be created: " + reason + ".";
}

base::Status<SupportDirectoryError> ensurePrivateDirectory(const std::filesystem::path& path) {
  std::error_code ec;
  if (!path.is_absolute()) {
    return base::fail(SupportDirectoryError{path, "the path is not absolute"});
  }
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    return base::fail(SupportDirectoryError{path, ec.message()});
  }
  // An existing entry is no failure yet; the checks below decide whether it can be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return base::fail(SupportDirectoryError{path, std::strerror(errno)});
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link in this place is refused even when it leads
  // to a folder.
  if (::lstat(path.c_str(), &info) != 0) {
    return base::fail(SupportDirectoryError{path, std::strerror(errno)});
  }
  if (!S_ISDIR(info.st_mode)) {
    return base::fail(SupportDirectoryError{path, "it exists and is not a folder"});
  }
  if ((info.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) {
    return base::fail(SupportDirectoryError{path, std::strerror(errno)});
  }
  return base::Done{};
}

}  // namespace platform
