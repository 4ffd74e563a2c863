/*
 * Runs a transfer engine on a pool of one thread and carries its reports to the tab as closures
 * posted on the reply channel. A conflict question goes the same way but blocks the queue's thread
 * on a slot until an answer, or the destruction of the reply, fills it. mutex_ ties new questions
 * to shutDown(), so that none is left waiting once closing starts.
 */
#include "corvanthel/file-tab/TabTransfers.h"

#include <algorithm>

#include "corvanthel/shell/BackgroundWork.h"

namespace corvanthel::file_tab {

using file_transfer::ConflictPolicy;

void ConflictReply::Slot::give(ConflictPolicy answer) {
  {
    std::lock_guard lock(mutex);
    if (policy) return;
    policy = answer;
  }
  answered.notify_all();
}

ConflictPolicy ConflictReply::Slot::wait() {
  std::unique_lock lock(mutex);
  // The predicate covers an answer given before the wait began, as well as spurious wake-ups.
  answered.wait(lock, [&] { return policy.has_value(); });
  return *policy;
}

ConflictReply::~ConflictReply() { slot_->give(ConflictPolicy::skip); }

TabTransfers::TabTransfers(std::shared_ptr<corvanthel::shell::ReplyChannel> channel,
                           TransferReports reports, file_transfer::JobRunner runner)
    : channel_(std::move(channel)), reports_(std::move(reports)) {
  engine_ = std::make_unique<file_transfer::TransferEngine>(
      std::move(runner), callbacks(), [] { return std::chrono::steady_clock::now(); });
  // With one thread, a start during a run queues behind it instead of running beside it.
  thread_.setMaxThreadCount(1);
}

// The runs use `this`, so the object must not go before they end.
TabTransfers::~TabTransfers() { thread_.waitForDone(); }

file_transfer::EngineCallbacks TabTransfers::callbacks() {
  file_transfer::EngineCallbacks callbacks;
  // These run on the queue's thread, most with the engine's lock held: they only post.
  callbacks.onLog = [this](const std::string& line) {
    // Copies the function into the closure, which then doesn't need this object when it runs.
    if (reports_.log) channel_->post([log = reports_.log, line] { log(line); });
  };
  callbacks.onPaneShouldRefresh = [this](file_transfer::FileProvider& provider) {
    if (reports_.refresh)
      channel_->post([refresh = reports_.refresh, which = &provider] { refresh(which); });
  };
  callbacks.onGroupCompleted = [this](const std::string& groupID, bool allCompleted) {
    if (reports_.groupCompleted)
      channel_->post(
          [done = reports_.groupCompleted, groupID, allCompleted] { done(groupID, allCompleted); });
  };
  callbacks.resolveConflict = [this](const file_transfer::TransferJob& job) { return ask(job); };
  callbacks.startQueue = [this] { start(); };
  return callbacks;
}

// The job's thread waits here, without the engine's lock, for as long as the user takes.
ConflictPolicy TabTransfers::ask(const file_transfer::TransferJob& job) {
  auto slot = std::make_shared<ConflictReply::Slot>();
  {
    std::lock_guard lock(mutex_);
    // Checked under the lock shutDown() takes: a question either sees closing_ and skips, or has
    // its slot in waiting_ in time to be answered there.
    if (closing_ || !reports_.conflict) return ConflictPolicy::skip;
    std::erase_if(waiting_, [](const auto& known) { return known.expired(); });
    waiting_.push_back(slot);
  }
  // Dropped unrun with a closed tab, the reply answers "skip" as it goes.
  auto reply = std::make_shared<ConflictReply>(slot);
  channel_->post(
      [conflict = reports_.conflict, job, reply]() mutable { conflict(job, std::move(reply)); });
  // Needed before waiting: while this frame held a reference, a dropped closure couldn't destroy
  // the reply, and the wait would never end.
  reply.reset();
  return slot->wait();
}

void TabTransfers::start() {
  if (closing_) return;
  thread_.start([this] { runOnce(); });
}

void TabTransfers::runOnce() {
  engine_->processQueue();
  if (reports_.stopped) channel_->post([stopped = reports_.stopped] { stopped(); });
}

void TabTransfers::shutDown(std::shared_ptr<TabTransfers> transfers,
                            std::vector<std::shared_ptr<file_transfer::RemoteSession>> sessions,
                            std::function<void()> done) {
  {
    std::lock_guard lock(transfers->mutex_);
    transfers->closing_ = true;
    for (const auto& known : transfers->waiting_)
      if (auto slot = known.lock()) slot->give(ConflictPolicy::skip);
    transfers->waiting_.clear();
  }
  // Removes only runs that haven't begun; one in progress is ended by the cancel and wait below.
  transfers->thread_.clear();
  QThreadPool::globalInstance()->start([transfers = std::move(transfers),
                                        sessions = std::move(sessions),
                                        done = std::move(done)]() mutable {
    // Cancelling may remove partial files over the network: never on the tab's thread.
    transfers->engine().cancelAll();
    // Comes before the disconnects, so that no run is still going when the sessions close.
    transfers->thread_.waitForDone();
    for (const auto& session : sessions)
      if (session) session->disconnect();
    sessions.clear();
    transfers.reset();
    if (done) done();
  });
}

}  // namespace corvanthel::file_tab
