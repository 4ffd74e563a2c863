#pragma once
// A biometric authenticator for tests: availability and the answer are set by the test.

#include "platform/BiometricAuthenticator.h"

#include <QObject>
#include <QStringList>

namespace corvanthel::platform {

class FakeBiometricAuthenticator : public BiometricAuthenticator {
 public:
  bool available = true;
  bool nextAnswer = true;
  QStringList reasonsAsked;  // one entry per prompt started
  int repliesGiven = 0;      // prompts whose reply has run

  bool canEvaluate() override { return available; }
  void authenticate(const QString& reason, std::function<void(bool)> reply) override;

 private:
  // Replies still waiting for the event loop go with the fake, so that one asked near
  // the end of a test never runs in the next.
  QObject pendingReplies_;
};

}  // namespace corvanthel::platform
