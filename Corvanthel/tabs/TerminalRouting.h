#pragma once
// From a saved SSH host to what a terminal tab needs: the host's login from its saved
// identity and key, and its jump-host chain, checked link by link. Plain functions over
// the window's copies of the vault lists; nothing here touches the database or the
// network. A key with a passphrase runs its key derivation: call from a worker.

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Corvanthel/terminal/TerminalSource.h"
#include "vault-store/VaultRecords.h"

namespace corvanthel::sessions {
class SessionsModel;
class TerminalTab;
}  // namespace corvanthel::sessions

class QUuid;

namespace corvanthel::tabs {

// The lists the routing reads (the window's copies).
struct VaultLists {
  const std::vector<vaultstore::HostRecord>& hosts;
  const std::vector<vaultstore::IdentityRecord>& identities;
  const std::vector<vaultstore::KeyRecord>& keys;
};

struct RoutingServices {
  // A fresh verifier over the vault's known hosts and the app's prompt, one per hop.
  std::function<sshengine::HostKeyVerifier()> makeVerifier;
  // The login of a stored key; nothing when it does not load.
  std::function<std::optional<sshengine::SSHAuth>(const vaultstore::KeyRecord&)> loadKey =
      defaultKeyLoader();

  static std::function<std::optional<sshengine::SSHAuth>(const vaultstore::KeyRecord&)>
  defaultKeyLoader();
};

// Everything SessionsModel::open needs for the host's terminal.
struct TerminalPlan {
  std::string title;
  sessions::SshSource source;
  std::string resumeHostId;
};
// The vault holds no usable login: ask for one in the connect sheet.
struct NeedsCredentials {
  vaultstore::HostRecord host;
};
// One complete sentence for the "Can't connect" alert.
struct CannotConnect {
  std::string message;
};

using TerminalRoute = std::variant<TerminalPlan, NeedsCredentials, CannotConnect>;
using TypedLoginRoute = std::variant<TerminalPlan, CannotConnect>;

// The sentence refusing a stored port outside 1 to 65535, none for a usable one; checked
// before a port is narrowed, so that an imported value never wraps round to another.
std::optional<CannotConnect> portProblem(const vaultstore::HostRecord& host);

// The route of a saved host activated in the sidebar or restored with the layout.
TerminalRoute routeTerminal(const vaultstore::HostRecord& host, const VaultLists& lists,
                            const RoutingServices& services);
// The route after the connect sheet: always a password login with the typed texts.
TypedLoginRoute routeWithTypedPassword(const vaultstore::HostRecord& host,
                                       const std::string& username, const std::string& password,
                                       const VaultLists& lists, const RoutingServices& services);
// The host's spec with the given login, and its chain.
TypedLoginRoute planTerminal(const vaultstore::HostRecord& host, const std::string& username,
                             sshengine::SSHAuth auth, const VaultLists& lists,
                             const RoutingServices& services);

// Opens the planned tab (appended, active, connecting) under the caller's id.
sessions::TerminalTab& openTerminal(sessions::SessionsModel& sessions, TerminalPlan plan,
                                    const QUuid& id);

// The host's jump chain (none without a jump host), or the sentence that says why it
// cannot be used.
using ChainResult = std::variant<std::shared_ptr<const sessions::JumpSpec>, CannotConnect>;
ChainResult resolveHostChain(const vaultstore::HostRecord& host, const VaultLists& lists,
                             const RoutingServices& services);

// The login of a jump host, or the end of a sentence ("its identity has no key.").
using JumpLoginResult = std::variant<sshengine::ConnectionSpec, std::string>;
JumpLoginResult resolveJumpHostAuth(const vaultstore::HostRecord& jumpHost, const VaultLists& lists,
                                    const RoutingServices& services);

}  // namespace corvanthel::tabs
