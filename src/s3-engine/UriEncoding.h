#pragma once
// Percent-encoding as the S3 REST API expects it: every byte outside the RFC 3986
// unreserved set "A-Z a-z 0-9 - . _ ~" becomes "%" and two upper-case hex digits.

#include <string>
#include <string_view>

namespace corvanthel::s3_engine {

// Encodes every byte outside the unreserved set, "/" included.
std::string uriEncode(std::string_view text);

// Encodes an object key for a request path or a copy source: each segment between
// "/" is encoded, the "/" separators stay, empty segments are kept as they are.
std::string uriEncodePath(std::string_view key);

}  // namespace corvanthel::s3_engine
