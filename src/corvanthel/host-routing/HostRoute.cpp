/*
 * Turns a saved host into either the parts needed to open a connection or a reason why not.
 * routeHost() picks the login from the host's identity and hands it to planWithLogin(), which can
 * also be called directly with a login obtained elsewhere. That builds the target's spec and calls
 * resolveHostChain(), which follows the jump hosts and gets the login of each from
 * resolveJumpHostAuth(). Failures travel back as variant alternatives, and the first one met ends
 * the work.
 */
#include "corvanthel/host-routing/HostRoute.h"

#include <set>

#include "corvanthel/keys/StoredKeyAuth.h"

namespace corvanthel::host_routing {

using vault_store::HostRecord;
using vault_store::IdentityRecord;
using vault_store::KeyRecord;

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 24;

// The result points into the given vector, so it is valid only while that list is neither changed
// nor destroyed. An absent id and an id that matches nothing both give null.
template <class Record>
const Record* findById(const std::vector<Record>& records, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  for (const auto& r : records) {
    if (r.id == *id) return &r;
  }
  return nullptr;
}

// Takes the full 64-bit value: 4294967318 fails here, whereas narrowed to a 32-bit int it would
// come out as 22.
bool isUsablePort(std::int64_t port) { return port >= 1 && port <= 65535; }

// ConnectionSpec takes an int: a stored port is checked before it is narrowed, so that an
// imported value never wraps round to another, valid-looking port.
ssh_engine::ConnectionSpec specFor(const HostRecord& host, std::string username,
                                  ssh_engine::SSHAuth auth) {
  return ssh_engine::ConnectionSpec{
      host.address, static_cast<int>(host.port), std::move(username), std::move(auth), kColumns,
      kRows};
}

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

bool hasStoredPassword(const IdentityRecord& identity) {
  return identity.password.has_value() && !identity.password->empty();
}

// What a route does when the vault holds no login a connection could use by itself.
Route withoutStoredLogin(const HostRecord& host, Attendance attendance) {
  if (attendance == Attendance::interactive) return NeedsCredentials{host};
  return CannotConnect{quoted(host.label) + " has no saved login that connects by itself."};
}

// Widens the two-way result to Route. NeedsCredentials cannot come out of it, since the login is
// already settled by then.
Route fromLogin(LoginRoute planned) {
  if (auto* plan = std::get_if<ConnectionPlan>(&planned)) return std::move(*plan);
  return std::get<CannotConnect>(std::move(planned));
}

}  // namespace

std::optional<CannotConnect> portProblem(const HostRecord& host) {
  if (isUsablePort(host.port)) return std::nullopt;
  return CannotConnect{quoted(host.label) + " has port " + std::to_string(host.port) +
                       ", which is not between 1 and 65535. Edit it to fix."};
}

KeyLoader RoutingServices::defaultKeyLoader() {
  return [](const KeyRecord& key) -> std::optional<ssh_engine::SSHAuth> {
    auto auth = keys::makeSSHAuth(key);
    if (!auth.ok()) return std::nullopt;
    return std::move(auth).value();
  };
}

Route routeHost(const HostRecord& host, const VaultLists& lists, const RoutingServices& services,
                Attendance attendance) {
  if (host.connType != vault_core::ConnType::ssh)
    return CannotConnect{quoted(host.label) + " is not an SSH host."};
  // Checked before the login, so that nobody types a password for a host that cannot
  // be reached.
  if (auto problem = portProblem(host)) return *problem;
  const IdentityRecord* identity = findById(lists.identities, host.identityId);
  // Null both for a host without an identity and for one whose identity is not in the list; either
  // way it counts as having no stored login.
  if (identity == nullptr) return withoutStoredLogin(host, attendance);
  switch (identity->authMethod) {
    case vault_core::AuthMethod::password:
      if (!hasStoredPassword(*identity)) return withoutStoredLogin(host, attendance);
      return fromLogin(planWithLogin(
          host, identity->username, ssh_engine::PasswordAuth{*identity->password}, lists, services));
    case vault_core::AuthMethod::key: {
      const KeyRecord* key = findById(lists.keys, identity->keyId);
      // Unlike a missing password, a missing or unloadable key is refused even on an interactive
      // route; no other login is asked for in its place.
      if (key == nullptr)
        return CannotConnect{"Identity " + quoted(identity->label) + " has no key assigned."};
      auto auth = services.loadKey(*key);
      if (!auth) {
        return CannotConnect{"Couldn't load key " + quoted(key->name) +
                             ". Re-import it (with its passphrase if encrypted)."};
      }
      return fromLogin(planWithLogin(host, identity->username, std::move(*auth), lists, services));
    }
    case vault_core::AuthMethod::prompt:
    case vault_core::AuthMethod::s3Key:
    case vault_core::AuthMethod::oauth:
      break;
  }
  return withoutStoredLogin(host, attendance);
}

