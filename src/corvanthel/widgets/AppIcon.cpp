#include "corvanthel/widgets/AppIcon.h"

#include <QFile>

namespace corvanthel::widgets {

QIcon applicationIcon() {
  QIcon icon;
  // Each size is drawn for its size: a small one is not a larger one scaled down.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString file = QStringLiteral(":/AppIcon/%1.png").arg(size);
    if (QFile::exists(file)) icon.addFile(file, QSize(size, size));
  }
  return icon;
}

}  // namespace corvanthel::widgets
