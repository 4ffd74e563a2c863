/*
 * Turns requests from the user-interface thread into jobs on a one-thread worker and brings each
 * result back through a queued call. A reconcile takes the number of the next pass, beginPass
 * hands the vault to ForwardingSessions, and passFinished publishes the outcome, starts a pending
 * pass and resumes the callers whose number has been reached. Host threads report through
 * ChangeRelay, which leads to the same refreshStatus. The pass counters, flags and waiters need no
 * lock because they stay on the user-interface thread.
 */
#include "corvanthel/forwarding/ForwardingService.h"

#include <QMetaObject>
#include <atomic>
#include <mutex>

namespace corvanthel::forwarding {

// Carries the hosts' change notices (from their own threads) to the service as one
// queued refresh; detached before the service goes away.
struct ForwardingService::ChangeRelay {
  // Held by notify while it posts to target, so detach can't return while another thread is still
  // using the pointer.
  std::mutex mutex;
  ForwardingService* target = nullptr;
  // True from the posting of a refresh until it starts: ten notices in that time cause one
  // refresh.
  std::atomic<bool> queued = false;

  void notify(const std::shared_ptr<ChangeRelay>& self) {
    std::lock_guard lock(mutex);
    if (!target || queued.exchange(true)) return;
    QMetaObject::invokeMethod(
        target,
        [self] {
          // Cleared before the status is read, so a change that comes during the refresh queues
          // another instead of being lost.
          self->queued = false;
          if (self->target) self->target->refreshStatus();
        },
        Qt::QueuedConnection);
  }
  void detach() {
    std::lock_guard lock(mutex);
    target = nullptr;
  }
};

ForwardingService::ForwardingService(std::shared_ptr<host_routing::QueuedPrompt> prompt,
                                     std::shared_ptr<const host_routing::VaultLockGate> lockGate,
                                     std::shared_ptr<ReconnectTimer> timer, QObject* parent)
    : QObject(parent), relay_(std::make_shared<ChangeRelay>()) {
  relay_->target = this;
  if (!timer) timer = std::make_shared<SystemReconnectTimer>();
  std::weak_ptr<ChangeRelay> relay = relay_;
  sessions_ = std::make_shared<ForwardingSessions>(
      ForwardingSessions::Setup{std::move(prompt), std::move(timer), std::move(lockGate), [relay] {
                                  if (auto r = relay.lock()) r->notify(r);
                                }});
  // One thread runs the jobs in the order they were queued and meets the one-at-a-time rule of
  // ForwardingSessions.
  worker_.setMaxThreadCount(1);
}

ForwardingService::~ForwardingService() {
  // The order matters: refreshes are cut off, unstarted jobs are dropped with their callbacks, and
  // the running job ends. After that stopAll can run on this thread without overlapping a pass.
  relay_->detach();
  worker_.clear();
  worker_.waitForDone();
  // Every stop disconnects its session chain before it waits for the host's thread, and
  // a disconnect ends a connect in progress.
  sessions_->stopAll();
}

template <class Work, class Deliver>
void ForwardingService::onWorker(Work work, Deliver deliver) {
  // The destructor waits for the worker, so `this` outlives every job.
  worker_.start(
      [this, sessions = sessions_, work = std::move(work), deliver = std::move(deliver)]() mutable {
        auto result = work(*sessions);
        QMetaObject::invokeMethod(
            this,
            [deliver = std::move(deliver), result = std::move(result)]() mutable {
              deliver(std::move(result));
            },
            Qt::QueuedConnection);
      });
}

void ForwardingService::setDatabase(std::shared_ptr<vault_store::VaultDatabase> database) {
  if (database) database_ = std::move(database);
}

// With pass 3 running, two calls both wait for pass 4: the end of pass 3 leaves them waiting, and
// the single pending flag gives them one shared pass.
void ForwardingService::reconcile(std::function<void()> done) {
  // Whatever runs now began before this call: only the next pass answers it.
  waiters_.push_back({passesBegun_ + 1, std::move(done)});
  if (passRunning_) {
    passPending_ = true;
    return;
  }
  beginPass(restartPending_);
}

// The flag is set first so that whichever pass begins next, at once or after the running one,
// takes it up.
void ForwardingService::reconnectIdleHosts(std::function<void()> done) {
  restartPending_ = true;
  reconcile(std::move(done));
}

void ForwardingService::beginPass(bool reconnect) {
  passRunning_ = true;
  ++passesBegun_;
  if (reconnect) restartPending_ = false;
  const auto pass =
      reconnect ? ForwardingSessions::Pass::reconnect : ForwardingSessions::Pass::reconcile;
  onWorker([database = database_,
            pass](ForwardingSessions& sessions) { return sessions.reconcile(database, pass); },
           [this, reconnect](std::optional<ForwardingSessions::Blocked> blocked) {
             passFinished(std::move(blocked), reconnect);
           });
}

void ForwardingService::passFinished(std::optional<ForwardingSessions::Blocked> blocked,
                                     bool reconnect) {
  ++passesDone_;
  // An empty result keeps the blocked hosts of the last pass that ran; the waiters are resumed all
  // the same.
  if (blocked) {
    blockedHosts_ = std::move(*blocked);
    emit blockedHostIDsChanged();
  } else if (reconnect) {
    // The pass did not run (the vault is locked): the reconnect is kept for the pass
    // after the unlock.
    restartPending_ = true;
  }
  refreshStatus();
  emit reconciled();
  // Stays true through the signals above, so a slot that calls reconcile marks a pending pass
  // instead of starting one inside this function.
  passRunning_ = false;
  std::vector<std::function<void()>> resumed;
  std::erase_if(waiters_, [&](Waiter& w) {
    if (w.pass > passesDone_) return false;
    resumed.push_back(std::move(w.done));
    return true;
  });
  if (passPending_) {
    passPending_ = false;
    beginPass(restartPending_);
  }
  // Run last, from a local list: a callback may call reconcile and add to waiters_ without
  // disturbing the loop.
  for (auto& done : resumed) {
    if (done) done();
  }
}

// Queued behind a running pass, so the hosts which that pass starts are stopped too.
void ForwardingService::stopAll(std::function<void()> done) {
  onWorker(
      [](ForwardingSessions& sessions) {
        sessions.stopAll();
        return true;
      },
      [this, done = std::move(done)](bool) {
        refreshStatus();
        if (done) done();
      });
}

void ForwardingService::setEnabled(vault_store::ForwardingRuleRecord rule, bool enabled,
                                   std::function<void()> done) {
  // Without a vault nothing is written, and done runs before the call returns.
  if (!database_) {
    if (done) done();
    return;
  }
  rule.enabled = enabled;
  onWorker(
      [database = database_, rule = std::move(rule)](ForwardingSessions&) {
        // A failed write leaves the stored rule as it was; the reconcile then changes nothing.
        return database->repository<vault_store::ForwardingRuleRecord>().update(rule).ok();
      },
      [this, done = std::move(done)](bool) mutable { reconcile(std::move(done)); });
}

void ForwardingService::allCounters(
    std::function<void(std::map<std::string, ssh_engine::TunnelCounters>)> done) {
  onWorker([](ForwardingSessions& sessions) { return sessions.allCounters(); },
           [done = std::move(done)](std::map<std::string, ssh_engine::TunnelCounters> counters) {
             if (done) done(std::move(counters));
           });
}

void ForwardingService::ruleFailures(std::function<void(std::map<std::string, std::string>)> done) {
  onWorker([](ForwardingSessions& sessions) { return sessions.allFailures(); },
           [done = std::move(done)](std::map<std::string, std::string> failures) {
             if (done) done(std::move(failures));
           });
}

std::set<std::string> ForwardingService::blockedHostIDs() const {
  std::set<std::string> ids;
  for (const auto& [id, why] : blockedHosts_) ids.insert(id);
  return ids;
}

std::set<std::string> ForwardingService::startedHostIDs() const { return sessions_->hostIDs(); }

std::optional<int> ForwardingService::boundPort(const std::string& hostID,
                                                const std::string& ruleID) const {
  // The shared pointer keeps the host alive while its port is read, even if the worker drops it
  // meanwhile.
  const auto host = sessions_->host(hostID);
  return host ? host->boundPort(ruleID) : std::nullopt;
}

// All figures are assigned before the first signal, so a slot on one signal finds the others up to
// date. The signals go out even when nothing changed.
void ForwardingService::refreshStatus() {
  auto status = sessions_->status();
  activeTunnelCount_ = status.activeTunnels;
  connectedHostIDs_ = std::move(status.connectedHostIDs);
  hostStates_ = std::move(status.hosts);
  emit activeTunnelCountChanged(activeTunnelCount_);
  emit connectedHostIDsChanged();
  emit changed();
}

}  // namespace corvanthel::forwarding
