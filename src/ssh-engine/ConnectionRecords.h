#pragma once
// What one SSH connection is made of (where, as whom, with which credentials) and the
// states a session publishes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

struct ssh_key_struct;

namespace corvanthel::ssh_engine {

// A private signing key of the SSH library (shared, immutable once made).
class SSHPrivateKey {
 public:
  // An OpenSSH private key text (unencrypted); nothing when it cannot be read.
  static std::optional<SSHPrivateKey> fromOpenSSHText(const std::string& text);

  ssh_key_struct* get() const { return key_.get(); }
  // The wire-format blob of the public half.
  std::vector<std::uint8_t> publicBlob() const;
  // A fresh copy that the SSH library may change (it attaches a certificate to it).
  std::optional<SSHPrivateKey> copy() const;

 private:
  explicit SSHPrivateKey(std::shared_ptr<ssh_key_struct> key) : key_(std::move(key)) {}
  std::shared_ptr<ssh_key_struct> key_;
};

// An OpenSSH certificate ("<type>-cert-v01@openssh.com <base64> [comment]").
class SSHCertificate {
 public:
  static std::optional<SSHCertificate> fromOpenSSHText(const std::string& line);

  const std::string& keyType() const { return type_; }
  const std::string& base64() const { return base64_; }
  const std::string& keyIdentifier() const { return keyID_; }

 private:
  std::string type_;
  std::string base64_;
  std::string keyID_;
};

struct PasswordAuth {
  std::string password;
};
struct PrivateKeyAuth {
  SSHPrivateKey key;
};
struct CertificateAuth {
  SSHPrivateKey key;
  SSHCertificate certificate;
};
using SSHAuth = std::variant<PasswordAuth, PrivateKeyAuth, CertificateAuth>;

// "password" or "key": the method a failed login names.
std::string authMethodName(const SSHAuth& auth);

// What a connection opens once logged in. Only a terminal asks for a shell (with a
// pseudo-terminal of cols x rows); a jump hop, a forwarding, a connection test and a file
// pane open nothing of their own, so accounts without a shell or a terminal serve them.
enum class RemoteShell { none, interactive };

// How a quiet server is found gone: after `interval` without a byte from it the session
// asks it for an answer, again at each further interval, and counts the connection lost
// once `unanswered` of these questions in a row have gone without one.
struct Liveness {
  std::chrono::milliseconds interval{15'000};
  int unanswered = 3;
};

struct ConnectionSpec {
  std::string host;
  int port = 22;
  std::string username;
  SSHAuth auth;
  int cols = 80;
  int rows = 24;
  RemoteShell shell = RemoteShell::none;
  Liveness liveness{};
};

enum class SessionStateKind { closed, connecting, verifyingHostKey, authenticating, connected };

struct SessionState {
  SessionStateKind kind = SessionStateKind::closed;
  std::optional<std::string> reason;  // closed only

  static SessionState closed(std::optional<std::string> reason = std::nullopt) {
    return {SessionStateKind::closed, std::move(reason)};
  }
  static SessionState of(SessionStateKind kind) { return {kind, std::nullopt}; }
  bool operator==(const SessionState&) const = default;
};

// The reasons of a closed session.
inline constexpr const char* kReasonConnectFailed = "connect failed";
inline constexpr const char* kReasonAuthOrChannel = "authentication or channel failed";
inline constexpr const char* kReasonTimedOut = "connection timed out";
inline constexpr const char* kReasonConnectionLost = "connection lost";

}  // namespace corvanthel::ssh_engine
