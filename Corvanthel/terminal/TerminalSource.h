#pragma once
// What a terminal tab connects to: an SSH login shell (possibly through a chain of jump
// hosts), a Telnet server or the local shell.

#include <memory>
#include <string>
#include <variant>

#include "SSHEngine/ConnectionRecords.h"
#include "SSHEngine/HostKeyVerifier.h"

namespace corvanthel::sessions {

// One link of a jump-host chain; `jump` leads outward, to the hop through which this one
// is reached (none for the hop reached directly). Links are shared and never change.
class JumpSpec {
 public:
  JumpSpec(sshengine::ConnectionSpec spec, sshengine::HostKeyVerifier verifier,
           std::shared_ptr<const JumpSpec> jump);
  // Releases the rest of the chain one link at a time, however long it is.
  ~JumpSpec();
  JumpSpec(const JumpSpec&) = delete;
  JumpSpec& operator=(const JumpSpec&) = delete;

  const sshengine::ConnectionSpec& spec() const { return spec_; }
  const sshengine::HostKeyVerifier& verifier() const { return verifier_; }
  const std::shared_ptr<const JumpSpec>& jump() const { return jump_; }

 private:
  sshengine::ConnectionSpec spec_;
  sshengine::HostKeyVerifier verifier_;
  mutable std::shared_ptr<const JumpSpec> jump_;  // taken out by the release walk only
};

struct SshSource {
  sshengine::ConnectionSpec spec;
  sshengine::HostKeyVerifier verifier;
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

}  // namespace corvanthel::sessions
