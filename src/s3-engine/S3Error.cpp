/*
 * Words failures as text, leaving out what a reply did not carry: status 503 with code "SlowDown"
 * and no message gives "the store answered with status 503 (SlowDown)".
 */
#include "s3-engine/S3Error.h"

namespace corvanthel::s3_engine {

std::string ServiceError::description() const {
  std::string out = "the store answered";
  if (status != 0) out += " with status " + std::to_string(status);
  if (!code.empty()) out += " (" + code + ")";
  if (!message.empty()) out += ": " + message;
  return out;
}

// std::visit requires an overload for each alternative of Failure, so a new alternative does not
// compile until it is handled here.
std::string describe(const Failure& failure) {
  struct Visitor {
    std::string operator()(const ServiceError& e) const { return e.description(); }
    std::string operator()(const TransportError& e) const { return e.description; }
    std::string operator()(const S3Error& e) const { return e.text(); }
  };
  return std::visit(Visitor{}, failure);
}

}  // namespace corvanthel::s3_engine
