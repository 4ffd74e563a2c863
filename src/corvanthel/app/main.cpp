// Corvanthel: keeps an encrypted local vault of remote machines and their credentials.
#include <QApplication>
#include <QStyleFactory>
#include <QThreadPool>
#include <cstdio>

#include "corvanthel/app/ApplicationIdentity.h"
#include "corvanthel/app/CorvanthelApp.h"
#include "corvanthel/shell/InstanceClaim.h"
#include "platform/ProcessHardening.h"
#include "platform/QuitSignals.h"
#include "platform/SupportDirectory.h"

int main(int argc, char** argv) {
  // Before anything holds a secret, and before any thread or library starts.
  if (const auto problem = corvanthel::platform::forbidCoreDumps())
    std::fprintf(stderr, "corvanthel: %s\n", problem->c_str());
  QApplication application(argc, argv);
  corvanthel::app::describeApplication();
  // The theme's palette paints every control the same way on every desktop.
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  // One process holds the vault: a later start shows the running one's window instead,
  // before it opens anything of its own.
  using corvanthel::shell::InstanceClaim;
  const InstanceClaim instance =
      corvanthel::shell::claimSupportFolder(corvanthel::platform::defaultSupportDirectory());
  if (instance.kind == InstanceClaim::Kind::handedOver) return 0;
  if (instance.kind == InstanceClaim::Kind::refused) {
    std::fprintf(stderr, "%s\n", qUtf8Printable(instance.problem));
    return 1;
  }
  // A logout, `kill` or a closed terminal quits as the menu does, so what is saved at
  // quit is saved; the watcher outlives the application object, whose end it bounds.
  corvanthel::platform::QuitSignals quitSignals;
  QObject::connect(&quitSignals, &corvanthel::platform::QuitSignals::quitRequested, &application,
                   &QCoreApplication::quit, Qt::QueuedConnection);
  corvanthel::app::CorvanthelApp app;
  app.start();
  if (instance.server) app.followLaterStarts(*instance.server);
  const int status = QApplication::exec();
  // Work on the shared pool ends before the objects it uses are destroyed.
  QThreadPool::globalInstance()->waitForDone();
  return status;
}
