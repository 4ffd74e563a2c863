#include "corvanthel/file-routing/FtpsTrust.h"

#include <openssl/sha.h>

#include "base/Base64.h"
#include "base/Uuid.h"

namespace corvanthel::file_routing {

std::string certificateFingerprint(std::span<const std::uint8_t> der) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(der.data(), der.size(), digest);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * sizeof digest);
  for (std::uint8_t byte : digest) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0x0f];
  }
  return text;
}

FtpsCertificateTrust::FtpsCertificateTrust(std::string address, int port,
                                           std::shared_ptr<ssh_engine::KnownHostStore> store,
                                           std::shared_ptr<ssh_engine::HostKeyPrompt> prompt)
    : address_(std::move(address)),
      port_(port),
      store_(std::move(store)),
      prompt_(std::move(prompt)) {}

ssh_engine::KnownHostEntry FtpsCertificateTrust::pinFor(const std::vector<std::uint8_t>& der,
                                                       const std::string& fingerprint) const {
  // An empty first-seen time is filled in by the vault when it stores the row.
  return {base::newUuidText(),
          address_,
          port_,
          kFtpsCertKeyType,
          fingerprint,
          base::base64Encode(std::span<const std::uint8_t>(der)),
          ""};
}

ftp_engine::FTPTrustDecision FtpsCertificateTrust::decide(const std::vector<std::uint8_t>& der,
                                                   bool systemTrusted) {
  const auto decision = check(der, systemTrusted);
  if (decision == ftp_engine::FTPTrustDecision::reject) {
    std::lock_guard lock(mutex_);
    refused_ = !storeFailure_;
  }
  return decision;
}

ftp_engine::FTPTrustDecision FtpsCertificateTrust::check(const std::vector<std::uint8_t>& der,
                                                  bool systemTrusted) {
  using ftp_engine::FTPTrustDecision;
  const std::string fingerprint = certificateFingerprint(der);
  auto found = store_->lookup(address_, port_, kFtpsCertKeyType);
  if (!found) {
    // Asking as if the server were new would let a store that cannot be read stand in
    // for a server never seen, and replace a pin the user relies on.
    std::lock_guard lock(mutex_);
    storeFailure_ = found.error();
    return FTPTrustDecision::reject;
  }
  if (*found)
    return (*found)->fingerprint == fingerprint ? FTPTrustDecision::accept
                                                : FTPTrustDecision::reject;
  if (!systemTrusted && !prompt_->askNewKey(address_, port_, kFtpsCertKeyType, fingerprint))
    return FTPTrustDecision::reject;
  // A pin that could not be written costs only the question next time; the certificate
  // was trusted all the same.
  [[maybe_unused]] auto saved = store_->save(pinFor(der, fingerprint));
  return FTPTrustDecision::accept;
}

std::optional<ssh_engine::KnownHostStoreError> FtpsCertificateTrust::storeFailure() const {
  std::lock_guard lock(mutex_);
  return storeFailure_;
}

bool FtpsCertificateTrust::refused() const {
  std::lock_guard lock(mutex_);
  return refused_;
}

ftp_engine::FTPTrustCallback FtpsCertificateTrust::callback(std::shared_ptr<FtpsCertificateTrust> trust) {
  return [trust = std::move(trust)](const std::string&, std::int64_t,
                                    const std::vector<std::uint8_t>& der, bool systemTrusted) {
    return trust->decide(der, systemTrusted);
  };
}

}  // namespace corvanthel::file_routing
