#pragma once
// Checks that the person at the computer is the enrolled user before the remembered
// master key is used. Available only where a fingerprint reader with an enrolled
// finger exists; everywhere else the feature shows as unavailable.

#include <QString>

#include <functional>

namespace corvanthel::platform {

class BiometricAuthenticator {
 public:
  virtual ~BiometricAuthenticator() = default;

  // Whether a prompt could succeed now (a reader with an enrolled finger). Answers at
  // once, without waiting on the reader: an implementation that must ask a service
  // answers from what it last heard and asks again in the background.
  virtual bool canEvaluate() = 0;

  // `changed` runs on the calling thread's event loop whenever the answer of
  // canEvaluate changes; it replaces any earlier one.
  virtual void watchAvailability(std::function<void()> changed) { (void)changed; }

  // Starts a prompt with the reason text; `reply` runs later on the calling thread's
  // event loop with true when a finger matched, false when it did not, the prompt was
  // cancelled or the reader is unavailable.
  virtual void authenticate(const QString& reason, std::function<void(bool)> reply) = 0;
};

}  // namespace corvanthel::platform
