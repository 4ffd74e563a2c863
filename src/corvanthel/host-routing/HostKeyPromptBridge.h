#pragma once
// The application's one answer to the SSH engine's host-key questions, for terminals,
// forwardings and connection tests alike. A question asked on an engine thread waits
// there while the UI thread shows it; questions from many connections queue first in,
// first out, and the window shows the front one. While the vault is locked no question
// is shown; they wait for the unlock. Every question gets exactly one answer: the user's,
// or no once the bridge is closed (or goes away).

#include <QObject>
#include <QUuid>
#include <memory>
#include <optional>
#include <string>

#include "ssh-engine/HostKeyVerifier.h"

namespace corvanthel::host_routing {

struct HostKeyRequest {
  QUuid id;
  std::string hostname;
  int port = 0;
  std::string keyType;
  std::string fingerprint;
  std::optional<std::string> previousFingerprint;  // a changed key only

  bool isChangedKey() const { return previousFingerprint.has_value(); }
  // "host:port", as the known-hosts list names a server.
  std::string hostAndPort() const { return hostname + ":" + std::to_string(port); }
};

// The prompt of one connection that may be given up while it asks: withdrawing answers no
// to the question it has open (which leaves the queue) and to every later one.
class WithdrawablePrompt : public ssh_engine::HostKeyPrompt {
 public:
  virtual void withdraw() = 0;
};

// The bridge's prompt as its users hold it: it asks, and it gives out a prompt over the same
// queue for each connection that may be given up while it asks.
class QueuedPrompt : public ssh_engine::HostKeyPrompt {
 public:
  virtual std::shared_ptr<WithdrawablePrompt> withdrawable() const = 0;
};

class HostKeyPromptBridge : public QObject {
  Q_OBJECT

 public:
  explicit HostKeyPromptBridge(QObject* parent = nullptr);
  ~HostKeyPromptBridge() override;

  // What verifiers ask. Asking blocks the calling thread until the answer; asked on the
  // UI thread itself (which would wait for ever) it answers no at once.
  std::shared_ptr<QueuedPrompt> prompt() const { return prompt_; }
  // A prompt over the same queue for a connection that may be given up (any thread).
  std::shared_ptr<WithdrawablePrompt> withdrawablePrompt() const { return prompt_->withdrawable(); }

  // The front of the queue: the question to show now; none while locked.
  std::optional<HostKeyRequest> pending() const;
  // The questions waiting, shown or not.
  std::size_t waiting() const;
  // The answer to the question with this id (from any thread); an id that is no longer
  // waiting changes nothing, so a late answer never removes another question.
  void answer(const QUuid& id, bool trust);
  // The sheet went away without a button: the question it showed is answered no.
  void dismiss(const QUuid& id) { answer(id, false); }
  // While locked the questions wait unseen.
  void setLocked(bool locked);
  // Answers no to every question, waiting or still to come: nothing that waits on a
  // connection may wait on a person once the application is going.
  void close();

 signals:
  // The front question changed (a new one arrived on an empty queue, one was answered,
  // or the lock hid or showed the queue).
  void pendingChanged();

 private:
  class Queue;
  class Withdrawable;
  class Shared;
  std::shared_ptr<Queue> queue_;
  std::shared_ptr<QueuedPrompt> prompt_;
};

}  // namespace corvanthel::host_routing
