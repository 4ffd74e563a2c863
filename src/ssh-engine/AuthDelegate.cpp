/*
 * Turns the one credential a connection holds into at most one authentication attempt. The first
 * call to nextOffer compares the server's method bits with the kind of credential and returns the
 * matching offer or nothing. That call sets offered_, so later calls return nothing and end the
 * login. Each outcome is logged through say, which does nothing without a callback.
 */
#include "ssh-engine/AuthDelegate.h"

#include "ssh-engine/HostKeyVerifier.h"

namespace corvanthel::ssh_engine {

std::string offeredMethodsText(unsigned methods) {
  std::string out;
  auto add = [&](const char* name) {
    if (!out.empty()) out += ", ";
    out += name;
  };
  if (methods & kMethodPassword) add("password");
  if (methods & kMethodPublicKey) add("publickey");
  if (methods & kMethodHostBased) add("hostbased");
  return out.empty() ? "none" : out;
}

// `auth` is kept by reference, so the caller's SSHAuth must outlive this object.
AuthDelegate::AuthDelegate(std::string username, const SSHAuth& auth, LogCallback log)
    : username_(std::move(username)), auth_(auth), log_(std::move(log)) {}

void AuthDelegate::say(const std::string& line) const {
  if (log_) log_(line);
}

std::optional<AuthOffer> AuthDelegate::nextOffer(unsigned methods) {
  const std::string user = "\u201C" + username_ + "\u201D";
  if (offered_) {
    say("\u2022 Server rejected " + authMethodName(auth_) + " for " + user +
        ". Server still offers: " + offeredMethodsText(methods) + ".");
    return std::nullopt;
  }
  offered_ = true;
  if (std::holds_alternative<PasswordAuth>(auth_)) {
    if (!(methods & kMethodPassword)) {
      say("\u2022 Server doesn\u2019t offer password auth (offers: " + offeredMethodsText(methods) + ").");
      return std::nullopt;
    }
    say("\u2022 Authenticating as " + user + " with password");
    return AuthOffer::password;
  }
  // Private keys and certificates both log in by publickey, so one bit decides for both. With
  // methods = 5 (password 1 and hostbased 4) the bit is clear, and the line lists "password,
  // hostbased".
  if (!(methods & kMethodPublicKey)) {
    say("\u2022 Server doesn\u2019t offer publickey auth (offers: " + offeredMethodsText(methods) + ").");
    return std::nullopt;
  }
  if (const auto* key = std::get_if<PrivateKeyAuth>(&auth_)) {
    say("\u2022 Authenticating as " + user + " with key " + sha256Fingerprint(key->key.publicBlob()));
    return AuthOffer::privateKey;
  }
  // Passwords and plain keys have returned above, so std::get finds the one remaining alternative
  // and cannot throw.
  const auto& cert = std::get<CertificateAuth>(auth_);
  say("\u2022 Authenticating as " + user + " with certificate (key \u201C" + cert.certificate.keyIdentifier() +
      "\u201D)");
  return AuthOffer::certificate;
}

}  // namespace corvanthel::ssh_engine
