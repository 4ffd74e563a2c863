#pragma once
// What a terminal tab connects to: an SSH login shell (possibly through a chain of jump
// hosts), a Telnet server or the local shell.

#include <memory>
#include <string>
#include <variant>

#include "corvanthel/host-routing/JumpChain.h"

namespace corvanthel::terminal {

using host_routing::JumpSpec;

struct SshSource {
  ssh_engine::ConnectionSpec spec;
  ssh_engine::HostKeyVerifier verifier;
  std::shared_ptr<const JumpSpec> jump;
  std::string initialCommand;  // one command per line, possibly empty
};

struct TelnetSource {
  std::string host;
  int port = 23;
};

struct LocalSource {};

using TerminalSource = std::variant<SshSource, TelnetSource, LocalSource>;

enum class SourceKind { ssh, telnet, local };
SourceKind kindOf(const TerminalSource& source);

}  // namespace corvanthel::terminal
