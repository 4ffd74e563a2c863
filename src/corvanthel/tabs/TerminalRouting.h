#pragma once
// From a saved SSH host to what a terminal tab needs: the host's route (its login and
// jump chain, through the application's one host routing) with the tab's title and the
// commands to run after login. Plain functions over the window's copies of the vault
// lists; nothing here touches the database or the network. A key with a passphrase runs
// its key derivation: call from a worker.

#include <string>
#include <variant>

#include "corvanthel/host-routing/HostRoute.h"
#include "corvanthel/terminal/TerminalSource.h"

namespace corvanthel::terminal {
class SessionsModel;
class TerminalTab;
}  // namespace corvanthel::terminal

class QUuid;

namespace corvanthel::tabs {

using host_routing::CannotConnect;
using host_routing::NeedsCredentials;
using host_routing::portProblem;
using host_routing::resolveHostChain;
using host_routing::RoutingServices;
using host_routing::VaultLists;

// Everything SessionsModel::open needs for the host's terminal.
struct TerminalPlan {
  std::string title;
  corvanthel::terminal::SshSource source;
  std::string resumeHostId;
};

using TerminalRoute = std::variant<TerminalPlan, NeedsCredentials, CannotConnect>;
using TypedLoginRoute = std::variant<TerminalPlan, CannotConnect>;

// The route of a saved host activated in the sidebar or restored with the layout.
TerminalRoute routeTerminal(const vault_store::HostRecord& host, const VaultLists& lists,
                            const RoutingServices& services);
// The route after the connect sheet: always a password login with the typed texts.
TypedLoginRoute routeWithTypedPassword(const vault_store::HostRecord& host,
                                       const std::string& username, const std::string& password,
                                       const VaultLists& lists, const RoutingServices& services);
// The host's spec with the given login, and its chain.
TypedLoginRoute planTerminal(const vault_store::HostRecord& host, const std::string& username,
                             ssh_engine::SSHAuth auth, const VaultLists& lists,
                             const RoutingServices& services);

// Opens the planned tab (appended, active, connecting) under the caller's id.
corvanthel::terminal::TerminalTab& openTerminal(corvanthel::terminal::SessionsModel& sessions,
                                                TerminalPlan plan, const QUuid& id);

}  // namespace corvanthel::tabs
