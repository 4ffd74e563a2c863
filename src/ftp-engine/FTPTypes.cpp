/*
 * Gives the client's shared values their wording. A reply's lines become one text, a security mode
 * becomes a word and is found again from it, and an error's kind, code and text become the
 * sentence the user is shown.
 */
#include "ftp-engine/FTPTypes.h"

#include <algorithm>
#include <cctype>

namespace corvanthel::ftp_engine {

// Data connections already reuse the control connection's TLS session, so the failure is
// the server's refusal of the secure data connection itself.
const std::string_view dataChannelSecurityText =
    "The FTPS server refused the secure data connection before sending any data.";

std::string FTPResponse::text() const {
  std::string joined;
  // The break goes before each line but the first, so lines "a" and "b" give "a\nb" with no break
  // at the end, and no lines give an empty text.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += lines[i];
  }
  return joined;
}

std::string_view securityText(FTPSecurity security) {
  switch (security) {
    case FTPSecurity::none: return "none";
    case FTPSecurity::explicitTLS: return "explicit";
    case FTPSecurity::implicitTLS: return "implicit";
  }
  return "none";
}

std::optional<FTPSecurity> securityFromText(std::string_view text) {
  // Searching through securityText keeps one table for both directions. The match is exact, so
  // "Explicit" finds nothing.
  for (auto security : {FTPSecurity::none, FTPSecurity::explicitTLS, FTPSecurity::implicitTLS}) {
    if (securityText(security) == text) return security;
  }
  return std::nullopt;
}

bool FTPClientConfig::isAnonymous() const {
  std::string lower = user;
  // tolower is undefined for a negative char value, hence the unsigned char parameter.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower == "anonymous";
}

FTPError FTPError::dataChannelSecurity() {
  return FTPError(Kind::dataChannelSecurity, 0, std::string(dataChannelSecurityText));
}

std::string FTPError::message() const {
  switch (kind_) {
    case Kind::authFailed: return "FTP login failed: " + text_;
    case Kind::response: return "FTP error " + std::to_string(code_) + ": " + text_;
    case Kind::transport: return "FTP connection error: " + text_;
    // These texts name the data connection themselves: "data connection timed out" becomes "FTP
    // data connection timed out".
    case Kind::dataConnection: return "FTP " + text_;
    case Kind::dataChannelSecurity: return text_;
    case Kind::notConnected: return "Not connected.";
    case Kind::tlsRequired: return "The server rejected the TLS upgrade (AUTH TLS).";
    case Kind::tlsTrustRejected: return "The server certificate wasn't trusted.";
    case Kind::badListing: return "Couldn't read the directory listing.";
    case Kind::listingTooLarge: return "The directory listing is larger than 64 MiB.";
  }
  return text_;
}

}  // namespace corvanthel::ftp_engine
