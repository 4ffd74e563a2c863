#pragma once
// A file-manager tab's own transfer queue and the one thread that runs it. The engine
// streams on that thread; what it reports (log lines, pane refreshes, finished folder
// groups, conflict questions, a queue run dry) is handed to the tab on the user-interface
// thread through the tab's reply channel, so nothing here calls into a tab that is gone.
//
// The queue outlives its tab until its thread has ended: shutDown() cancels every job,
// answers every question with "skip" from then on, waits for the thread and closes the
// tab's connections, all off the user-interface thread, and only then lets the engine go.

#include <QThreadPool>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "file-transfer/TransferEngine.h"

namespace corvanthel::shell {
class ReplyChannel;
}

namespace corvanthel::file_tab {

// The answer slot of one conflict question a job waits on. Answered once; one that goes
// unanswered (its question dropped with a closed tab) answers "skip" as it goes.
class ConflictReply {
 public:
  struct Slot {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<file_transfer::ConflictPolicy> policy;

    // The first answer counts; later ones change nothing.
    void give(file_transfer::ConflictPolicy answer);
    file_transfer::ConflictPolicy wait();
  };

  explicit ConflictReply(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  ~ConflictReply();
  ConflictReply(const ConflictReply&) = delete;
  ConflictReply& operator=(const ConflictReply&) = delete;

  void answer(file_transfer::ConflictPolicy policy) { slot_->give(policy); }

 private:
  std::shared_ptr<Slot> slot_;
};

// Reports of the queue, each run on the user-interface thread while the tab lives.
struct TransferReports {
  std::function<void(const std::string& line)> log;
  // By identity only: the provider may be gone by the time this runs.
  std::function<void(const file_transfer::FileProvider* provider)> refresh;
  std::function<void(const std::string& groupID, bool allCompleted)> groupCompleted;
  std::function<void(const file_transfer::TransferJob& job, std::shared_ptr<ConflictReply>)>
      conflict;
  // The queue has no queued job left and its run ended.
  std::function<void()> stopped;
};

class TabTransfers {
 public:
  TabTransfers(std::shared_ptr<corvanthel::shell::ReplyChannel> channel, TransferReports reports,
               file_transfer::JobRunner runner);
  ~TabTransfers();

  file_transfer::TransferEngine& engine() { return *engine_; }
  // Runs the queued jobs on the queue's thread; a call while they run adds nothing.
  void start();
  bool isClosing() const { return closing_; }

  // From the user-interface thread: the queue stops for good. On a thread of its own it
  // cancels every job, waits for the queue's thread, then closes `sessions` in order and
  // drops its hold of the queue; `done` runs last, on that thread.
  static void shutDown(std::shared_ptr<TabTransfers> transfers,
                       std::vector<std::shared_ptr<file_transfer::RemoteSession>> sessions,
                       std::function<void()> done);

 private:
  file_transfer::EngineCallbacks callbacks();
  file_transfer::ConflictPolicy ask(const file_transfer::TransferJob& job);
  void runOnce();

  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
  TransferReports reports_;
  std::atomic<bool> closing_ = false;
  std::mutex mutex_;
  std::vector<std::weak_ptr<ConflictReply::Slot>> waiting_;  // questions asked so far
  std::unique_ptr<file_transfer::TransferEngine> engine_;
  QThreadPool thread_;  // one thread: the queue runs strictly one job after another
};

}  // namespace corvanthel::file_tab
