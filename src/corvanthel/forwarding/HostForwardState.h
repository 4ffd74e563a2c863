#pragma once
// Where one host's forwarding stands - connecting, connected, waiting to reconnect, or
// stopped by itself - with the failure that put it there, which failures the application
// may try again on its own (those of the network, never a host key or a login that was
// refused), and the line the port-forwarding pane shows for it. Plain values.

#include <chrono>
#include <optional>
#include <string>

#include "ssh-engine/SSHEngineError.h"

namespace corvanthel::forwarding {

// Why a host's connection did not come up, or why one that was up ended.
struct ForwardFailure {
  // The engine's error of a connect that failed; none for a connection that was lost.
  std::optional<ssh_engine::SSHEngineError> error;

  static ForwardFailure lost() { return {}; }
  static ForwardFailure of(ssh_engine::SSHEngineError error) { return {std::move(error)}; }

  // The network's doing, which may pass by itself: a lost connection, a server that
  // cannot be reached or found, a connect that timed out.
  bool isNetwork() const;
  // The server's host key or the login was refused: trying again would put the question
  // to the user again, or send the login again, which only the user may ask for.
  bool isRefusal() const;
  // The user's text: the engine's message, or the lost connection's.
  std::string message() const;

  bool operator==(const ForwardFailure&) const = default;
};

struct HostForwardState {
  enum class Phase { connecting, connected, waiting, stopped };

  Phase phase = Phase::connecting;
  // The last failure: what a host waiting to reconnect or stopped by itself ended on, and
  // what a reconnect under way follows. None for a first connect, a connection that is up
  // and a host its owner stopped.
  std::optional<ForwardFailure> failure;
  // When the next attempt begins, while waiting.
  std::chrono::steady_clock::time_point retryAt{};

  static HostForwardState connecting(std::optional<ForwardFailure> after = std::nullopt) {
    return {Phase::connecting, std::move(after), {}};
  }
  static HostForwardState connected() { return {Phase::connected, std::nullopt, {}}; }
  static HostForwardState waiting(ForwardFailure after,
                                  std::chrono::steady_clock::time_point retryAt) {
    return {Phase::waiting, std::move(after), retryAt};
  }
  static HostForwardState stopped(std::optional<ForwardFailure> on = std::nullopt) {
    return {Phase::stopped, std::move(on), {}};
  }

  // Stopped by the network: the application's reconnect request starts it again.
  bool comesBackOnRequest() const;

  bool operator==(const HostForwardState&) const = default;
};

// The pane's line for a host in this state, at `now`; `target` is its "address:port".
// Empty for a connection that is up: the status dot says so.
std::string stateText(const HostForwardState& state, const std::string& target,
                      std::chrono::steady_clock::time_point now);

}  // namespace corvanthel::forwarding
