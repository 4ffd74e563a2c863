#include "platform/FakeBiometricAuthenticator.h"

#include <QTimer>

namespace corvanthel::platform {

void FakeBiometricAuthenticator::authenticate(const QString& reason,
                                              std::function<void(bool)> reply) {
  reasonsAsked.append(reason);
  const bool answer = available && nextAnswer;
  // The reply comes later, as a real prompt's would.
  QTimer::singleShot(0, &pendingReplies_, [this, reply = std::move(reply), answer] {
    reply(answer);
    ++repliesGiven;
  });
}

}  // namespace corvanthel::platform
