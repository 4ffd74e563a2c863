#pragma once
// The values the FTP client shares: one reply, the settings of a connection, one
// directory entry and the error type.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvanthel::ftp_engine {

// One reply on the control connection.
struct FTPResponse {
  int64_t code = 0;
  std::vector<std::string> lines;  // without the code and its separator; never empty when parsed

  std::string text() const;  // the lines joined with "\n"
  bool isPreliminary() const { return code >= 100 && code <= 199; }
  bool isSuccess() const { return code >= 200 && code <= 399; }
  bool isIntermediate() const { return code >= 300 && code <= 399; }
  bool operator==(const FTPResponse&) const = default;
};

// How TLS protects the control connection.
enum class FTPSecurity { none, explicitTLS, implicitTLS };
std::string_view securityText(FTPSecurity security);  // "none", "explicit", "implicit"
std::optional<FTPSecurity> securityFromText(std::string_view text);

enum class FTPTrustDecision { accept, reject };

// Asked about the server's certificate after each TLS handshake: host and port of the
// control connection, the leaf certificate in DER form, and whether the system's trust
// store accepts the chain for that host. It may block (it can wait for the user).
using FTPTrustCallback = std::function<FTPTrustDecision(
    const std::string& host, int64_t port, const std::vector<uint8_t>& leafDer, bool systemTrusted)>;

struct FTPClientConfig {
  std::string host;
  int64_t port;
  std::string user;
  std::string password;
  FTPSecurity security;
  FTPTrustCallback trust;  // may be empty: every TLS handshake then fails

  bool isAnonymous() const;
};

struct FTPEntry {
  std::string name;
  bool isDirectory = false;
  bool isSymlink = false;
  uint64_t size = 0;
  std::optional<std::chrono::sys_seconds> modified;
  std::optional<uint16_t> permissions;
  bool operator==(const FTPEntry&) const = default;
};

// The FTP client's error: a case, and for some cases a reply code and a text.
class FTPError {
 public:
  enum class Kind {
    authFailed,           // text: the refusing reply's text
    response,             // code and text of an unexpected reply
    transport,            // text: what failed on the control connection
    dataConnection,       // text: what failed on a data connection; the control one stays
    dataChannelSecurity,  // text: dataChannelSecurityText
    notConnected,
    tlsRequired,
    tlsTrustRejected,
    badListing,
    listingTooLarge,      // the listing passed maxListingBytes
  };

  static FTPError authFailed(std::string text) { return FTPError(Kind::authFailed, 0, std::move(text)); }
  static FTPError response(int64_t code, std::string text) { return FTPError(Kind::response, code, std::move(text)); }
  static FTPError response(const FTPResponse& reply) { return response(reply.code, reply.text()); }
  static FTPError transport(std::string text) { return FTPError(Kind::transport, 0, std::move(text)); }
  static FTPError dataConnection(std::string text) { return FTPError(Kind::dataConnection, 0, std::move(text)); }
  static FTPError dataChannelSecurity();
  static FTPError notConnected() { return FTPError(Kind::notConnected, 0, {}); }
  static FTPError tlsRequired() { return FTPError(Kind::tlsRequired, 0, {}); }
  static FTPError tlsTrustRejected() { return FTPError(Kind::tlsTrustRejected, 0, {}); }
  static FTPError badListing() { return FTPError(Kind::badListing, 0, {}); }
  static FTPError listingTooLarge() { return FTPError(Kind::listingTooLarge, 0, {}); }

  Kind kind() const { return kind_; }
  int64_t code() const { return code_; }  // for `response`; 0 otherwise
  const std::string& text() const { return text_; }
  // What the user is shown for this error.
  std::string message() const;
  bool operator==(const FTPError&) const = default;

 private:
  FTPError(Kind kind, int64_t code, std::string text) : kind_(kind), code_(code), text_(std::move(text)) {}
  Kind kind_;
  int64_t code_;
  std::string text_;
};

extern const std::string_view dataChannelSecurityText;

// Transport texts.
inline constexpr std::string_view controlClosedText = "control connection closed";
inline constexpr std::string_view controlErrorPrefix = "control connection error: ";
inline constexpr std::string_view controlTimedOutText = "control connection timed out";
inline constexpr std::string_view unprotectedRepliesText =
    "the server sent unprotected data before the TLS handshake; the connection was refused";

}  // namespace corvanthel::ftp_engine
