/*
 * Declares a QObject that implements the BiometricAuthenticator interface and answers through a
 * callback.
 */
#pragma once
// Fingerprint verification through fprintd on the system bus.

#include "platform/BiometricAuthenticator.h"

#include <QObject>

#include <memory>

namespace platform {

class FprintdAuthenticator : public QObject, public BiometricAuthenticator {
  Q_OBJECT

 public:
  explicit FprintdAuthenticator(QObject* parent = nullptr);
  ~FprintdAuthenticator() override;

  bool canEvaluate() override;
  void authenticate(const QString& reason, std::function<void(bool)> reply) override;

 private:
  // Incomplete here, so the destructor must be defined where Verification is complete; unique_ptr
  // needs that to delete it.
  class Verification;
  std::unique_ptr<Verification> running_;
};

}  // namespace platform
