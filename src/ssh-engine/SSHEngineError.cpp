/*
 * Puts an engine error into words for the user and decides when two errors count as the same. Both
 * functions switch on the kind first and read the text or the port just for the kinds that use it.
 */
#include "ssh-engine/SSHEngineError.h"

namespace corvanthel::ssh_engine {

std::string SSHEngineError::message() const {
  switch (kind) {
    case SSHEngineErrorKind::authFailed:
      // An exact match is needed: a text other than "key", even an empty one, gets the password
      // wording.
      if (text == "key") {
        return "Authentication failed. The server rejected the key \u2014 check the username and that this exact key "
               "is in the server\u2019s ~/.ssh/authorized_keys.";
      }
      return "Authentication failed \u2014 check the username and password.";
    case SSHEngineErrorKind::tunnelBindFailed:
      return "Couldn\u2019t bind local port " + std::to_string(port) + ".";
    case SSHEngineErrorKind::protocolError:
      return "SSH protocol error: " + text + ".";
    case SSHEngineErrorKind::dnsFailure:
      return "Couldn\u2019t resolve the server\u2019s address.";
    case SSHEngineErrorKind::unreachable:
      return "The server is unreachable.";
    case SSHEngineErrorKind::timeout:
      return "The connection timed out.";
    case SSHEngineErrorKind::notConnected:
      return "Not connected to the server.";
    case SSHEngineErrorKind::hostKeyRejected:
      return "Host key verification was rejected.";
    case SSHEngineErrorKind::channelDenied:
      return "The server refused to open the channel.";
  }
  // Reached just for a value outside the enumerators, since each case above returns.
  return {};
}

// Fields the kind does not use are ignored, so two timeouts are equal even if their texts differ.
bool SSHEngineError::operator==(const SSHEngineError& other) const {
  if (kind != other.kind) {
    return false;
  }
  switch (kind) {
    case SSHEngineErrorKind::authFailed:
    case SSHEngineErrorKind::protocolError:
      return text == other.text;
    case SSHEngineErrorKind::tunnelBindFailed:
      return port == other.port;
    default:
      return true;
  }
}

}  // namespace corvanthel::ssh_engine
