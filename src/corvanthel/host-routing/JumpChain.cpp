#include "corvanthel/host-routing/JumpChain.h"

#include <vector>

namespace corvanthel::host_routing {

JumpSpec::JumpSpec(ssh_engine::ConnectionSpec spec, ssh_engine::HostKeyVerifier verifier,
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

std::shared_ptr<ssh_engine::SSHSession> makeSessionChain(ssh_engine::ConnectionSpec spec,
                                                        ssh_engine::HostKeyVerifier verifier,
                                                        const std::shared_ptr<const JumpSpec>& jump,
                                                        ssh_engine::LogCallback log) {
  // Walked without recursion: each session takes the one further out.
  std::vector<const JumpSpec*> hops;
  for (const JumpSpec* link = jump.get(); link != nullptr; link = link->jump().get())
    hops.push_back(link);
  std::shared_ptr<ssh_engine::SSHSession> via;
  for (auto it = hops.rbegin(); it != hops.rend(); ++it)
    via = ssh_engine::SSHSession::create((*it)->spec(), (*it)->verifier(), via, log);
  return ssh_engine::SSHSession::create(std::move(spec), std::move(verifier), std::move(via),
                                       std::move(log));
}

}  // namespace corvanthel::host_routing
