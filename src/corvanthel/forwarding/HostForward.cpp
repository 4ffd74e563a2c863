#include "corvanthel/forwarding/HostForward.h"

#include "corvanthel/forwarding/ListenAddress.h"

#include <algorithm>
#include <climits>

namespace corvanthel::forwarding {
namespace {

using ssh_engine::SessionStateKind;
using ssh_engine::TunnelManager;

// A stored port as the engine takes it. One beyond what an int holds would wrap to another,
// valid-looking port; it stays out of range instead, for the engine to refuse.
int portFromRecord(std::int64_t port) {
  return static_cast<int>(std::clamp<std::int64_t>(port, INT_MIN, INT_MAX));
}

TunnelManager::Rule tunnelRule(const vault_store::ForwardingRuleRecord& rule) {
  return {rule.id,
          rule.type == vault_core::ForwardingType::dynamic ? TunnelManager::Kind::dynamic
                                               : TunnelManager::Kind::local,
          listenAddress(rule.bindAddr),
          portFromRecord(rule.bindPort),
          rule.destAddr.value_or(""),
          portFromRecord(rule.destPort.value_or(0))};
}

}  // namespace

HostForward::HostForward(Setup setup) : setup_(std::move(setup)) {}

void HostForward::Connection::close() {
  if (tunnels) tunnels->stopAll();
  for (auto& [id, forward] : remoteForwards) forward->stop();
  if (session) session->disconnect();
}

HostForward::Connection HostForward::takeConnection() {
  return {std::move(session_), std::move(tunnels_), std::exchange(remoteForwards_, {})};
}

HostForward::~HostForward() { stop(); }

void HostForward::run(std::shared_ptr<ssh_engine::SSHSession> session) {
  std::lock_guard lock(mutex_);
  if (stopped_ || thread_.joinable() || !session) return;
  session_ = session;
  // The thread holds no session of its own beyond the one it serves: a lost connection's
  // session (and its jump hops) goes as soon as the next one replaces it.
  thread_ = std::thread([this, first = std::move(session)]() mutable { work(std::move(first)); });
}

void HostForward::work(std::shared_ptr<ssh_engine::SSHSession> session) {
  while (session) {
    const auto failure = serve(session);
    session.reset();
    if (!failure) break;
    session = nextSession(*failure);
  }
  changed();
}

std::optional<ForwardFailure> HostForward::serve(
    const std::shared_ptr<ssh_engine::SSHSession>& session) {
  const auto connectedNow = session->connect();
  {
    std::lock_guard lock(mutex_);
    // stop() has taken (and disconnects) whatever session was current.
    if (stopped_) return std::nullopt;
    if (connectedNow) {
      policy_.reset();
      connected_ = true;
      state_ = HostForwardState::connected();
    }
  }
  if (!connectedNow) {
    auto failure = ForwardFailure::of(connectedNow.error());
    // The first connection after the host was started is not retried; a refused key or
    // login is not retried behind the user's back, whichever attempt it was.
    if (reconnectAttempt() == 0 || failure.isRefusal()) {
      end(std::move(failure));
      return std::nullopt;
    }
    setConnected(false);
    return failure;
  }
  if (!openTunnels(session)) return std::nullopt;

  const auto states = session->states();
  while (const auto state = states->next()) {
    if (state->kind != SessionStateKind::closed) continue;
    // Only a dropped connection comes back; a disconnect asked for, or any other end, does not.
    if (state->reason != ssh_engine::kReasonConnectionLost) break;
    setConnected(false);
    std::lock_guard lock(mutex_);
    if (stopped_) return std::nullopt;
    return ForwardFailure::lost();
  }
  end(ForwardFailure::lost());
  return std::nullopt;
}

void HostForward::end(ForwardFailure failure) {
  {
    std::lock_guard lock(mutex_);
    connected_ = false;
    if (!stopped_) state_ = HostForwardState::stopped(std::move(failure));
  }
  changed();
}

bool HostForward::openTunnels(const std::shared_ptr<ssh_engine::SSHSession>& session) {
  std::vector<TunnelManager::Rule> local;
  for (const auto& rule : setup_.rules) {
    if (rule.type != vault_core::ForwardingType::remote) local.push_back(tunnelRule(rule));
  }
  if (!local.empty()) {
    auto manager = std::make_shared<TunnelManager>();
    {
      std::lock_guard lock(mutex_);
      if (stopped_) return false;
      tunnels_ = manager;
    }
    // A stop from here on finds the manager and stops it; starts after that do nothing.
    for (const auto& rule : local) manager->start(rule, session);
  }
  if (!requestRemoteForwards(session)) return false;
  recount();
  std::lock_guard lock(mutex_);
  return !stopped_;
}

bool HostForward::requestRemoteForwards(const std::shared_ptr<ssh_engine::SSHSession>& session) {
  for (const auto& rule : setup_.rules) {
    if (rule.type != vault_core::ForwardingType::remote) continue;
    auto forward = std::make_shared<ssh_engine::RemoteForwarder>(
        session, listenAddress(rule.bindAddr), portFromRecord(rule.bindPort), rule.destAddr.value_or(""),
        portFromRecord(rule.destPort.value_or(0)));
    // A rule the server refuses is left out; the others still run.
    if (!forward->start()) continue;
    std::unique_lock lock(mutex_);
    if (stopped_) {
      lock.unlock();
      forward->stop();
      return false;
    }
    remoteForwards_[rule.id] = std::move(forward);
  }
  return true;
}

void HostForward::recount() {
  {
    std::lock_guard lock(mutex_);
    activeTunnels_ =
        (tunnels_ ? tunnels_->activeCount() : 0) + static_cast<int>(remoteForwards_.size());
  }
  changed();
}

void HostForward::dropConnection() {
  Connection old;
  {
    std::lock_guard lock(mutex_);
    old = takeConnection();
    activeTunnels_ = 0;
  }
  // The old listeners free their ports, and the jump hops of a lost connection are
  // closed too, before the next attempt opens new ones.
  old.close();
  changed();
}

std::shared_ptr<ssh_engine::SSHSession> HostForward::nextSession(const ForwardFailure& failure) {
  dropConnection();
  std::optional<int> delay;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return nullptr;
    delay = policy_.next();
    // Given up: stopped on the last failure.
    state_ = delay ? HostForwardState::waiting(
                         failure, std::chrono::steady_clock::now() + std::chrono::seconds(*delay))
                   : HostForwardState::stopped(failure);
  }
  changed();
  if (!delay) return nullptr;
  if (setup_.timer) setup_.timer->wait(std::chrono::seconds(*delay), stopSignal_);
  if (stopSignal_.raised()) return nullptr;
  // A new session reads the trusted keys from the vault: not while it is locked.
  if (setup_.lockGate && !setup_.lockGate->waitUnlocked([this] { return stopSignal_.raised(); }))
    return nullptr;
  auto next =
      host_routing::makeSessionChain(setup_.plan.spec, setup_.plan.verifier, setup_.plan.jump);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return nullptr;
    session_ = next;
    state_ = HostForwardState::connecting(failure);
  }
  changed();
  return next;
}

