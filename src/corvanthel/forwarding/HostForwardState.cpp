#include "corvanthel/forwarding/HostForwardState.h"

namespace corvanthel::forwarding {

using ssh_engine::SSHEngineErrorKind;

bool ForwardFailure::isNetwork() const {
  if (!error) return true;
  switch (error->kind) {
    case SSHEngineErrorKind::unreachable:
    case SSHEngineErrorKind::timeout:
    case SSHEngineErrorKind::dnsFailure:
      return true;
    default:
      return false;
  }
}

bool ForwardFailure::isRefusal() const {
  return error && (error->kind == SSHEngineErrorKind::hostKeyRejected ||
                   error->kind == SSHEngineErrorKind::authFailed);
}

bool HostForwardState::comesBackOnRequest() const {
  return phase == Phase::stopped && failure && failure->isNetwork();
}

}  // namespace corvanthel::forwarding
