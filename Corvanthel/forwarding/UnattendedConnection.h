#pragma once
// Whether a saved host can be reached with nobody at the keyboard, and everything its
// connection needs then: the host's connection spec from its stored login, its chain of
// jump hosts, and the (not yet connected) sessions of that chain. Reads records only;
// talks to nobody.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "SSHEngine/ConnectionRecords.h"
#include "SSHEngine/HostKeyVerifier.h"
#include "SSHEngine/SSHPrivateKeyImporter.h"
#include "SSHEngine/SSHSession.h"
#include "base/Result.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::forwarding {

// The host (or one of its jump hosts) cannot log in without asking the user.
struct NeedsInteraction {
  bool operator==(const NeedsInteraction&) const = default;
};
// The jump chain names a missing host, comes back to a host already passed, or goes
// through a host that is not an SSH host.
struct BrokenChain {
  bool operator==(const BrokenChain&) const = default;
};
using UnattendedError =
    std::variant<NeedsInteraction, BrokenChain, sshengine::PrivateKeyParseError>;

// One link of a jump chain; `jump` is the next host further out.
struct JumpSpec {
  sshengine::ConnectionSpec spec;
  sshengine::HostKeyVerifier verifier;
  std::shared_ptr<JumpSpec> jump;

  // Releases a long chain link by link rather than by recursion.
  ~JumpSpec();
};

// The host-key check of one link (a fresh verifier over the vault's trusted keys).
using VerifierMaker = std::function<sshengine::HostKeyVerifier()>;

// A stored port as the engine takes it. One beyond what an int holds would wrap to another,
// valid-looking port; it stays out of range instead, for the engine to refuse.
int portFromRecord(std::int64_t port);

// The host's spec (80 by 24) with its stored login.
base::Result<sshengine::ConnectionSpec, UnattendedError> makeConnectionSpec(
    const vaultstore::HostRecord& host, const std::vector<vaultstore::IdentityRecord>& identities,
    const std::vector<vaultstore::KeyRecord>& keys);

// The host's jump chain, its own jump host first; none for a host reached directly.
base::Result<std::shared_ptr<JumpSpec>, UnattendedError> resolveJumpChain(
    const vaultstore::HostRecord& host, const std::vector<vaultstore::HostRecord>& hosts,
    const std::vector<vaultstore::IdentityRecord>& identities,
    const std::vector<vaultstore::KeyRecord>& keys, const VerifierMaker& makeVerifier,
    std::set<std::string> visited = {});

// The host's session on top of the sessions of its chain; connecting it connects all.
std::shared_ptr<sshengine::SSHSession> makeSessionChain(const sshengine::ConnectionSpec& spec,
                                                        const sshengine::HostKeyVerifier& verifier,
                                                        const std::shared_ptr<JumpSpec>& jump);

}  // namespace corvanthel::forwarding
