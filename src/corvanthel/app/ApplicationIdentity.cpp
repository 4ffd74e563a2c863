#include "corvanthel/app/ApplicationIdentity.h"

#include <QApplication>
#include <QVariant>

#include "corvanthel/app/BuildNumber.h"
#include "corvanthel/widgets/AppIcon.h"

namespace corvanthel::app {

QString applicationId() { return QStringLiteral(CORVANTHEL_APP_ID); }

void describeApplication() {
  QApplication::setApplicationName(QStringLiteral("Corvanthel"));
  QApplication::setOrganizationName(QStringLiteral("Corvanthel"));
  QApplication::setApplicationVersion(QStringLiteral(CORVANTHEL_VERSION));
  // A build that knows no number leaves the property unset, and About shows its fallback.
  const QString build = QString::fromLatin1(buildNumber());
  if (!build.isEmpty()) qApp->setProperty("buildNumber", build);
  // X11 matches a window to its entry by the class, the application name above
  // (StartupWMClass); Wayland by this name.
  QGuiApplication::setDesktopFileName(applicationId());
  QGuiApplication::setWindowIcon(widgets::applicationIcon());
}

}  // namespace corvanthel::app
