#pragma once
// The application's one host-key prompt: the questions of every connection (the
// unattended ones of the forwarding and the terminals') wait in order, the first is
// published as `pending` for the window to show, and the user's answer goes back to the
// connection that asked. While the vault is locked no question is shown; they wait.
//
// The questions are asked on connection threads, never on the user-interface thread,
// where pending, answer and the change signal live.

#include <QObject>
#include <QString>
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

#include "SSHEngine/HostKeyVerifier.h"

namespace corvanthel::forwarding {

struct HostKeyRequest {
  std::uint64_t id = 0;
  QString hostname;
  QString keyType;
  QString fingerprint;
  std::optional<QString> previousFingerprint;  // a changed key
  bool operator==(const HostKeyRequest&) const = default;
};

class HostKeyPromptBridge : public QObject, public sshengine::HostKeyPrompt {
  Q_OBJECT
 public:
  explicit HostKeyPromptBridge(QObject* parent = nullptr);
  ~HostKeyPromptBridge() override;

  // The question waiting for the user; none while the vault is locked.
  std::optional<HostKeyRequest> pending() const;
  // Answers the pending question (trust or not); the next one, if any, follows.
  void answer(bool trust);
  void setLocked(bool locked);
  // Answers no to every question, waiting or still to come (the application quits).
  void close();

  bool askNewKey(const std::string& hostname, const std::string& keyType,
                 const std::string& fingerprint) override;
  bool askChangedKey(const std::string& hostname, const std::string& keyType,
                     const std::string& fingerprint, const std::string& previous,
                     const std::string& firstSeen) override;

 signals:
  void changed();

 private:
  struct Question {
    HostKeyRequest request;
    std::optional<bool> answer;
  };
  bool ask(HostKeyRequest request);
  void publish();

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable answered_;
  std::deque<Question> questions_;
  std::uint64_t nextID_ = 1;
  bool locked_ = false;
  bool closed_ = false;
  std::optional<HostKeyRequest> shown_;  // the user-interface thread's copy
};

}  // namespace corvanthel::forwarding
