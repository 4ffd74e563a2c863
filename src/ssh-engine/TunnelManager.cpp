/*
 * Carries each rule through its states, changing the state table and pushing the update under one
 * mutex. The mutex is free while a forwarder starts or stops, so starting_, stopRequested_ and
 * finished_ record what other threads ask for in that gap. A forwarder enters forwarders_ only
 * after it has started, and whoever moves it out owns it and stops it.
 */
#include "ssh-engine/TunnelManager.h"

#include <vector>

#include "ssh-engine/DynamicForwarder.h"
#include "ssh-engine/LocalForwarder.h"

namespace corvanthel::ssh_engine {

TunnelManager::TunnelManager(ForwarderFactory factory) : factory_(std::move(factory)) {}

TunnelManager::~TunnelManager() { stopAll(); }

base::Result<std::unique_ptr<Forwarder>, std::string> TunnelManager::makeForwarder(
    const Rule& rule, std::weak_ptr<SSHSession> session) {
  if (rule.kind == Kind::dynamic) {
    return std::unique_ptr<Forwarder>(
        std::make_unique<DynamicForwarder>(std::move(session), rule.bindHost, rule.bindPort));
  }
  return std::unique_ptr<Forwarder>(std::make_unique<LocalForwarder>(
      std::move(session), rule.bindHost, rule.bindPort, rule.targetHost, rule.targetPort));
}

TunnelState TunnelManager::state(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = states_.find(id);
  return found == states_.end() ? TunnelState{TunnelState::Inactive{}} : found->second;
}

TunnelCounters TunnelManager::counters(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = forwarders_.find(id);
  // The totals belong to the forwarder, so they read zero as soon as stop takes it out of the
  // table, even before the state turns inactive.
  return found == forwarders_.end() ? TunnelCounters{} : found->second->stats()->read();
}

int TunnelManager::activeCount() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (const auto& [id, state] : states_) {
    if (std::holds_alternative<TunnelState::Active>(state.value)) ++n;
  }
  return n;
}

std::optional<int> TunnelManager::boundPort(const std::string& id) const {
  std::lock_guard lock(mutex_);
  const auto found = forwarders_.find(id);
  return found == forwarders_.end() ? std::nullopt : found->second->boundPort();
}

// Called with the mutex held, so that the stream carries the changes in table order.
void TunnelManager::setState(const std::string& id, TunnelState state) {
  states_[id] = state;
  updates_->push({id, std::move(state)});
}

void TunnelManager::start(const Rule& rule, std::weak_ptr<SSHSession> session) {
  {
    std::lock_guard lock(mutex_);
    // Testing and reserving the id under one lock lets only one of two simultaneous starts go on.
    if (finished_ || forwarders_.contains(rule.id) || starting_.contains(rule.id)) return;
    starting_.insert(rule.id);
    setState(rule.id, {TunnelState::Starting{}});
  }
  auto made = factory_(rule, std::move(session));
  std::unique_ptr<Forwarder> forwarder;
  std::optional<std::string> failure;
  if (!made) {
    failure = made.error();
  } else {
    forwarder = std::move(made.value());
    if (auto started = forwarder->start(); !started) {
      failure = started.error();
      forwarder.reset();
    }
  }

  std::unique_lock lock(mutex_);
  starting_.erase(rule.id);
  if (failure) {
    // A stop that came during a failed start has nothing to stop; its mark must go, or it would
    // cancel the next start of this id.
    stopRequested_.erase(rule.id);
    setState(rule.id, {TunnelState::Failed{*failure}});
    return;
  }
  if (finished_ || stopRequested_.erase(rule.id) > 0) {
    // Stopped while it was opening its listener: it must not outlive that stop.
    setState(rule.id, {TunnelState::Active{}});
    // stopForwarder locks the mutex itself, so keeping it here would deadlock.
    lock.unlock();
    stopForwarder(rule.id, std::move(forwarder));
    return;
  }
  forwarders_.emplace(rule.id, std::move(forwarder));
  setState(rule.id, {TunnelState::Active{}});
}

void TunnelManager::stopForwarder(const std::string& id, std::unique_ptr<Forwarder> forwarder) {
  // Runs before the mutex is taken, so other calls are not held up and Inactive appears only after
  // the forwarder has stopped.
  forwarder->stop();
  std::lock_guard lock(mutex_);
  setState(id, {TunnelState::Inactive{}});
}

void TunnelManager::stop(const std::string& id) {
  std::unique_ptr<Forwarder> forwarder;
  {
    std::lock_guard lock(mutex_);
    if (starting_.contains(id)) {
      stopRequested_.insert(id);
      // The starting thread will do the stopping, so this returns without waiting for it.
      return;
    }
    const auto found = forwarders_.find(id);
    if (found == forwarders_.end()) return;
    // Moved out under the lock, so a second stop of the same id finds nothing.
    forwarder = std::move(found->second);
    forwarders_.erase(found);
  }
  stopForwarder(id, std::move(forwarder));
}

void TunnelManager::stopAll() {
  std::vector<std::string> ids;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    // The ids are copied because stop locks the mutex and erases from this map.
    for (const auto& [id, forwarder] : forwarders_) ids.push_back(id);
    // A start still opening its listener stops it itself once it sees finished_.
  }
  for (const auto& id : ids) stop(id);
  // Comes last so that the stream still carries the Inactive updates of the stops above.
  updates_->end();
}

}  // namespace corvanthel::ssh_engine