void HostForward::stop() {
  Connection old;
  {
    std::lock_guard lock(mutex_);
    if (stopped_ && !thread_.joinable()) return;
    stopped_ = true;
    connected_ = false;
    state_ = HostForwardState::stopped();
    old = takeConnection();
  }
  // A connect waits on an open question without a limit, and a close does not end that
  // wait: the answer does.
  if (setup_.prompt) setup_.prompt->withdraw();
  stopSignal_.raise();
  old.close();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  {
    std::lock_guard lock(mutex_);
    activeTunnels_ = 0;
  }
  changed();
}

void HostForward::setConnected(bool connected) {
  {
    std::lock_guard lock(mutex_);
    connected_ = connected;
  }
  changed();
}

void HostForward::changed() const {
  if (setup_.onChange) setup_.onChange();
}

bool HostForward::connected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

int HostForward::activeTunnels() const {
  std::lock_guard lock(mutex_);
  return activeTunnels_;
}

int HostForward::reconnectAttempt() const {
  std::lock_guard lock(mutex_);
  return policy_.attempt;
}

HostForwardState HostForward::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

std::map<std::string, ssh_engine::TunnelCounters> HostForward::counters() const {
  std::shared_ptr<TunnelManager> tunnels;
  std::map<std::string, std::shared_ptr<ssh_engine::RemoteForwarder>> remote;
  {
    std::lock_guard lock(mutex_);
    tunnels = tunnels_;
    remote = remoteForwards_;
  }
  std::map<std::string, ssh_engine::TunnelCounters> out;
  for (const auto& rule : setup_.rules) {
    if (!rule.enabled) continue;
    if (rule.type != vault_core::ForwardingType::remote) {
      if (tunnels &&
          !std::holds_alternative<ssh_engine::TunnelState::Failed>(tunnels->state(rule.id).value))
        out[rule.id] = tunnels->counters(rule.id);
    } else if (const auto found = remote.find(rule.id); found != remote.end()) {
      out[rule.id] = found->second->stats()->read();
    }
  }
  return out;
}

std::map<std::string, std::string> HostForward::failures() const {
  std::shared_ptr<TunnelManager> tunnels;
  {
    std::lock_guard lock(mutex_);
    tunnels = tunnels_;
  }
  std::map<std::string, std::string> out;
  if (!tunnels) return out;
  for (const auto& rule : setup_.rules) {
    if (!rule.enabled || rule.type == vault_core::ForwardingType::remote) continue;
    const auto state = tunnels->state(rule.id);
    if (const auto* failed = std::get_if<ssh_engine::TunnelState::Failed>(&state.value))
      out[rule.id] = failed->reason;
  }
  return out;
}

std::optional<int> HostForward::boundPort(const std::string& ruleID) const {
  std::shared_ptr<TunnelManager> tunnels;
  {
    std::lock_guard lock(mutex_);
    if (const auto found = remoteForwards_.find(ruleID); found != remoteForwards_.end())
      return found->second->boundPort();
    tunnels = tunnels_;
  }
  return tunnels ? tunnels->boundPort(ruleID) : std::nullopt;
}

}  // namespace corvanthel::forwarding
