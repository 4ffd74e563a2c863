/*
 * Compares the vault's rows with the hosts already started, and stops or starts a HostForward
 * where they differ. A pass first releases hosts that went down by themselves, lets
 * ForwardingLifecycle decide from signatures_ and the rules, carries out the stops and then the
 * starts, and stores the new signatures last. signatures_ and connections_ belong to the passes,
 * while sessions_ is shared with status readers under mutex_. Stopping and starting happen outside
 * that lock, so a slow host doesn't hold up a reader.
 */
#include "corvanthel/forwarding/ForwardingSessions.h"

#include <algorithm>

#include "corvanthel/forwarding/ConnectionSignature.h"
#include "corvanthel/host-routing/HostRoute.h"
#include "corvanthel/host-routing/VaultKnownHosts.h"

namespace corvanthel::forwarding {

// One pass's reading of the vault, so that its hosts are judged and routed from the same rows.
struct ForwardingSessions::VaultRows {
  std::vector<vault_store::ForwardingRuleRecord> rules;
  std::vector<vault_store::HostRecord> hosts;
  std::vector<vault_store::IdentityRecord> identities;
  std::vector<vault_store::KeyRecord> keys;
};

ForwardingSessions::ForwardingSessions(Setup setup) : setup_(std::move(setup)) {}

ForwardingSessions::~ForwardingSessions() { stopAll(); }

std::optional<ForwardingSessions::Blocked> ForwardingSessions::reconcile(
    const std::shared_ptr<vault_store::VaultDatabase>& database, Pass pass) {
  if (!database || (setup_.lockGate && setup_.lockGate->locked())) return std::nullopt;
  auto rules = vault_store::readAll<vault_store::ForwardingRuleRecord>(*database);
  auto hosts = vault_store::readAll<vault_store::HostRecord>(*database);
  auto identities = vault_store::readAll<vault_store::IdentityRecord>(*database);
  auto keys = vault_store::readAll<vault_store::KeyRecord>(*database);
  // A table that cannot be read this time says nothing about which hosts should run:
  // the pass leaves everything as it is rather than stopping or blocking hosts.
  if (!rules || !hosts || !identities || !keys) return std::nullopt;
  VaultRows rows{std::move(*rules), std::move(*hosts), std::move(*identities), std::move(*keys)};

  // Must come before decide, which reads signatures_: a signature erased here makes its host look
  // not yet started.
  releaseStoppedHosts(rows, pass);
  auto outcome = vault_store::ForwardingLifecycle::decide(signatures_, rows.rules);
  for (const auto& hostID : outcome.decision.stop) stopHost(hostID);

  Blocked blocked;
  for (const auto& hostID : outcome.decision.start) {
    const auto host = std::find_if(rows.hosts.begin(), rows.hosts.end(),
                                   [&](const vault_store::HostRecord& h) { return h.id == hostID; });
    if (host == rows.hosts.end()) continue;
    // An entry left under the id is never replaced while it runs.
    stopHost(hostID);
    auto started = startHost(*host, rows, database);
    if (auto* why = std::get_if<std::string>(&started)) {
      blocked.emplace(hostID, std::move(*why));
      // Without its signature the host counts as not started, so the next pass tries it again.
      outcome.signatures.erase(hostID);
      continue;
    }
    // Kept for releaseStoppedHosts, which compares it with the rows of a later pass to see whether
    // the host or its login was changed.
    connections_[hostID] = connectionSignature(*host, {rows.hosts, rows.identities, rows.keys});
    std::lock_guard lock(mutex_);
    sessions_[hostID] = std::get<std::shared_ptr<HostForward>>(std::move(started));
  }
  signatures_ = std::move(outcome.signatures);
  return blocked;
}

// Routing ends in one of three ways: a refusal with its own message, a plan that can run
// unattended, or a result that would need someone to answer, reported with a fixed sentence.
// Either text ends up in the pass's Blocked map.
std::variant<std::shared_ptr<HostForward>, std::string> ForwardingSessions::startHost(
    const vault_store::HostRecord& host, const VaultRows& rows,
    const std::shared_ptr<vault_store::VaultDatabase>& database) {
  // One prompt for the host and every hop of its chain, so that a stop can answer the
  // question any of them has open.
  auto prompt = setup_.prompt ? setup_.prompt->withdrawable() : nullptr;
  host_routing::RoutingServices services;
  // Captures locals by reference, so the factory must not be used after this call.
  services.makeVerifier = [&] {
    return host_routing::makeVaultVerifier(database, setup_.lockGate, prompt);
  };
  const host_routing::VaultLists lists{rows.hosts, rows.identities, rows.keys};
  auto route = host_routing::routeHost(host, lists, services, host_routing::Attendance::unattended);
  if (auto* refused = std::get_if<host_routing::CannotConnect>(&route)) return refused->message;
  auto* plan = std::get_if<host_routing::ConnectionPlan>(&route);
  if (!plan) return std::string("This host can't connect without asking for its login.");

  // Built before plan is moved into the setup below, since it reads three of its members.
  auto session = host_routing::makeSessionChain(plan->spec, plan->verifier, plan->jump);
  HostForward::Setup setup{.plan = std::move(*plan),
                           .rules = {},
                           .timer = setup_.timer,
                           .lockGate = setup_.lockGate,
                           .onChange = setup_.onChange,
                           .prompt = std::move(prompt)};
  for (const auto& rule : rows.rules) {
    if (rule.enabled && rule.hostId == host.id) setup.rules.push_back(rule);
  }
  auto forward = std::make_shared<HostForward>(std::move(setup));
  forward->run(std::move(session));
  return forward;
}

// A host stopped on a refused login stays down in both kinds of pass while its rows are unchanged;
// once the login is edited the signatures differ and even a plain pass releases it. An unchanged
// host that the network stopped is released in a reconnect pass only.
void ForwardingSessions::releaseStoppedHosts(const VaultRows& rows, Pass pass) {
  std::map<std::string, HostForwardState> stopped;
  {
    // Collected first because stopHost locks mutex_ itself and erases from sessions_, which would
    // deadlock here and break the loop.
    std::lock_guard lock(mutex_);
    for (const auto& [id, forward] : sessions_) {
      auto state = forward->state();
      if (state.phase == HostForwardState::Phase::stopped) stopped.emplace(id, std::move(state));
    }
  }
  const host_routing::VaultLists lists{rows.hosts, rows.identities, rows.keys};
  for (const auto& [id, state] : stopped) {
    const auto host = std::find_if(rows.hosts.begin(), rows.hosts.end(),
                                   [&](const vault_store::HostRecord& h) { return h.id == id; });
    const bool changed =
        host != rows.hosts.end() && connectionSignature(*host, lists) != connections_[id];
    if (!changed && !(pass == Pass::reconnect && state.comesBackOnRequest())) continue;
    // Forgetting the signature makes this pass start the host again, from what the vault
    // holds now.
    stopHost(id);
    signatures_.erase(id);
  }
}

// Takes the entry out under the lock and stops it afterwards, as stop waits for the host's thread.
// An unknown id does nothing, which lets a pass call this before each start.
void ForwardingSessions::stopHost(const std::string& hostID) {
  std::shared_ptr<HostForward> forward;
  {
    std::lock_guard lock(mutex_);
    const auto found = sessions_.find(hostID);
    if (found == sessions_.end()) return;
    forward = std::move(found->second);
    sessions_.erase(found);
  }
  forward->stop();
}

void ForwardingSessions::stopAll() {
  std::map<std::string, std::shared_ptr<HostForward>> all;
  {
    std::lock_guard lock(mutex_);
    // Emptied in one step, so readers see no hosts while the stops run one after another.
    all.swap(sessions_);
  }
  for (auto& [id, forward] : all) forward->stop();
  signatures_.clear();
  connections_.clear();
}

std::map<std::string, ssh_engine::TunnelCounters> ForwardingSessions::allCounters() const {
  std::map<std::string, std::shared_ptr<HostForward>> all;
  {
    std::lock_guard lock(mutex_);
    // Copies the pointers, so the counters are fetched without the lock and a host dropped
    // meanwhile stays alive.
    all = sessions_;
  }
  std::map<std::string, ssh_engine::TunnelCounters> out;
  for (const auto& [id, forward] : all) {
    for (auto& [rule, counters] : forward->counters()) out[rule] = counters;
  }
  return out;
}

std::map<std::string, std::string> ForwardingSessions::allFailures() const {
  std::map<std::string, std::shared_ptr<HostForward>> all;
  {
    std::lock_guard lock(mutex_);
    all = sessions_;
  }
  std::map<std::string, std::string> out;
  for (const auto& [id, forward] : all) out.merge(forward->failures());
  return out;
}

ForwardingSessions::Status ForwardingSessions::status() const {
  // Held for the whole loop, so the total, the connected set and the states cover the same hosts.
  std::lock_guard lock(mutex_);
  Status status;
  for (const auto& [id, forward] : sessions_) {
    status.activeTunnels += forward->activeTunnels();
    if (forward->connected()) status.connectedHostIDs.insert(id);
    status.hosts.emplace(id, forward->state());
  }
  return status;
}

std::set<std::string> ForwardingSessions::hostIDs() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> ids;
  for (const auto& [id, forward] : sessions_) ids.insert(id);
  return ids;
}

std::shared_ptr<const HostForward> ForwardingSessions::host(const std::string& hostID) const {
  std::lock_guard lock(mutex_);
  const auto found = sessions_.find(hostID);
  // The caller shares ownership, so the object outlives a stopHost that removes the entry.
  return found == sessions_.end() ? nullptr : found->second;
}

}  // namespace corvanthel::forwarding
