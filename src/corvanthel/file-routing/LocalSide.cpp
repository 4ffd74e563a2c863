#include "corvanthel/file-routing/LocalSide.h"

#include <QDir>
#include <QFile>

namespace corvanthel::file_routing {

LocalStart startingLocalFolder() {
  // The path's bytes as the system gave them, whatever their encoding.
  return {QFile::encodeName(QDir::homePath()).toStdString(), false};
}

std::shared_ptr<file_transfer::LocalFileProvider> openLocalSide() {
  const LocalStart start = startingLocalFolder();
  return std::make_shared<file_transfer::LocalFileProvider>(start.root, start.confined);
}

}  // namespace corvanthel::file_routing
