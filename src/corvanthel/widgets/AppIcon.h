#pragma once
// The application's own image, "AppIcon": one picture at every size the build holds it
// (the hicolor renderings of share/icons), for About and for the windows.

#include <QIcon>

namespace corvanthel::widgets {

// Null when the build holds no image.
QIcon applicationIcon();

}  // namespace corvanthel::widgets
