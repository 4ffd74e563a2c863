/*
 * Turns saved host, identity and key records into connection specs and sessions that are not yet
 * connected. makeConnectionSpec finds the host's identity and has storedLogin pick its password or
 * key; resolveJumpChain repeats that for each jump host and links the results outwards;
 * makeSessionChain then creates the sessions from the far end back to the target. The first
 * failure ends the work and is handed up unchanged, so a caller gets a whole chain or an error.
 */
#include "Corvanthel/forwarding/UnattendedConnection.h"

#include <algorithm>
#include <climits>

#include "Corvanthel/keys/StoredKeyAuth.h"

namespace corvanthel::forwarding {
namespace {

using ::AuthMethod;
using ::ConnType;

template <class Record>
const Record* findByID(const std::vector<Record>& records, const std::string& id) {
  const auto found =
      std::find_if(records.begin(), records.end(), [&](const Record& r) { return r.id == id; });
  // Points into the caller's vector, so it holds only while that vector is alive and unchanged.
  return found == records.end() ? nullptr : &*found;
}

base::Result<sshengine::SSHAuth, UnattendedError> storedLogin(
    const vaultstore::IdentityRecord& identity, const std::vector<vaultstore::KeyRecord>& keys) {
  switch (identity.authMethod) {
    case AuthMethod::password:
      // Blanks are a password like any other; only an absent or empty one needs asking.
      if (!identity.password || identity.password->empty())
        return base::fail(UnattendedError{NeedsInteraction{}});
      return sshengine::SSHAuth{sshengine::PasswordAuth{*identity.password}};
    case AuthMethod::key: {
      const auto* key = identity.keyId ? findByID(keys, *identity.keyId) : nullptr;
      if (!key) return base::fail(UnattendedError{NeedsInteraction{}});
      auto auth = corvanthel::keys::makeSSHAuth(*key);
      if (!auth) return base::fail(UnattendedError{auth.error()});
      return std::move(auth.value());
    }
    // These fail even when the identity also holds a password.
    case AuthMethod::prompt:
    case AuthMethod::s3Key:
    case AuthMethod::oauth:
      break;
  }
  return base::fail(UnattendedError{NeedsInteraction{}});
}

}  // namespace

int portFromRecord(std::int64_t port) {
  // For example, 4294967318 would be cast to 22; clamped first, it becomes 2147483647.
  return static_cast<int>(std::clamp<std::int64_t>(port, INT_MIN, INT_MAX));
}

// Each pass takes the next link out of the current one before that one is freed, so its own
// destructor finds an empty jump and goes no deeper. The walk ends at a link somebody else still
// holds, since the rest of the chain belongs to that owner too.
JumpSpec::~JumpSpec() {
  auto next = std::move(jump);
  while (next && next.use_count() == 1) next = std::move(next->jump);
}

base::Result<sshengine::ConnectionSpec, UnattendedError> makeConnectionSpec(
    const vaultstore::HostRecord& host, const std::vector<vaultstore::IdentityRecord>& identities,
    const std::vector<vaultstore::KeyRecord>& keys) {
  if (host.connType != ConnType::ssh || !host.identityId)
    return base::fail(UnattendedError{NeedsInteraction{}});
  const auto* identity = findByID(identities, *host.identityId);
  if (!identity) return base::fail(UnattendedError{NeedsInteraction{}});
  auto auth = storedLogin(*identity, keys);
  if (!auth) return base::fail(auth.error());
  return sshengine::ConnectionSpec{
      host.address, portFromRecord(host.port), identity->username, std::move(auth.value()), 80, 24};
}

base::Result<std::shared_ptr<JumpSpec>, UnattendedError> resolveJumpChain(
    const vaultstore::HostRecord& host, const std::vector<vaultstore::HostRecord>& hosts,
    const std::vector<vaultstore::IdentityRecord>& identities,
    const std::vector<vaultstore::KeyRecord>& keys, const VerifierMaker& makeVerifier,
    std::set<std::string> visited) {
  if (!host.jumpHostId) return std::shared_ptr<JumpSpec>();
  // With hosts 1 and 2 naming each other, the first call notes 1, the second notes 2, and the
  // third is back at 1 and fails.
  if (visited.contains(host.id)) return base::fail(UnattendedError{BrokenChain{}});
  const auto* jumpHost = findByID(hosts, *host.jumpHostId);
  if (!jumpHost || jumpHost->connType != ConnType::ssh)
    return base::fail(UnattendedError{BrokenChain{}});
  // Made before going further out, so a missing login on a near host is reported ahead of a break
  // beyond it.
  auto spec = makeConnectionSpec(*jumpHost, identities, keys);
  if (!spec) return base::fail(spec.error());
  visited.insert(host.id);
  auto further =
      resolveJumpChain(*jumpHost, hosts, identities, keys, makeVerifier, std::move(visited));
  if (!further) return base::fail(further.error());
  auto link = std::make_shared<JumpSpec>();
  link->spec = std::move(spec.value());
  // Reached only when everything further out has resolved, so a failed chain never calls
  // makeVerifier.
  link->verifier = makeVerifier();
  link->jump = std::move(further.value());
  return link;
}

std::shared_ptr<sshengine::SSHSession> makeSessionChain(const sshengine::ConnectionSpec& spec,
                                                        const sshengine::HostKeyVerifier& verifier,
                                                        const std::shared_ptr<JumpSpec>& jump) {
  // Built innermost first, iteratively: each session takes the one further out.
  std::vector<const JumpSpec*> links;
  // For a target behind a near and a far host this holds near, far. Read backwards, far is created
  // with no outer session, near on top of far, and the target on top of near.
  for (const JumpSpec* link = jump.get(); link; link = link->jump.get()) links.push_back(link);
  std::shared_ptr<sshengine::SSHSession> outer;
  for (auto it = links.rbegin(); it != links.rend(); ++it)
    outer = sshengine::SSHSession::create((*it)->spec, (*it)->verifier, outer);
  return sshengine::SSHSession::create(spec, verifier, outer);
}

}  // namespace corvanthel::forwarding
