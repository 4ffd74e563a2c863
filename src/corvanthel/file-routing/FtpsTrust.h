#pragma once
// Trust on first use for FTPS server certificates, kept beside the SSH host keys in the
// vault's known hosts under the key type "ftps-cert": the first certificate of an
// address and port is pinned (after the user's yes, unless the system trusts it), a
// later one is accepted only when it is the same, and a changed one is refused without
// asking. A pin that cannot be read fails the handshake: the connection reports the
// store's error rather than asking as if the server were new.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ftp-engine/FTPTypes.h"
#include "ssh-engine/HostKeyVerifier.h"

namespace corvanthel::file_routing {

inline constexpr const char* kFtpsCertKeyType = "ftps-cert";

// SHA-256 over the certificate's DER bytes as 64 lower-case hexadecimal digits.
std::string certificateFingerprint(std::span<const std::uint8_t> der);

// The check of one FTP connection, bound to the host's stored address and port. Called
// on the connecting worker; it may wait there for the user.
class FtpsCertificateTrust {
 public:
  FtpsCertificateTrust(std::string address, int port,
                       std::shared_ptr<ssh_engine::KnownHostStore> store,
                       std::shared_ptr<ssh_engine::HostKeyPrompt> prompt);

  ftp_engine::FTPTrustDecision decide(const std::vector<std::uint8_t>& der, bool systemTrusted);
  // The store's error that made a handshake fail, if one did.
  std::optional<ssh_engine::KnownHostStoreError> storeFailure() const;
  // Whether a certificate was refused (changed, or the user said no).
  bool refused() const;

  // The FTP client's callback over a shared check.
  static ftp_engine::FTPTrustCallback callback(std::shared_ptr<FtpsCertificateTrust> trust);

 private:
  ftp_engine::FTPTrustDecision check(const std::vector<std::uint8_t>& der, bool systemTrusted);
  ssh_engine::KnownHostEntry pinFor(const std::vector<std::uint8_t>& der,
                                   const std::string& fingerprint) const;

  const std::string address_;
  const int port_;
  const std::shared_ptr<ssh_engine::KnownHostStore> store_;
  const std::shared_ptr<ssh_engine::HostKeyPrompt> prompt_;
  mutable std::mutex mutex_;
  std::optional<ssh_engine::KnownHostStoreError> storeFailure_;
  bool refused_ = false;
};

}  // namespace corvanthel::file_routing
