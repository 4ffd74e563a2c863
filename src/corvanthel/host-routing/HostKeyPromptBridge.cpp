/*
 * Passes yes/no questions from connection threads to the UI thread and carries the answers back.
 * An asking thread adds an entry holding a promise to a queue guarded by one mutex, then blocks on
 * the matching future, while the UI is told by a posted signal and reads the front entry.
 * Answering or closing fulfils the promise, which wakes the asker. The prompts share ownership of
 * the queue, so it may outlive the bridge; the bridge's destructor therefore shuts it down
 * explicitly.
 */
#include "corvanthel/host-routing/HostKeyPromptBridge.h"

#include <QThread>
#include <atomic>
#include <deque>
#include <future>
#include <mutex>

#include "corvanthel/shell/BackgroundWork.h"

namespace corvanthel::host_routing {

class HostKeyPromptBridge::Queue {
 public:
  explicit Queue(QObject* bridge)
      : bridge_(bridge),
        uiThread_(bridge->thread()),
        channel_(std::make_shared<corvanthel::shell::ReplyChannel>(bridge)) {}

  // A question whose `withdrawn` flag is set by the time it would queue is not asked.
  bool ask(HostKeyRequest request, const std::atomic<bool>* withdrawn = nullptr) {
    if (QThread::currentThread() == uiThread_) return false;
    // Declared outside the locked block so that the wait below runs without the mutex; holding it
    // there would keep the answer from getting in.
    std::future<bool> answer;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || (withdrawn && withdrawn->load())) return false;
      entries_.push_back({std::move(request), {}});
      answer = entries_.back().promise.get_future();
      // Only the first entry changes what is shown: a second question makes the size 2 and stays
      // silent until it reaches the front.
      if (entries_.size() == 1) announce();
    }
    return answer.get();
  }

  std::optional<HostKeyRequest> front() const {
    std::lock_guard lock(mutex_);
    if (entries_.empty() || locked_) return std::nullopt;
    return entries_.front().request;
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
  }

  void answer(const QUuid& id, bool trust) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->request.id != id) continue;
      // The asker's future shares the promise's state, so the value survives the erase below.
      // Erasing also keeps a promise from being set twice, which would throw.
      it->promise.set_value(trust);
      const bool wasFront = it == entries_.begin();
      entries_.erase(it);
      if (wasFront) announce();
      return;
    }
  }

  void setLocked(bool locked) {
    std::lock_guard lock(mutex_);
    if (locked_ == locked) return;
    locked_ = locked;
    if (!entries_.empty()) announce();
  }

  void close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    // Runs under the same lock as the check in ask(), so a question is either in this loop or
    // refused there; none is left blocking.
    for (auto& entry : entries_) entry.promise.set_value(false);
    const bool hadQuestions = !entries_.empty();
    entries_.clear();
    if (hadQuestions) announce();
  }

  // The bridge itself is going: nothing is announced to it any more.
  void detach() {
    // Releases the blocked threads before the channel is shut. Prompts that still hold the queue
    // afterwards meet closed_ and get no.
    close();
    channel_->close();
  }

 private:
  struct Entry {
    HostKeyRequest request;
    std::promise<bool> promise;
  };

  // Called with the lock held; the signal goes out on the UI thread.
  void announce() {
    channel_->post(
        [bridge = bridge_] { emit static_cast<HostKeyPromptBridge*>(bridge)->pendingChanged(); });
  }

  QObject* bridge_;  // reached only through the channel, which is closed before it goes
  // Taken once at construction: moving the bridge to another thread later would leave the check in
  // ask() on the old one.
  QThread* const uiThread_;
  std::shared_ptr<corvanthel::shell::ReplyChannel> channel_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  bool locked_ = false;
  bool closed_ = false;
};

// Withdrawing sets the flag first, then answers the open question: a question that the
// queue takes after the flag is set is refused there, one it took before is answered.
class HostKeyPromptBridge::Withdrawable : public WithdrawablePrompt {
 public:
  explicit Withdrawable(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

  bool askNewKey(const std::string& hostname, int port, const std::string& keyType,
                 const std::string& fingerprint) override {
    return ask({QUuid::createUuid(), hostname, port, keyType, fingerprint, std::nullopt});
  }
  bool askChangedKey(const std::string& hostname, int port, const std::string& keyType,
                     const std::string& fingerprint, const std::string& previous,
                     const std::string&) override {
    return ask({QUuid::createUuid(), hostname, port, keyType, fingerprint, previous});
  }

  void withdraw() override {
    withdrawn_ = true;
    std::optional<QUuid> open;
    {
      std::lock_guard lock(mutex_);
      open = open_;
    }
    // Changes nothing if the id has not reached the queue yet; the flag set above then makes the
    // queue refuse it.
    if (open) queue_->answer(*open, false);
  }

 private:
  bool ask(HostKeyRequest request) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before queueing, so that withdraw() can find the question while this thread is
      // blocked.
      open_ = request.id;
    }
    const bool trust = queue_->ask(std::move(request), &withdrawn_);
    std::lock_guard lock(mutex_);
    open_.reset();
    // A yes that crosses with a withdrawal counts as no.
    return trust && !withdrawn_;
  }

  const std::shared_ptr<Queue> queue_;
  std::atomic<bool> withdrawn_ = false;
  std::mutex mutex_;
  std::optional<QUuid> open_;
};

class HostKeyPromptBridge::Shared : public QueuedPrompt {
 public:
  explicit Shared(std::shared_ptr<Queue> queue) : queue_(std::move(queue)) {}

  bool askNewKey(const std::string& hostname, int port, const std::string& keyType,
                 const std::string& fingerprint) override {
    return queue_->ask({QUuid::createUuid(), hostname, port, keyType, fingerprint, std::nullopt});
  }
  bool askChangedKey(const std::string& hostname, int port, const std::string& keyType,
                     const std::string& fingerprint, const std::string& previous,
                     const std::string&) override {
    return queue_->ask({QUuid::createUuid(), hostname, port, keyType, fingerprint, previous});
  }
  std::shared_ptr<WithdrawablePrompt> withdrawable() const override {
    return std::make_shared<Withdrawable>(queue_);
  }

 private:
  const std::shared_ptr<Queue> queue_;
};

// The queue must exist before the prompt that copies its pointer; the order of the member
// declarations ensures this, not the order of this list.
HostKeyPromptBridge::HostKeyPromptBridge(QObject* parent)
    : QObject(parent),
      queue_(std::make_shared<Queue>(this)),
      prompt_(std::make_shared<Shared>(queue_)) {}

HostKeyPromptBridge::~HostKeyPromptBridge() { queue_->detach(); }

std::optional<HostKeyRequest> HostKeyPromptBridge::pending() const { return queue_->front(); }

std::size_t HostKeyPromptBridge::waiting() const { return queue_->size(); }

void HostKeyPromptBridge::answer(const QUuid& id, bool trust) { queue_->answer(id, trust); }

void HostKeyPromptBridge::setLocked(bool locked) { queue_->setLocked(locked); }

void HostKeyPromptBridge::close() { queue_->close(); }

}  // namespace corvanthel::host_routing
