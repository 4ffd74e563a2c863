/*
 * Turns a request and a signing scope into an Authorization header value. The request is flattened
 * into one canonical text, whose hash is joined with the time and scope into the string to sign,
 * and a key derived from the secret then signs that string. Each step recomputes what it needs
 * from its arguments, so no state is kept between calls.
 */
#include "s3-engine/SigV4.h"

#include "s3-engine/Digest.h"
#include "s3-engine/UriEncoding.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace corvanthel::s3_engine {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// Header values are trimmed and runs of blanks folded to one, as the signing rules say.
std::string foldValue(std::string_view value) {
  std::string out;
  bool blank = false;
  for (const char c : value) {
    if (c == ' ' || c == '\t') {
      // Leading blanks set nothing because the output is still empty, and a trailing run is never
      // written because no character follows it: "  a \t b " becomes "a b".
      blank = !out.empty();
      continue;
    }
    if (blank) out.push_back(' ');
    blank = false;
    out.push_back(c);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> canonicalHeaders(
    const std::vector<std::pair<std::string, std::string>>& headers) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [name, value] : headers) {
    out.emplace_back(lower(name), foldValue(value));
  }
  // The sort must be stable so that repeated headers keep the order they were given in: "X-A: 1"
  // and "x-a: 2" merge to "x-a:1,2", not "2,1".
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Repeated headers are signed as one line with their values joined by commas.
  std::vector<std::pair<std::string, std::string>> merged;
  for (auto& h : out) {
    if (!merged.empty() && merged.back().first == h.first) {
      merged.back().second += "," + h.second;
    } else {
      merged.push_back(std::move(h));
    }
  }
  return merged;
}

std::string signedHeaderList(const std::vector<std::pair<std::string, std::string>>& canonical) {
  std::string out;
  for (const auto& h : canonical) {
    if (!out.empty()) out.push_back(';');
    out += h.first;
  }
  return out;
}

std::string scopeText(const SigningScope& scope) {
  return scope.amzDate.substr(0, 8) + "/" + scope.region + "/" + scope.service + "/aws4_request";
}

}  // namespace

std::string canonicalQuery(const std::vector<std::pair<std::string, std::string>>& query) {
  std::vector<std::pair<std::string, std::string>> encoded;
  for (const auto& [name, value] : query) {
    encoded.emplace_back(uriEncode(name), uriEncode(value));
  }
  // Sorting comes after encoding because the order can differ: raw "ab" sorts before "a{", but the
  // encoded "a%7B" sorts before "ab".
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (const auto& [name, value] : encoded) {
    if (!out.empty()) out.push_back('&');
    out += name + "=" + value;
  }
  return out;
}

std::string canonicalRequest(const SigningRequest& request) {
  const auto headers = canonicalHeaders(request.headers);
  std::string out = request.method + "\n" + (request.encodedPath.empty() ? "/" : request.encodedPath) + "\n" +
                    canonicalQuery(request.query) + "\n";
  for (const auto& [name, value] : headers) {
    out += name + ":" + value + "\n";
  }
  // Each header line already ends in a line feed, so this one adds the empty line that closes the
  // header block.
  out += "\n" + signedHeaderList(headers) + "\n" + request.payloadHash;
  return out;
}

std::string stringToSign(const SigningRequest& request, const SigningScope& scope) {
  return "AWS4-HMAC-SHA256\n" + scope.amzDate + "\n" + scopeText(scope) + "\n" +
         hexLower(sha256(canonicalRequest(request)));
}

// Each HMAC result is the key of the next, which ties the final key to one day, region and
// service. The order and values must match those in scopeText.
std::string signature(const SigningRequest& request, const SigningScope& scope) {
  const std::string secret = "AWS4" + scope.secretAccessKey;
  auto key = hmacSha256(asBytes(secret), scope.amzDate.substr(0, 8));
  key = hmacSha256(key, scope.region);
  key = hmacSha256(key, scope.service);
  key = hmacSha256(key, "aws4_request");
  return hexLower(hmacSha256(key, stringToSign(request, scope)));
}

std::string authorizationHeader(const SigningRequest& request, const SigningScope& scope) {
  return "AWS4-HMAC-SHA256 Credential=" + scope.accessKeyId + "/" + scopeText(scope) +
         ", SignedHeaders=" + signedHeaderList(canonicalHeaders(request.headers)) +
         ", Signature=" + signature(request, scope);
}

std::string amzDate(long long unixSeconds) {
  const std::time_t t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  // The text takes 16 characters and a terminator; scopeText and signature rely on its first eight
  // being the UTC day.
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

}  // namespace corvanthel::s3_engine
