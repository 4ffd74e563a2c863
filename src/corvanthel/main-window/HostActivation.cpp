/*
 * Turns a saved host into a HostActivation: a tab to open, a request for credentials, a refusal or
 * NotATerminal. SSH goes through the terminal routing, whose plan fromPlan() repacks; Telnet and
 * local shells are described right here. After a request for credentials,
 * activationWithTypedLogin() routes the host again with the typed login, and can then only open a
 * tab or refuse.
 */
#include "corvanthel/main-window/HostActivation.h"

namespace corvanthel::main_window {

namespace routing = corvanthel::tabs;
namespace sessions = corvanthel::terminal;

namespace {

routing::VaultLists routingLists(const VaultLists& lists) {
  return {lists.hosts, lists.identities, lists.keys};
}

HostActivation fromPlan(routing::TerminalPlan plan) {
  return OpenTerminalTab{QString::fromStdString(plan.title), std::move(plan.source),
                         std::move(plan.resumeHostId)};
}

}  // namespace

// Port 22 becomes 23 and other values pass through, so 2323 stays 2323. The value is narrowed to
// int, so activationFor() runs portProblem() before calling this.
int telnetPortFor(std::int64_t storedPort) {
  return storedPort == 22 ? 23 : static_cast<int>(storedPort);
}

HostActivation activationFor(const vault_store::HostRecord& host, const VaultLists& lists,
                             const routing::RoutingServices& services) {
  switch (host.connType) {
    case vault_core::ConnType::ssh: {
      auto route = routing::routeTerminal(host, routingLists(lists), services);
      if (auto* plan = std::get_if<routing::TerminalPlan>(&route))
        return fromPlan(std::move(*plan));
      if (auto* ask = std::get_if<routing::NeedsCredentials>(&route)) return *ask;
      // std::get throws for an alternative not handled above, so a new kind of route result needs
      // its own branch before this line.
      return std::get<routing::CannotConnect>(route);
    }
    case vault_core::ConnType::telnet:
      if (auto problem = routing::portProblem(host)) return *problem;
      return OpenTerminalTab{
          QString::fromStdString(host.label),
          corvanthel::terminal::TelnetSource{host.address, telnetPortFor(host.port)}, host.id};
    case vault_core::ConnType::localshell:
      return OpenTerminalTab{QString::fromStdString(host.label),
                             corvanthel::terminal::LocalSource{}, host.id};
    case vault_core::ConnType::ftp:
    case vault_core::ConnType::ftps:
    case vault_core::ConnType::s3:
    case vault_core::ConnType::gdrive:
      break;
  }
  return NotATerminal{};
}

HostActivation activationWithTypedLogin(const vault_store::HostRecord& host,
                                        const std::string& username, const std::string& password,
                                        const VaultLists& lists,
                                        const routing::RoutingServices& services) {
  auto route =
      routing::routeWithTypedPassword(host, username, password, routingLists(lists), services);
  if (auto* plan = std::get_if<routing::TerminalPlan>(&route)) return fromPlan(std::move(*plan));
  return std::get<routing::CannotConnect>(route);
}

}  // namespace corvanthel::main_window
