#pragma once
// From a saved SSH host to the connection that reaches it: the host's login from its
// saved identity and key, and its jump-host chain, checked link by link, or one complete
// sentence saying why it cannot be reached. Terminals route interactively (a login the
// vault does not hold is asked for); the forwarding service routes unattended (nobody
// is asked for a login; host-key questions still go to the application's prompt through
// the verifiers). Plain functions over copies of the vault lists; nothing here touches
// the database or the network. A key with a passphrase runs its key derivation: call
// from a worker.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "corvanthel/host-routing/JumpChain.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::host_routing {

// The lists the routing reads.
struct VaultLists {
  const std::vector<vault_store::HostRecord>& hosts;
  const std::vector<vault_store::IdentityRecord>& identities;
  const std::vector<vault_store::KeyRecord>& keys;
};

using KeyLoader = std::function<std::optional<ssh_engine::SSHAuth>(const vault_store::KeyRecord&)>;

struct RoutingServices {
  // A fresh verifier over the vault's known hosts and the app's prompt, one per hop.
  std::function<ssh_engine::HostKeyVerifier()> makeVerifier;
  // The login of a stored key; nothing when it does not load.
  KeyLoader loadKey = defaultKeyLoader();

  // The key manager's: the record's key (and certificate) as stored.
  static KeyLoader defaultKeyLoader();
};

enum class Attendance { interactive, unattended };

// Everything a connection to the host needs.
struct ConnectionPlan {
  ssh_engine::ConnectionSpec spec;  // 80 by 24
  ssh_engine::HostKeyVerifier verifier;
  std::shared_ptr<const JumpSpec> jump;
};
// The vault holds no usable login: ask for one (interactive routes only).
struct NeedsCredentials {
  vault_store::HostRecord host;
};
// One complete sentence for the "Can't connect" alert.
struct CannotConnect {
  std::string message;
};

using Route = std::variant<ConnectionPlan, NeedsCredentials, CannotConnect>;
using LoginRoute = std::variant<ConnectionPlan, CannotConnect>;

// The sentence refusing a stored port outside 1 to 65535, none for a usable one; checked
// before a port is narrowed, so that an imported value never wraps round to another.
std::optional<CannotConnect> portProblem(const vault_store::HostRecord& host);

// The route of a saved SSH host with its stored login.
Route routeHost(const vault_store::HostRecord& host, const VaultLists& lists,
                const RoutingServices& services, Attendance attendance);
// The host's spec with the given login (typed in the connect sheet), and its chain.
LoginRoute planWithLogin(const vault_store::HostRecord& host, const std::string& username,
                         ssh_engine::SSHAuth auth, const VaultLists& lists,
                         const RoutingServices& services);

// The host's jump chain (none without a jump host), or the sentence that says why it
// cannot be used. Jump hosts always log in with what the vault holds.
using ChainResult = std::variant<std::shared_ptr<const JumpSpec>, CannotConnect>;
ChainResult resolveHostChain(const vault_store::HostRecord& host, const VaultLists& lists,
                             const RoutingServices& services);

// The login of a jump host, or the end of a sentence ("its identity has no key.").
using JumpLoginResult = std::variant<ssh_engine::ConnectionSpec, std::string>;
JumpLoginResult resolveJumpHostAuth(const vault_store::HostRecord& jumpHost, const VaultLists& lists,
                                    const RoutingServices& services);

}  // namespace corvanthel::host_routing
