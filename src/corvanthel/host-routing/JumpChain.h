#pragma once
// A chain of jump hosts and the sessions built over it: every SSH connection to a saved
// host (a terminal, a forwarding, a connection test) is made here, the hop reached
// directly first and the target last.

#include <memory>

#include "ssh-engine/ConnectionRecords.h"
#include "ssh-engine/HostKeyVerifier.h"
#include "ssh-engine/SSHSession.h"

namespace corvanthel::host_routing {

// One link of a jump-host chain; `jump` leads outward, to the hop through which this one
// is reached (none for the hop reached directly). Links are shared and never change.
class JumpSpec {
 public:
  JumpSpec(ssh_engine::ConnectionSpec spec, ssh_engine::HostKeyVerifier verifier,
           std::shared_ptr<const JumpSpec> jump);
  // Releases the rest of the chain one link at a time, however long it is.
  ~JumpSpec();
  JumpSpec(const JumpSpec&) = delete;
  JumpSpec& operator=(const JumpSpec&) = delete;

  const ssh_engine::ConnectionSpec& spec() const { return spec_; }
  const ssh_engine::HostKeyVerifier& verifier() const { return verifier_; }
  const std::shared_ptr<const JumpSpec>& jump() const { return jump_; }

 private:
  ssh_engine::ConnectionSpec spec_;
  ssh_engine::HostKeyVerifier verifier_;
  mutable std::shared_ptr<const JumpSpec> jump_;  // taken out by the release walk only
};

// The target's (not yet connected) session on top of the sessions of its chain;
// connecting it connects them all, disconnecting it disconnects them all.
std::shared_ptr<ssh_engine::SSHSession> makeSessionChain(ssh_engine::ConnectionSpec spec,
                                                        ssh_engine::HostKeyVerifier verifier,
                                                        const std::shared_ptr<const JumpSpec>& jump,
                                                        ssh_engine::LogCallback log = nullptr);

}  // namespace corvanthel::host_routing
