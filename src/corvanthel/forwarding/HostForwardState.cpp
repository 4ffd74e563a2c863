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

std::string ForwardFailure::message() const {
  return error ? error->message() : "Connection lost.";
}

bool HostForwardState::comesBackOnRequest() const {
  return phase == Phase::stopped && failure && failure->isNetwork();
}

// In the words of a terminal's reconnects, so that a connection reads alike wherever it
// shows: a wait says when the next attempt comes, an end what brings the host back.
std::string stateText(const HostForwardState& state, const std::string& target,
                      std::chrono::steady_clock::time_point now) {
  using Phase = HostForwardState::Phase;
  switch (state.phase) {
    case Phase::connecting:
      return state.failure ? "Reconnecting\u2026" : "Connecting to " + target + "\u2026";
    case Phase::connected:
      return {};
    case Phase::waiting: {
      // Past its time, a reconnect waits for the vault's unlock.
      const auto left = std::chrono::ceil<std::chrono::seconds>(state.retryAt - now).count();
      const auto when = left > 0 ? " in " + std::to_string(left) + "s\u2026" : "\u2026";
      if (!state.failure || !state.failure->error)
        return "Connection lost \u2014 reconnecting" + when;
      return state.failure->message() + " Reconnecting" + when;
    }
    case Phase::stopped:
      if (!state.failure) return {};
      if (state.failure->isNetwork())
        return state.failure->message() +
               " Reconnect paused \u2014 will retry when the network is back.";
      return state.failure->message() + " Switch a rule off and on to try again.";
  }
  return {};
}

}  // namespace corvanthel::forwarding
