#include "platform/SupportDirectory.h"

#include <QStandardPaths>

namespace corvanthel::platform {

std::filesystem::path defaultSupportDirectory() {
  // The generic data location is $XDG_DATA_HOME, else ~/.local/share.
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  return std::filesystem::path(data.toStdString()) / "Corvanthel";
}

}  // namespace corvanthel::platform
