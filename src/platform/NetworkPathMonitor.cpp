/*
 * Turns the reachability reported by QNetworkInformation into a yes-or-no signal, sent once at the
 * start when the state is known and again on changes.
 */
#include "platform/NetworkPathMonitor.h"

#include <QNetworkInformation>

namespace corvanthel::platform {
namespace {

// A local or site network is enough; internet access is not required.
bool isSatisfied(QNetworkInformation::Reachability reachability) {
  switch (reachability) {
    case QNetworkInformation::Reachability::Local:
    case QNetworkInformation::Reachability::Site:
    case QNetworkInformation::Reachability::Online:
      return true;
    default:
      return false;
  }
}

}  // namespace

NetworkPathMonitor::NetworkPathMonitor(QObject* parent) : QObject(parent) {}

bool NetworkPathMonitor::start() {
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    return false;
  }
  auto* info = QNetworkInformation::instance();
  if (info == nullptr) {
    return false;
  }
  connect(info, &QNetworkInformation::reachabilityChanged, this,
          [this](QNetworkInformation::Reachability reachability) {
            // Unknown is not reported as a loss, so the last report stands.
            if (reachability != QNetworkInformation::Reachability::Unknown) {
              emit pathUpdated(isSatisfied(reachability));
            }
          });
  // Emitted inside start(), so receivers must be connected before it is called.
  if (info->reachability() != QNetworkInformation::Reachability::Unknown) {
    emit pathUpdated(isSatisfied(info->reachability()));
  }
  return true;
}

}  // namespace corvanthel::platform
