/*
 * Looks up a profile's keys by building a short-lived service client around a shared-config source
 * and asking it for credentials. No S3 request is sent, since the client's credentials() goes
 * straight to the source.
 */
#include "s3-engine/S3ProfileResolver.h"

#include "s3-engine/S3Service.h"

namespace corvanthel::s3_engine::S3ProfileResolver {

base::Result<S3ProfileCredentials, S3ProfileResolverError> resolve(const std::string& credentialsPath,
                                                                   const std::string& configPath,
                                                                   const std::string& profile) {
  auto source = std::make_shared<SharedConfigCredentialSource>(credentialsPath, configPath, profile);
  S3Service temporary(std::move(source), ServiceSettings{}, RetryPolicy{}, HttpClient::shared());
  auto keys = temporary.credentials();
  (void)temporary.shutdown();  // its failure does not matter here
  // The source's own error text becomes the description, so the caller sees its reason.
  if (!keys) return base::fail(S3ProfileResolverError{S3ProfileResolverError::Kind::resolutionFailed, keys.error()});
  return S3ProfileCredentials{keys->accessKeyId, keys->secretAccessKey, keys->sessionToken};
}

}  // namespace corvanthel::s3_engine::S3ProfileResolver
