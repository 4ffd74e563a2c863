#pragma once
// AWS Signature Version 4 for requests signed in the Authorization header.
// The caller gives the request exactly as it will be sent: the path already encoded,
// the query as raw name/value pairs, the headers to sign and the payload hash.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanthel::s3_engine {

struct SigningRequest {
  std::string method;
  std::string encodedPath;  // as sent on the request line, never normalised
  std::vector<std::pair<std::string, std::string>> query;    // raw, not yet encoded
  std::vector<std::pair<std::string, std::string>> headers;  // every header to sign
  std::string payloadHash;  // hex SHA-256 of the body, or "UNSIGNED-PAYLOAD"
};

struct SigningScope {
  std::string accessKeyId;
  std::string secretAccessKey;
  std::string region;
  std::string service;
  std::string amzDate;  // "YYYYMMDDTHHMMSSZ"
};

// The query part of the URL in the canonical form: names and values encoded, pairs
// sorted; a name without a value is written "name=". The URL uses the same text.
std::string canonicalQuery(const std::vector<std::pair<std::string, std::string>>& query);

std::string canonicalRequest(const SigningRequest& request);
std::string stringToSign(const SigningRequest& request, const SigningScope& scope);
std::string signature(const SigningRequest& request, const SigningScope& scope);

// The complete value of the Authorization header.
std::string authorizationHeader(const SigningRequest& request, const SigningScope& scope);

// "YYYYMMDDTHHMMSSZ" of a Unix time.
std::string amzDate(long long unixSeconds);

}  // namespace corvanthel::s3_engine
