#pragma once
// Fingerprint verification through fprintd on the system bus. Whether a reader with an
// enrolled finger exists is asked with calls that do not block: the answer is kept and
// asked again in the background once it is a few seconds old.

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <memory>
#include <optional>

#include "platform/BiometricAuthenticator.h"

namespace corvanthel::platform {

class FprintdAuthenticator : public QObject, public BiometricAuthenticator {
  Q_OBJECT

 public:
  static constexpr int kAnswerLifetimeMs = 5000;

  // The system bus, or another one (tests); the first question is asked at once.
  explicit FprintdAuthenticator(QObject* parent = nullptr);
  explicit FprintdAuthenticator(QDBusConnection bus, QObject* parent = nullptr);
  ~FprintdAuthenticator() override;

  bool canEvaluate() override;
  void authenticate(const QString& reason, std::function<void(bool)> reply) override;
  void watchAvailability(std::function<void()> changed) override;

  // A question to the service is under way.
  bool isAsking() const { return asking_; }

 private:
  class Verification;
  void ask();
  void answered(std::optional<QString> devicePath);

  QDBusConnection bus_;
  std::unique_ptr<Verification> running_;
  std::optional<QString> device_;  // the reader with an enrolled finger, when there is one
  bool asking_ = false;
  QElapsedTimer answeredAt_;
  std::function<void()> availabilityChanged_;
};

}  // namespace corvanthel::platform
