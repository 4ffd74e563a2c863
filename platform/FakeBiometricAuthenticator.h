#pragma once
// A biometric authenticator for tests: availability and the answer are set by the test.

#include "platform/BiometricAuthenticator.h"

#include <QStringList>

namespace platform {

class FakeBiometricAuthenticator : public BiometricAuthenticator {
 public:
  bool available = true;
  bool nextAnswer = true;
  QStringList reasonsAsked;  // one entry per prompt started
  int repliesGiven = 0;      // prompts whose reply has run

  bool canEvaluate() override { return available; }
  void authenticate(const QString& reason, std::function<void(bool)> reply) override;
};

}  // namespace platform
