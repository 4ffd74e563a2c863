#include "Corvanthel/terminal/TerminalSource.h"

namespace corvanthel::sessions {

JumpSpec::JumpSpec(sshengine::ConnectionSpec spec, sshengine::HostKeyVerifier verifier,
                   std::shared_ptr<const JumpSpec> jump)
    : spec_(std::move(spec)), verifier_(std::move(verifier)), jump_(std::move(jump)) {}

JumpSpec::~JumpSpec() {
  // Dropping `jump_` directly would run the next link's destructor inside this one, and
  // so on down the chain: a long chain would exhaust the stack.
  std::shared_ptr<const JumpSpec> link = std::move(jump_);
  while (link && link.use_count() == 1) {
    std::shared_ptr<const JumpSpec> next = std::move(link->jump_);
    link = std::move(next);
  }
}

SourceKind kindOf(const TerminalSource& source) {
  switch (source.index()) {
    case 0:
      return SourceKind::ssh;
    case 1:
      return SourceKind::telnet;
    default:
      return SourceKind::local;
  }
}

}  // namespace corvanthel::sessions
