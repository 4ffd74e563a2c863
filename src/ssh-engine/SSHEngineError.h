#pragma once
// The SSH engine's error, with the user-facing text of each case.

#include <string>

namespace corvanthel::ssh_engine {

enum class SSHEngineErrorKind {
  authFailed,
  tunnelBindFailed,
  protocolError,
  dnsFailure,
  unreachable,
  timeout,
  notConnected,
  hostKeyRejected,
  channelDenied,
};

struct SSHEngineError {
  SSHEngineErrorKind kind;
  std::string text;  // authFailed: the method ("key" or "password"); protocolError: the detail
  int port = 0;      // tunnelBindFailed

  static SSHEngineError authFailed(std::string method) { return {SSHEngineErrorKind::authFailed, std::move(method)}; }
  static SSHEngineError tunnelBindFailed(int port) { return {SSHEngineErrorKind::tunnelBindFailed, {}, port}; }
  static SSHEngineError protocolError(std::string detail) { return {SSHEngineErrorKind::protocolError, std::move(detail)}; }
  static SSHEngineError of(SSHEngineErrorKind kind) { return {kind, {}}; }

  std::string message() const;
  bool operator==(const SSHEngineError& other) const;
};

// The engine's version text.
inline constexpr const char* kEngineVersion = "0.0.0-m0";

}  // namespace corvanthel::ssh_engine
