#pragma once
// Reads the keys of a named profile from the shared credentials and config files of a
// folder the user chose. Only static keys with an optional session token are read;
// profiles that would run a command or ask another service are refused.

#include "base/Result.h"

#include <optional>
#include <string>

namespace corvanthel::s3_engine {

struct S3ProfileCredentials {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::optional<std::string> sessionToken;
  bool operator==(const S3ProfileCredentials&) const = default;
};

struct S3ProfileResolverError {
  enum class Kind { resolutionFailed };
  Kind kind = Kind::resolutionFailed;
  std::string description;
  const std::string& message() const { return description; }
  bool operator==(const S3ProfileResolverError&) const = default;
};

namespace S3ProfileResolver {

base::Result<S3ProfileCredentials, S3ProfileResolverError> resolve(const std::string& credentialsPath,
                                                                   const std::string& configPath,
                                                                   const std::string& profile);

}  // namespace S3ProfileResolver
}  // namespace corvanthel::s3_engine