LoginRoute planWithLogin(const HostRecord& host, const std::string& username,
                         ssh_engine::SSHAuth auth, const VaultLists& lists,
                         const RoutingServices& services) {
  // Repeated for callers that come here without routeHost(), because specFor() narrows the port
  // without checking it.
  if (auto problem = portProblem(host)) return *problem;
  auto spec = specFor(host, username, std::move(auth));
  auto verifier = services.makeVerifier();
  auto chain = resolveHostChain(host, lists, services);
  if (auto* failed = std::get_if<CannotConnect>(&chain)) return *failed;
  // A null pointer is a valid chain here: the host has no jump host.
  return ConnectionPlan{std::move(spec), std::move(verifier),
                        std::get<std::shared_ptr<const JumpSpec>>(std::move(chain))};
}

ChainResult resolveHostChain(const HostRecord& host, const VaultLists& lists,
                             const RoutingServices& services) {
  struct Link {
    ssh_engine::ConnectionSpec spec;
    ssh_engine::HostKeyVerifier verifier;
  };
  // Walked outward from the host, nearest link first, so a nearer problem is reported
  // before a farther one; the set of hosts passed catches a chain that comes back.
  std::vector<Link> links;
  std::set<std::string> visited;
  const HostRecord* current = &host;
  while (current->jumpHostId) {
    // Tests the host being left, not the next one. With A through B and B through A, the walk
    // links B, then A as a jump host, and stops when A is current again. Each completed pass adds
    // a new id, so the walk ends even on circular data.
    if (visited.count(current->id) != 0) return CannotConnect{"The jump-host chain has a loop."};
    const HostRecord* jump = findById(lists.hosts, current->jumpHostId);
    if (jump == nullptr) {
      return CannotConnect{quoted(current->label) +
                           " points at a jump host that was deleted. Edit it to fix."};
    }
    if (jump->connType != vault_core::ConnType::ssh) return CannotConnect{"A jump host must be an SSH host."};
    auto login = resolveJumpHostAuth(*jump, lists, services);
    // The string is only the tail of a sentence, completed here with the label, as in: Jump host
    // “gate” can't be used: its identity has no key.
    if (auto* reason = std::get_if<std::string>(&login)) {
      return CannotConnect{"Jump host " + quoted(jump->label) + " can't be used: " + *reason};
    }
    links.push_back(
        {std::get<ssh_engine::ConnectionSpec>(std::move(login)), services.makeVerifier()});
    visited.insert(current->id);
    current = jump;
  }
  std::shared_ptr<const JumpSpec> chain;
  // Built from the far end, because each JumpSpec takes the one beyond it as its last argument.
  // For a host through B and B through C, links holds B, C: C is made first with null, then B
  // around C, so the result starts at B, the hop nearest the host.
  for (auto it = links.rbegin(); it != links.rend(); ++it) {
    chain =
        std::make_shared<JumpSpec>(std::move(it->spec), std::move(it->verifier), std::move(chain));
  }
  return chain;
}

JumpLoginResult resolveJumpHostAuth(const HostRecord& jumpHost, const VaultLists& lists,
                                    const RoutingServices& services) {
  // Jump hosts do not pass through portProblem(), so the range that specFor() relies on is checked
  // here.
  if (!isUsablePort(jumpHost.port)) {
    return "its port " + std::to_string(jumpHost.port) + " is not between 1 and 65535.";
  }
  const IdentityRecord* identity = findById(lists.identities, jumpHost.identityId);
  if (identity == nullptr) return std::string("set a saved identity (key or password).");
  // Attendance plays no part here: a login that is not stored is a failure even when the target's
  // own route is interactive.
  switch (identity->authMethod) {
    case vault_core::AuthMethod::key: {
      const KeyRecord* key = findById(lists.keys, identity->keyId);
      if (key == nullptr) return std::string("its identity has no key.");
      auto auth = services.loadKey(*key);
      if (!auth) return std::string("its key couldn't be loaded.");
      return specFor(jumpHost, identity->username, std::move(*auth));
    }
    case vault_core::AuthMethod::password:
      if (!hasStoredPassword(*identity)) return std::string("its identity has no stored password.");
      return specFor(jumpHost, identity->username, ssh_engine::PasswordAuth{*identity->password});
    case vault_core::AuthMethod::prompt:
    case vault_core::AuthMethod::s3Key:
    case vault_core::AuthMethod::oauth:
      break;
  }
  return std::string("it uses ask-each-time auth, which a jump host can't use.");
}

}  // namespace corvanthel::host_routing
