/*
 * Lets a connection thread block on a question that the user-interface thread answers. ask queues
 * the question, schedules publish and sleeps; publish copies the first open question into shown_,
 * and answer records the reply under the same id, wakes the sleepers and publishes the next.
 */
#include "Corvanthel/forwarding/HostKeyPromptBridge.h"

#include <QMetaObject>

namespace corvanthel::forwarding {

HostKeyPromptBridge::HostKeyPromptBridge(QObject* parent) : QObject(parent) {}

HostKeyPromptBridge::~HostKeyPromptBridge() { close(); }

std::optional<HostKeyRequest> HostKeyPromptBridge::pending() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

bool HostKeyPromptBridge::askNewKey(const std::string& hostname, const std::string& keyType,
                                    const std::string& fingerprint) {
  // The id 0 is a placeholder; ask assigns the real one under the lock.
  return ask({0, QString::fromStdString(hostname), QString::fromStdString(keyType),
              QString::fromStdString(fingerprint), std::nullopt});
}

bool HostKeyPromptBridge::askChangedKey(const std::string& hostname, const std::string& keyType,
                                        const std::string& fingerprint, const std::string& previous,
                                        const std::string&) {
  return ask({0, QString::fromStdString(hostname), QString::fromStdString(keyType),
              QString::fromStdString(fingerprint), QString::fromStdString(previous)});
}

bool HostKeyPromptBridge::ask(HostKeyRequest request) {
  std::unique_lock lock(mutex_);
  if (closed_) return false;
  const auto id = nextID_++;
  request.id = id;
  questions_.push_back({std::move(request), std::nullopt});
  // Queued, so publish runs later on this object's own thread and does not meet the mutex held
  // here.
  QMetaObject::invokeMethod(this, &HostKeyPromptBridge::publish, Qt::QueuedConnection);
  // Searched anew each time, because other threads add and erase questions during the wait and
  // that invalidates deque iterators.
  auto mine = [&] {
    return std::find_if(questions_.begin(), questions_.end(),
                        [&](const Question& q) { return q.request.id == id; });
  };
  answered_.wait(lock, [&] { return closed_ || mine()->answer.has_value(); });
  const auto it = mine();
  // Closing overrides even a yes that was already recorded.
  const bool trust = !closed_ && it->answer.value_or(false);
  questions_.erase(it);
  return trust;
}

void HostKeyPromptBridge::answer(bool trust) {
  {
    std::lock_guard lock(mutex_);
    if (!shown_) return;
    for (auto& q : questions_) {
      if (q.request.id == shown_->id && !q.answer) q.answer = trust;
    }
  }
  // All askers share one condition variable, so each is woken and checks its own question.
  answered_.notify_all();
  publish();
}

void HostKeyPromptBridge::setLocked(bool locked) {
  {
    std::lock_guard lock(mutex_);
    locked_ = locked;
  }
  publish();
}

void HostKeyPromptBridge::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  answered_.notify_all();
}

// Runs on the user-interface thread: shows the first unanswered question, unless locked.
void HostKeyPromptBridge::publish() {
  {
    std::lock_guard lock(mutex_);
    shown_.reset();
    if (!locked_ && !closed_) {
      for (const auto& q : questions_) {
        if (!q.answer) {
          shown_ = q.request;
          break;
        }
      }
    }
  }
  // Emitted after the lock is released: a slot calling pending() takes the same non-recursive
  // mutex.
  emit changed();
}

}  // namespace corvanthel::forwarding
