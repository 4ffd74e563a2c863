#pragma once
// The error of every S3 client operation, and the failures of the service client
// below it, which the client maps to an S3Error once before they leave it.

#include <string>
#include <variant>

namespace corvanthel::s3_engine {

class S3Error {
 public:
  enum class Kind { message, notConnected, notFound, unsupported, accessDenied, credentialsExpired };

  static S3Error message(std::string text) { return S3Error(Kind::message, std::move(text)); }
  static S3Error notConnected() { return S3Error(Kind::notConnected, {}); }
  // Not connected, with what failed (no connection, a cut, a time-out) for the log.
  static S3Error connectionLost(std::string text) {
    return S3Error(Kind::notConnected, std::move(text));
  }
  static S3Error notFound() { return S3Error(Kind::notFound, {}); }
  static S3Error unsupported() { return S3Error(Kind::unsupported, {}); }
  static S3Error accessDenied() { return S3Error(Kind::accessDenied, {}); }
  static S3Error credentialsExpired() { return S3Error(Kind::credentialsExpired, {}); }

  Kind kind() const { return kind_; }
  // The text of a `message` error, or what broke a lost connection; empty for the other
  // cases, which callers word.
  const std::string& text() const { return text_; }
  bool operator==(const S3Error&) const = default;

 private:
  S3Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
};

// A reply of the store that reports an error. `status` is 0 for an error found inside
// a 200 reply's body.
struct ServiceError {
  long status = 0;
  std::string code;
  std::string message;  // empty when the reply had none
  std::string requestId;
  std::string description() const;
};

// The request never got a usable reply: no connection, a time-out, a reply that
// could not be read, a failure of the credential source.
// A request that got no usable reply. `lost`: the store could not be reached or the
// connection broke mid-reply, which a reconnect may cure; otherwise the reply could not be
// used (unreadable, too large) or the request was never sent, which no reconnect changes.
struct TransportError {
  std::string description;
  bool lost = false;
};

// What the internal steps of the client pass on unchanged.
using Failure = std::variant<ServiceError, TransportError, S3Error>;

std::string describe(const Failure& failure);

}  // namespace corvanthel::s3_engine
