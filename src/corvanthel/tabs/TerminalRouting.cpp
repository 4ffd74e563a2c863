/*
 * Turns a saved host into a plan for a terminal tab, or into the answer that stands in its way, by
 * repacking what host_routing returns. routeTerminal can also answer NeedsCredentials; a typed
 * password then goes through routeWithTypedPassword and planTerminal, which end in a plan or
 * CannotConnect. openTerminal uses up the plan to open the tab.
 */
#include "corvanthel/tabs/TerminalRouting.h"

#include <QString>
#include <QUuid>

#include "corvanthel/terminal/SessionsModel.h"

namespace corvanthel::tabs {

using vault_store::HostRecord;

namespace {

// Moves the connection out of the plan but copies from the host, which stays the caller's.
TerminalPlan terminalPlan(const HostRecord& host, host_routing::ConnectionPlan plan) {
  return TerminalPlan{
      host.label,
      corvanthel::terminal::SshSource{std::move(plan.spec), std::move(plan.verifier),
                                      std::move(plan.jump), host.initialCommands},
      host.id};
}

TypedLoginRoute fromLogin(const HostRecord& host, host_routing::LoginRoute route) {
  if (auto* plan = std::get_if<host_routing::ConnectionPlan>(&route))
    return terminalPlan(host, std::move(*plan));
  // std::get throws if the variant holds something else, so the plan has to be ruled out first.
  return std::get<CannotConnect>(std::move(route));
}

}  // namespace

TerminalRoute routeTerminal(const HostRecord& host, const VaultLists& lists,
                            const RoutingServices& services) {
  auto route =
      host_routing::routeHost(host, lists, services, host_routing::Attendance::interactive);
  if (auto* plan = std::get_if<host_routing::ConnectionPlan>(&route))
    return terminalPlan(host, std::move(*plan));
  // Handed back as an answer rather than a failure, so the caller can ask and route again.
  if (auto* ask = std::get_if<NeedsCredentials>(&route)) return std::move(*ask);
  return std::get<CannotConnect>(std::move(route));
}

TypedLoginRoute routeWithTypedPassword(const HostRecord& host, const std::string& username,
                                       const std::string& password, const VaultLists& lists,
                                       const RoutingServices& services) {
  return planTerminal(host, username, ssh_engine::PasswordAuth{password}, lists, services);
}

TypedLoginRoute planTerminal(const HostRecord& host, const std::string& username,
                             ssh_engine::SSHAuth auth, const VaultLists& lists,
                             const RoutingServices& services) {
  return fromLogin(host,
                   host_routing::planWithLogin(host, username, std::move(auth), lists, services));
}

corvanthel::terminal::TerminalTab& openTerminal(corvanthel::terminal::SessionsModel& sessions,
                                                TerminalPlan plan, const QUuid& id) {
  return sessions.open(QString::fromStdString(plan.title), std::move(plan.source), std::nullopt,
                       std::move(plan.resumeHostId), id);
}

}  // namespace corvanthel::tabs
