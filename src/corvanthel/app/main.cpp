// Corvanthel: keeps an encrypted local vault of remote machines and their credentials.
#include <QApplication>
#include <QStyleFactory>
#include <QThreadPool>

#include "corvanthel/app/CorvanthelApp.h"
#include "platform/QuitSignals.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Corvanthel"));
  QApplication::setOrganizationName(QStringLiteral("Corvanthel"));
  QApplication::setApplicationVersion(QStringLiteral(CORVANTHEL_VERSION));
  // The theme's palette paints every control the same way on every desktop.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // A logout, `kill` or a closed terminal quits as the menu does, so what is saved at
  // quit is saved; the watcher outlives the application object, whose end it bounds.
  corvanthel::platform::QuitSignals quitSignals;
  QObject::connect(&quitSignals, &corvanthel::platform::QuitSignals::quitRequested, &application,
                   &QCoreApplication::quit, Qt::QueuedConnection);
  corvanthel::app::CorvanthelApp app;
  app.start();
  const int status = QApplication::exec();
  // Work on the shared pool ends before the objects it uses are destroyed.
  QThreadPool::globalInstance()->waitForDone();
  return status;
}
