#pragma once
// Reports whether a usable network path exists, through QNetworkInformation. Where no
// backend loads (no NetworkManager, a container) it stays quiet and reports nothing.

#include <QObject>

namespace corvanthel::platform {

class NetworkPathMonitor : public QObject {
  Q_OBJECT

 public:
  explicit NetworkPathMonitor(QObject* parent = nullptr);

  // Loads a backend and starts reporting; false (and no reports) when none loads.
  bool start();

 signals:
  void pathUpdated(bool satisfied);
};

}  // namespace corvanthel::platform
